// Run-time library: memory compare, counted strings, debug output.
#include <cstdio>

#include "kernel.h"

namespace qk {

// Works on counted strings whose lengths are in bytes and whose terminator is optional, and sends
// debug text to stderr. Comparisons copy both strings through ToU16, fold them with FoldCase if
// asked, and compare code units. The Init routines only borrow the caller's buffer, while the
// conversion routines can allocate from pool, and the Free routines are meant for those allocated
// buffers alone. Appending a plain string goes through a temporary counted string.
std::u16string ToU16(const UNICODE_STRING* s) {
  if (!s || !s->Buffer) return {};
  // The division drops an odd trailing byte.
  return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

std::string ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate is joined only with a low one right after it; an unpaired surrogate falls
    // through to the three-byte branch.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i consumes the low half so
      // the loop does not encode it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
// Covers ASCII a-z and the Cyrillic letters 0x430-0x44F, both 32 above their capitals. Other
// letters stay as they are, so 0xE9 and 0xC9 differ even in a case-insensitive compare.
WCHAR Upcase(WCHAR c) {
  if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);
  return c;
}
}  // namespace

std::u16string FoldCase(const std::u16string& s) {
  std::u16string out = s;
  for (auto& c : out) c = Upcase(c);
  return out;
}

}  // namespace qk

using namespace qk;

extern "C" {

// Returns how many leading bytes match, not an ordering as memcmp does; equality means the result
// equals Length.
SIZE_T RtlCompareMemory(const VOID* Source1, const VOID* Source2, SIZE_T Length) {
  auto* a = static_cast<const UCHAR*>(Source1);
  auto* b = static_cast<const UCHAR*>(Source2);
  SIZE_T i = 0;
  while (i < Length && a[i] == b[i]) ++i;
  return i;
}

VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  // The string aliases the source, which must outlive it, and must not be passed to
  // RtlFreeUnicodeString.
  DestinationString->Buffer = const_cast<PWSTR>(SourceString);
  if (!SourceString) {
    DestinationString->Length = DestinationString->MaximumLength = 0;
    return;
  }
  size_t n = 0;
  while (SourceString[n]) ++n;
  // Keeps both byte counts within a USHORT: 32766 units give Length 65532 and MaximumLength 65534.
  // Longer text is cut without an error.
  if (n > 32766) n = 32766;
  DestinationString->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  DestinationString->MaximumLength = static_cast<USHORT>(DestinationString->Length + sizeof(WCHAR));
}

VOID RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString) {
  DestinationString->Buffer = const_cast<PCHAR>(SourceString);
  if (!SourceString) {
    DestinationString->Length = DestinationString->MaximumLength = 0;
    return;
  }
  size_t n = strlen(SourceString);
  // The cap leaves room for the terminator: 65534 + 1 = 65535, the largest USHORT.
  if (n > 65534) n = 65534;
  DestinationString->Length = static_cast<USHORT>(n);
  DestinationString->MaximumLength = static_cast<USHORT>(n + 1);
}

// Truncates silently when the destination is too small; callers who care must compare the lengths
// afterwards.
VOID RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString) {
  if (!SourceString || !SourceString->Buffer) {
    DestinationString->Length = 0;
    return;
  }
  USHORT n = SourceString->Length < DestinationString->MaximumLength ? SourceString->Length
                                                                      : DestinationString->MaximumLength;
  // Rounds down to whole units: a MaximumLength of 7 allows 6 bytes, not half a character.
  n &= ~1u;
  memmove(DestinationString->Buffer, SourceString->Buffer, n);
  DestinationString->Length = n;
  // The terminator is a courtesy written only if it fits; Length stays authoritative.
  if (n + sizeof(WCHAR) <= DestinationString->MaximumLength) DestinationString->Buffer[n / sizeof(WCHAR)] = 0;
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source) {
  if (!Source || Source->Length == 0) return STATUS_SUCCESS;
  // All or nothing: on failure the destination is unchanged. The sum is computed as int, so two
  // USHORT lengths cannot wrap.
  if (Destination->Length + Source->Length > Destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  memmove(reinterpret_cast<PUCHAR>(Destination->Buffer) + Destination->Length, Source->Buffer, Source->Length);
  Destination->Length = static_cast<USHORT>(Destination->Length + Source->Length);
  if (Destination->Length + sizeof(WCHAR) <= Destination->MaximumLength)
    Destination->Buffer[Destination->Length / sizeof(WCHAR)] = 0;
  return STATUS_SUCCESS;
}

// A null source becomes an empty string and succeeds.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, Source);
  return RtlAppendUnicodeStringToString(Destination, &s);
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  std::u16string a = ToU16(String1), b = ToU16(String2);
  if (CaseInSensitive) {
    a = FoldCase(a);
    b = FoldCase(b);
  }
  // Orders by raw code unit, not by locale. A null string compares equal to an empty one.
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  return RtlCompareUnicodeString(String1, String2, CaseInSensitive) == 0;
}

NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PCANSI_STRING SourceString,
                                      BOOLEAN AllocateDestinationString) {
  size_t n = SourceString->Length;
  // The limit keeps the terminated size in a USHORT: n = 32766 passes and needs 65534 bytes.
  if (n * 2 > 65532) return STATUS_INVALID_PARAMETER_2;
  if (AllocateDestinationString) {
    DestinationString->MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
    // The caller owns this buffer and gives it back through RtlFreeUnicodeString.
    DestinationString->Buffer =
        static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, DestinationString->MaximumLength, 0x6C747552 /*Rutl*/));
    if (!DestinationString->Buffer) return STATUS_NO_MEMORY;
  } else if ((n + 1) * sizeof(WCHAR) > DestinationString->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  // The UCHAR cast prevents sign extension: byte 0xE9 becomes 0x00E9 rather than 0xFFE9. Each byte
  // maps to the code unit of the same value.
  for (size_t i = 0; i < n; ++i) DestinationString->Buffer[i] = static_cast<UCHAR>(SourceString->Buffer[i]);
  DestinationString->Buffer[n] = 0;
  DestinationString->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString, PCUNICODE_STRING SourceString,
                                      BOOLEAN AllocateDestinationString) {
  size_t n = SourceString->Length / sizeof(WCHAR);
  if (AllocateDestinationString) {
    DestinationString->MaximumLength = static_cast<USHORT>(n + 1);
    DestinationString->Buffer =
        static_cast<PCHAR>(ExAllocatePoolWithTag(PagedPool, DestinationString->MaximumLength, 0x6C747552 /*Rutl*/));
    if (!DestinationString->Buffer) return STATUS_NO_MEMORY;
  } else if (n + 1 > DestinationString->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  for (size_t i = 0; i < n; ++i) {
    WCHAR c = SourceString->Buffer[i];
    // Units above 0xFF have no single-byte form here, so a surrogate pair turns into two question
    // marks.
    DestinationString->Buffer[i] = c < 0x100 ? static_cast<CHAR>(c) : '?';
  }
  DestinationString->Buffer[n] = 0;
  DestinationString->Length = static_cast<USHORT>(n);
  return STATUS_SUCCESS;
}

VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
  // The buffer must come from pool. Clearing the fields afterwards makes a second call on the same
  // string harmless.
  if (UnicodeString->Buffer) ExFreePool(UnicodeString->Buffer);
  UnicodeString->Buffer = nullptr;
  UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

VOID RtlFreeAnsiString(PANSI_STRING AnsiString) {
  if (AnsiString->Buffer) ExFreePool(AnsiString->Buffer);
  AnsiString->Buffer = nullptr;
  AnsiString->Length = AnsiString->MaximumLength = 0;
}

NTSTATUS RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String) {
  if (Base == 0) Base = 10;
  if (Base != 2 && Base != 8 && Base != 10 && Base != 16) return STATUS_INVALID_PARAMETER;
  // Base 2 is the longest case, with 32 digits for a 32-bit value.
  char digits[33];
  int n = 0;
  // The body runs at least once so that zero yields "0".
  do {
    ULONG d = Value % Base;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    Value /= Base;
  } while (Value);
  if ((n + 1) * sizeof(WCHAR) > String->MaximumLength) return STATUS_BUFFER_OVERFLOW;
  // Digits were produced lowest first: 26 in base 16 gives 'A' then '1', and reading backwards
  // writes "1A".
  for (int i = 0; i < n; ++i) String->Buffer[i] = static_cast<WCHAR>(digits[n - 1 - i]);
  String->Buffer[n] = 0;
  String->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  return STATUS_SUCCESS;
}

// Parsing stops at the first character that is not a digit of the base and still succeeds, so
// "12z" gives 12 and text without digits gives 0. Value is left unwritten when the base is
// refused.
NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING String, ULONG Base, PULONG Value) {
  std::u16string s = ToU16(String);
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  if (Base == 0) {
    Base = 10;
    // A prefix is recognised only with Base 0 and in lower case. "0x1F" gives 31, but "0X1F" stays
    // decimal and stops at the X with 0.
    if (i + 1 < s.size() && s[i] == u'0') {
      WCHAR p = s[i + 1];
      if (p == u'x') Base = 16, i += 2;
      else if (p == u'o') Base = 8, i += 2;
      else if (p == u'b') Base = 2, i += 2;
    }
  } else if (Base != 2 && Base != 8 && Base != 10 && Base != 16) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG v = 0;
  for (; i < s.size(); ++i) {
    WCHAR c = s[i];
    // 99 exceeds every accepted base, so a non-digit ends the loop below.
    ULONG d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                : c >= u'A' && c <= u'F' ? c - u'A' + 10 : 99;
    if (d >= Base) break;
    v = v * Base + d;
  }
  *Value = negative ? static_cast<ULONG>(-static_cast<LONG>(v)) : v;
  return STATUS_SUCCESS;
}

// Component and level are ignored, so nothing is filtered. Format follows the host's vfprintf
// rules.
ULONG vDbgPrintEx(ULONG, ULONG, PCSTR Format, va_list arglist) {
  vfprintf(stderr, Format, arglist);
  return STATUS_SUCCESS;
}

ULONG DbgPrint(PCSTR Format, ...) {
  va_list args;
  va_start(args, Format);
  vfprintf(stderr, Format, args);
  va_end(args);
  return STATUS_SUCCESS;
}

ULONG DbgPrintEx(ULONG ComponentId, ULONG Level, PCSTR Format, ...) {
  va_list args;
  va_start(args, Format);
  ULONG r = vDbgPrintEx(ComponentId, Level, Format, args);
  va_end(args);
  return r;
}

}  // extern "C"
