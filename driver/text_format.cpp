/*
 * Formats text into fixed buffers without the C runtime's printf, and offers bounded string
 * copies. dwFormatText wraps its arguments for dwFormatTextV, which walks the format string and
 * hands each conversion to FormatConversion. Numbers are first built in a small local buffer by
 * dwDigitsToText, then pass through TTextCursor, which cuts at the buffer's limit. Output that is
 * too long is cut silently, and the returned length is what was written.
 */
#include "text_format.h"

namespace {

// Writes the digits of dwValue (base 10 or 16) into lpszOut, applying the width rule.
ULONG dwDigitsToText(ULONG64 qwValue, ULONG dwBase, ULONG dwWidth, PCHAR lpszOut) {
  static const char kDigits[] = "0123456789ABCDEF";
  CHAR acReversed[TEXT_NUMBER_SIZE];
  ULONG dwCount = 0;
  // Tests after the first digit, so that 0 gives "0" rather than an empty text. Digits come out
  // lowest first and are reversed below.
  do {
    acReversed[dwCount++] = kDigits[qwValue % dwBase];
    qwValue /= dwBase;
  } while (qwValue != 0);

  if (dwWidth > TEXT_MAX_WIDTH) {
    dwWidth = TEXT_MAX_WIDTH;
  }
  // Width fixes the exact digit count: with width 2, 7 becomes "07" and 1234 becomes "34". Width 0
  // means as many digits as needed.
  if (dwWidth != 0) {
    while (dwCount < dwWidth) {
      acReversed[dwCount++] = '0';
    }
    dwCount = dwWidth;  // a narrower width keeps the lowest digits
  }
  for (ULONG i = 0; i < dwCount; ++i) {
    lpszOut[i] = acReversed[dwCount - 1 - i];
  }
  lpszOut[dwCount] = '\0';
  return dwCount;
}

// Output cursor of the formatter: never writes beyond dwSize - 1 characters.
struct TTextCursor {
  PCHAR lpszBuffer;
  ULONG dwLimit;  // characters that may be written
  ULONG dwLength;

  bool blFull() const { return dwLength >= dwLimit; }
  void PutChar(CHAR c) {
    if (!blFull()) {
      lpszBuffer[dwLength++] = c;
    }
  }
  void PutText(PCSTR lpszText) {
    while (*lpszText != '\0' && !blFull()) {
      lpszBuffer[dwLength++] = *lpszText++;
    }
  }
};

// One conversion; the argument is read with its own type.
void FormatConversion(TTextCursor& cursor, CHAR cConversion, ULONG dwWidth, va_list& vaArgs) {
  CHAR acNumber[TEXT_NUMBER_SIZE];
  switch (cConversion) {
    case 'd':
      IntToText(va_arg(vaArgs, int), dwWidth, acNumber);
      cursor.PutText(acNumber);
      break;
    case 'u':
      UIntToText(va_arg(vaArgs, unsigned int), dwWidth, acNumber);
      cursor.PutText(acNumber);
      break;
    case 'x':
    case 'X':
      HexToText(va_arg(vaArgs, unsigned int), dwWidth, acNumber);
      cursor.PutText(acNumber);
      break;
    case 'p':
      // Reads a full 64-bit argument, so the caller must pass a pointer or a value of that size.
      HexToText(va_arg(vaArgs, ULONG64), dwWidth, acNumber);
      cursor.PutText(acNumber);
      break;
    case 'c': {
      const CHAR c = static_cast<CHAR>(va_arg(vaArgs, int));
      // A NUL would end the text early for its reader, so it is left out.
      if (c != '\0') {
        cursor.PutChar(c);
      }
      break;
    }
    case 's': {
      PCSTR lpszArg = va_arg(vaArgs, PCSTR);
      CHAR acString[TEXT_MAX_STRING + 1];
      // Strings are cut at TEXT_MAX_STRING characters; the width is not applied to them.
      dwStrCopyMax(acString, lpszArg != nullptr ? lpszArg : "(null)", TEXT_MAX_STRING);
      cursor.PutText(acString);
      break;
    }
    case '%':
      cursor.PutChar('%');
      break;
    // An unknown letter prints nothing and takes no argument: in "%ld" the 'l' is dropped and the
    // 'd' is printed as plain text.
    default:
      break;
  }
}

}  // namespace

// dwSize is the whole buffer with its NUL: size 4 turns "abcdef" into "abc". A null source gives
// an empty text.
void StrCopyN(PCHAR lpszDest, PCSTR lpszSource, ULONG dwSize) {
  if (lpszDest == nullptr || dwSize == 0) {
    return;
  }
  ULONG i = 0;
  if (lpszSource != nullptr) {
    for (; i + 1 < dwSize && lpszSource[i] != '\0'; ++i) {
      lpszDest[i] = lpszSource[i];
    }
  }
  lpszDest[i] = '\0';
}

