// The driver's own bounded text routines: no allocation, every output bounded by the
// caller's buffer size and always NUL-terminated.
#pragma once

#include <cstdarg>

#include <ntdef.h>

// Room for any number IntToText, UIntToText or HexToText writes (sign, 20 digits, NUL).
inline constexpr ULONG TEXT_NUMBER_SIZE = 24;
// Widths above this count as this.
inline constexpr ULONG TEXT_MAX_WIDTH = 8;
// Characters a %s conversion takes from its string.
inline constexpr ULONG TEXT_MAX_STRING = 126;
// Characters dwStrAppend appends at most.
inline constexpr ULONG TEXT_MAX_APPEND = 31;

// Copies at most dwSize - 1 characters and terminates (nothing for a size of 0).
void StrCopyN(PCHAR lpszDest, PCSTR lpszSource, ULONG dwSize);
// Copies at most dwMax characters and terminates (lpszDest holds dwMax + 1); the count copied.
ULONG dwStrCopyMax(PCHAR lpszDest, PCSTR lpszSource, ULONG dwMax);
// Appends at most TEXT_MAX_APPEND characters of lpszTail to the text, within dwSize; the new length.
ULONG dwStrAppend(PCHAR lpszText, ULONG dwSize, PCSTR lpszTail);

// Numbers as text into a TEXT_NUMBER_SIZE buffer. A width of 1..8 pads with leading zeros
// and keeps only the lowest digits when the number has more; 0 leaves it as it is.
void IntToText(LONG lValue, ULONG dwWidth, PCHAR lpszOut);
void UIntToText(ULONG dwValue, ULONG dwWidth, PCHAR lpszOut);
void HexToText(ULONG64 qwValue, ULONG dwWidth, PCHAR lpszOut);  // upper-case digits

// Reads at most 3 decimal digits; the count of digits read (0: none, the value is 0).
ULONG dwTextToUInt(PCSTR lpszText, PULONG lpdwValue);

// The driver's printf: %d %u %x %X (32-bit arguments), %p (a 64-bit argument), %c, %s (at
// most 126 characters; a null string is written as "(null)"), %%; an optional width of up
// to 3 digits before the conversion. Other conversions write nothing. Output stops at
// dwSize - 1 characters and is NUL-terminated; the length written.
ULONG dwFormatTextV(PCHAR lpszBuffer, ULONG dwSize, PCSTR lpszFormat, va_list vaArgs);
ULONG dwFormatText(PCHAR lpszBuffer, ULONG dwSize, PCSTR lpszFormat, ...);
