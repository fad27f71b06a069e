// The checked formatter of message texts.
#include <CTMessages.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Formats message texts printf-style while checking each conversion against its argument's type,
// so a wrong format string cannot misread an argument. FormatMessageText walks the format,
// ParseSpec fills this record for a conversion, Fits compares it with the next argument and
// FormatOne produces the text. A conversion without a fitting argument is copied as written.
struct TSpec {
  std::string flags;
  // -1 means not given, which differs from an explicit 0.
  int iWidth = -1;
  int iPrecision = -1;
  bool blLongLong = false;
  // Stays 0 when the format ends inside a conversion; Fits then rejects it.
  char16_t cConversion = 0;
};

// A leading zero counts as a flag, so "%08X" gives flag 0 and width 8.
bool IsFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }

// Reads a conversion after its '%'; gives the position after it.
size_t ParseSpec(std::u16string_view format, size_t i, TSpec& spec) {
  while (i < format.size() && IsFlag(format[i])) spec.flags += static_cast<char>(format[i++]);
  // Capping at 64 after each digit prevents overflow on long digit runs and bounds the output:
  // "100" goes 1, 10, 64.
  auto number = [&](int& value) {
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (format[i++] - u'0'), 64);
    }
  };
  number(spec.iWidth);
  if (i < format.size() && format[i] == u'.') {
    ++i;
    // A point without digits means precision 0, as in printf.
    spec.iPrecision = 0;
    number(spec.iPrecision);
  }
  int iLongs = 0;
  while (i < format.size() && (format[i] == u'h' || format[i] == u'l')) iLongs += format[i++] == u'l';
  // A single l or an h is accepted but has no effect; two l's select 64 bits.
  spec.blLongLong = iLongs >= 2;
  if (i < format.size()) spec.cConversion = format[i++];
  return i;
}

std::u16string Widen(const char* pszAscii) {
  std::u16string text;
  for (const char* p = pszAscii; *p; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return text;
}

std::u16string Pad(std::u16string text, const TSpec& spec) {
  if (spec.iWidth > static_cast<int>(text.size())) {
    std::u16string fill(static_cast<size_t>(spec.iWidth) - text.size(), u' ');
    text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
  }
  return text;
}

// Rebuilds a printf format from the parsed parts and sets the length to ll itself, so it matches
// the 64-bit value passed. With width and precision capped at 64, the result fits the buffer.
std::u16string FormatNumber(const TSpec& spec, long long llValue) {
  std::string format = "%" + spec.flags;
  if (spec.iWidth >= 0) format += std::to_string(spec.iWidth);
  if (spec.iPrecision >= 0) format += "." + std::to_string(spec.iPrecision);
  char buffer[96];
  // For signed conversions the low 32 bits are read as an int: 0xFFFFFFFF prints as -1 with %d,
  // but as 4294967295 with %u.
  if (spec.cConversion == u'd' || spec.cConversion == u'i') {
    // A value given as a u32 prints as the int it was, unless ll asks for 64 bits.
    long long llShown = spec.blLongLong ? llValue : static_cast<int>(static_cast<unsigned int>(llValue));
    std::snprintf(buffer, sizeof(buffer), (format + "lld").c_str(), llShown);
  } else {
    unsigned long long ullShown =
        spec.blLongLong ? static_cast<unsigned long long>(llValue) : static_cast<unsigned int>(llValue);
    std::snprintf(buffer, sizeof(buffer), (format + "ll" + static_cast<char>(spec.cConversion)).c_str(), ullShown);
  }
  return Widen(buffer);
}

std::u16string FormatOne(const TSpec& spec, const CTMessageArg& arg) {
  if (spec.cConversion == u's') {
    std::u16string text = arg.GetText();
    // Precision cuts the text before the width pads it: "%5.2s" with "abc" gives three spaces and
    // "ab".
    if (spec.iPrecision >= 0 && static_cast<int>(text.size()) > spec.iPrecision) text.resize(spec.iPrecision);
    return Pad(text, spec);
  }
  if (spec.cConversion == u'c') return Pad(std::u16string(1, static_cast<char16_t>(arg.llGetValue() & 0xFFFF)), spec);
  return FormatNumber(spec, arg.llGetValue());
}

bool Fits(const TSpec& spec, const CTMessageArg& arg) {
  switch (spec.cConversion) {
    case u's':
      return arg.blIsText();
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'c':
      return !arg.blIsText();
    default:
      return false;
  }
}

}  // namespace

// Converts UTF-8 to UTF-16. Null, empty or unconvertible input stays an empty text argument, so it
// still fits %s.
CTMessageArg::CTMessageArg(const char* pszText) : m_blText(true) {
  if (!pszText || !*pszText) return;
  int n = MultiByteToWideChar(CP_UTF8, 0, pszText, -1, nullptr, 0);
  if (n <= 1) return;
  m_Text.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, pszText, -1, m_Text.data(), n);
  // The converted length includes the terminator, which is dropped here: "ab" gives n = 3 and a
  // text of 2.
  m_Text.resize(static_cast<size_t>(n - 1));
}

std::u16string FormatMessageText(const WCHAR* pwszFormat, std::span<const CTMessageArg> args, size_t cchMax) {
  std::u16string_view format(pwszFormat ? pwszFormat : u"");
  std::u16string text;
  // Advances only when an argument is used. With the single text argument "x", "%d %s" becomes "%d
  // x".
  size_t next = 0;
  for (size_t i = 0; i < format.size() && text.size() < cchMax;) {
    if (format[i] != u'%') {
      text += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      text += u'%';
      i += 2;
      continue;
    }
    TSpec spec;
    size_t end = ParseSpec(format, i + 1, spec);
    if (next < args.size() && Fits(spec, args[next])) {
      text += FormatOne(spec, args[next++]);
    } else {
      text += format.substr(i, end - i);  // no fitting argument: the conversion stays as written
    }
    i = end;
  }
  // One conversion can add several characters past the limit that the loop checks, so the excess
  // is cut here.
  if (text.size() > cchMax) text.resize(cchMax);
  return text;
}