// Here dwMax leaves out the NUL, so the destination needs dwMax + 1 characters.
ULONG dwStrCopyMax(PCHAR lpszDest, PCSTR lpszSource, ULONG dwMax) {
  if (lpszDest == nullptr) {
    return 0;
  }
  ULONG i = 0;
  if (lpszSource != nullptr) {
    for (; i < dwMax && lpszSource[i] != '\0'; ++i) {
      lpszDest[i] = lpszSource[i];
    }
  }
  lpszDest[i] = '\0';
  return i;
}

// Size 8 with "abcde" and the tail "xyz" gives "abcdexy" and returns 7. A text without a NUL
// inside dwSize is cut to dwSize - 1 characters.
ULONG dwStrAppend(PCHAR lpszText, ULONG dwSize, PCSTR lpszTail) {
  if (lpszText == nullptr || dwSize == 0) {
    return 0;
  }
  ULONG dwLength = 0;
  while (dwLength + 1 < dwSize && lpszText[dwLength] != '\0') {
    ++dwLength;
  }
  if (lpszTail != nullptr) {
    for (ULONG i = 0; i < TEXT_MAX_APPEND && lpszTail[i] != '\0' && dwLength + 1 < dwSize; ++i) {
      lpszText[dwLength++] = lpszTail[i];
    }
  }
  lpszText[dwLength] = '\0';
  return dwLength;
}

void IntToText(LONG lValue, ULONG dwWidth, PCHAR lpszOut) {
  if (lValue < 0) {
    *lpszOut++ = '-';
    // Widened to 64 bits before the negation, so -2147483648 yields 2147483648 without overflow.
    // The sign is outside the width: -5 with width 3 gives "-005".
    dwDigitsToText(0 - static_cast<ULONG64>(static_cast<LONG64>(lValue)), 10, dwWidth, lpszOut);
    return;
  }
  dwDigitsToText(static_cast<ULONG64>(lValue), 10, dwWidth, lpszOut);
}

void UIntToText(ULONG dwValue, ULONG dwWidth, PCHAR lpszOut) { dwDigitsToText(dwValue, 10, dwWidth, lpszOut); }

void HexToText(ULONG64 qwValue, ULONG dwWidth, PCHAR lpszOut) { dwDigitsToText(qwValue, 16, dwWidth, lpszOut); }

ULONG dwTextToUInt(PCSTR lpszText, PULONG lpdwValue) {
  ULONG dwValue = 0;
  ULONG dwDigits = 0;
  // Stops after three digits, so "1234" gives 123 and returns 3. The count tells the caller how
  // far to advance; 0 means no number.
  while (dwDigits < 3 && lpszText[dwDigits] >= '0' && lpszText[dwDigits] <= '9') {
    dwValue = dwValue * 10 + static_cast<ULONG>(lpszText[dwDigits] - '0');
    ++dwDigits;
  }
  *lpdwValue = dwValue;
  return dwDigits;
}

ULONG dwFormatTextV(PCHAR lpszBuffer, ULONG dwSize, PCSTR lpszFormat, va_list vaArgs) {
  if (lpszBuffer == nullptr || dwSize == 0) {
    return 0;
  }
  TTextCursor cursor{lpszBuffer, dwSize - 1, 0};
  va_list vaCopy;
  // Works on a copy, so the caller's list is not advanced.
  va_copy(vaCopy, vaArgs);
  for (PCSTR p = lpszFormat != nullptr ? lpszFormat : ""; *p != '\0' && !cursor.blFull();) {
    if (*p != '%') {
      cursor.PutChar(*p++);
      continue;
    }
    ++p;
    ULONG dwWidth = 0;
    // A leading zero is just a digit of the width, so "%08x" and "%8x" print the same.
    p += dwTextToUInt(p, &dwWidth);
    // A format ending inside a conversion stops here, before p could step past the NUL.
    if (*p == '\0') {
      break;
    }
    FormatConversion(cursor, *p++, dwWidth, vaCopy);
  }
  va_end(vaCopy);
  lpszBuffer[cursor.dwLength] = '\0';
  return cursor.dwLength;
}

ULONG dwFormatText(PCHAR lpszBuffer, ULONG dwSize, PCSTR lpszFormat, ...) {
  va_list vaArgs;
  va_start(vaArgs, lpszFormat);
  const ULONG dwLength = dwFormatTextV(lpszBuffer, dwSize, lpszFormat, vaArgs);
  va_end(vaArgs);
  return dwLength;
}
