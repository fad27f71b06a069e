// Text conversions and the library's printf-style formatter.
#include "Text.h"

#include <cstdio>
#include <string>

namespace gantrel {

// Converts between C strings and QString, and formats printf-style text by walking the format
// itself. FormatV copies the literal runs, ParseSpec reads each conversion into a Spec, and
// Convert takes the matching argument, leaving numbers to snprintf and padding text on its own.
// The steps draw on one argument list in order, so a conversion that took the wrong type would
// upset those after it. Null strings become empty QStrings.
QString FromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

QString FromWide(const WCHAR* text) { return text ? QString::fromUtf16(text) : QString(); }

// Never reads beyond maxChars, so the text need not be terminated.
QString FromWide(const WCHAR* text, size_t maxChars) {
  if (!text) return {};
  size_t n = 0;
  while (n < maxChars && text[n] != 0) ++n;
  return QString::fromUtf16(text, static_cast<qsizetype>(n));
}

int ToWide(const QString& text, WCHAR* buffer, int cch) {
  if (!buffer || cch <= 0) return 0;
  // One place is kept for the terminator: with cch 4, "hello" copies "hel" and returns 3.
  int n = static_cast<int>(std::min<qsizetype>(text.size(), cch - 1));
  for (int i = 0; i < n; ++i) buffer[i] = text.at(i).unicode();
  buffer[n] = 0;
  return n;
}

namespace {

// A width or precision of -1 means none was given, which differs from an explicit 0.
struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  std::string length;
  char conversion = 0;
};

// Reads a conversion after '%'; star widths and precisions come from the arguments.
const char* ParseSpec(const char* p, Spec& spec, va_list& args) {
  while (*p && std::string("-+ #0").find(*p) != std::string::npos) spec.flags += *p++;
  // A star width is taken before a star precision, and both before the value, as C orders the
  // arguments. "%-8.3f" gives flags "-", width 8, precision 3 and conversion 'f'.
  if (*p == '*') {
    spec.width = va_arg(args, int);
    ++p;
  } else {
    while (*p >= '0' && *p <= '9') spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (*p++ - '0');
  }
  if (*p == '.') {
    ++p;
    // A dot without digits means precision 0, so "%.s" prints nothing.
    spec.precision = 0;
    if (*p == '*') {
      spec.precision = va_arg(args, int);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
    }
  }
  while (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L') spec.length += *p++;
  spec.conversion = *p;
  // At the end of the format the pointer stays on the NUL, so the loop in FormatV stops there.
  return *p ? p + 1 : p;
}

// Precision cuts first, then width pads: "%-5.2s" with "abc" gives "ab" and three spaces. Both
// count UTF-16 units, not bytes.
QString Pad(QString text, const Spec& spec) {
  if (spec.precision >= 0 && text.size() > spec.precision) text.truncate(spec.precision);
  if (spec.width > text.size()) {
    QString fill(spec.width - text.size(), QLatin1Char(' '));
    text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
  }
  return text;
}

// Star values are already numbers in the Spec, so the rebuilt format takes just one argument.
// Flags "0", width 8, length "ll" and conversion 'x' give "%08llx".
std::string CFormat(const Spec& spec, const char* length) {
  std::string f = "%" + spec.flags;
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  return f + length + spec.conversion;
}

template <typename T>
QString Number(const Spec& spec, const char* length, T value) {
  char buffer[128];
  // snprintf cuts the result at 127 characters, whatever width was asked for.
  std::snprintf(buffer, sizeof buffer, CFormat(spec, length).c_str(), value);
  return QString::fromLatin1(buffer);
}

QString Integer(const Spec& spec, va_list& args) {
  bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  if (spec.length == "ll" || spec.length == "j") {
    return isSigned ? Number(spec, "ll", va_arg(args, long long)) : Number(spec, "ll", va_arg(args, unsigned long long));
  }
  if (spec.length == "l" || spec.length == "z" || spec.length == "t") {
    return isSigned ? Number(spec, "l", va_arg(args, long)) : Number(spec, "l", va_arg(args, unsigned long));
  }
  if (spec.length == "h") {
    // Variadic arguments narrower than int arrive promoted, so h and hh read an int and snprintf
    // narrows it.
    return isSigned ? Number(spec, "h", va_arg(args, int)) : Number(spec, "h", va_arg(args, unsigned int));
  }
  if (spec.length == "hh") {
    return isSigned ? Number(spec, "hh", va_arg(args, int)) : Number(spec, "hh", va_arg(args, unsigned int));
  }
  return isSigned ? Number(spec, "", va_arg(args, int)) : Number(spec, "", va_arg(args, unsigned int));
}

QString Convert(const Spec& spec, va_list& args) {
  switch (spec.conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      return Integer(spec, args);
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      return Number(spec, spec.length == "L" ? "L" : "", va_arg(args, double));
    case 'p':
      return Number(spec, "", va_arg(args, void*));
    case 'c':
      // The precision is replaced by -1, so "%.0c" still prints its character.
      return Pad(QString(QChar(static_cast<char16_t>(va_arg(args, int)))), Spec{spec.flags, spec.width, -1, "", 'c'});
    case 'S':
      return Pad(FromWide(va_arg(args, const WCHAR*)), spec);
    case 's':
      if (spec.length == "l") return Pad(FromWide(va_arg(args, const WCHAR*)), spec);
      return Pad(FromUtf8(va_arg(args, const char*)), spec);
    default:
      // An unknown conversion prints nothing and takes no value from the list.
      return QString();
  }
}

}  // namespace

QString FormatV(const char* format, va_list args) {
  QString out;
  if (!format) return out;
  va_list ap;
  // Works on a copy, which leaves the caller's list untouched and gives the helpers a true va_list
  // to bind by reference, even where a va_list parameter decays to a pointer.
  va_copy(ap, args);
  const char* p = format;
  const char* literal = p;
  while (*p) {
    if (*p != '%') {
      ++p;
      continue;
    }
    // Flushes the text since the last conversion. Scanning bytes is sound because '%' never occurs
    // inside a multibyte UTF-8 sequence.
    out += QString::fromUtf8(literal, p - literal);
    if (p[1] == '%') {
      out += QLatin1Char('%');
      p += 2;
    } else {
      Spec spec;
      p = ParseSpec(p + 1, spec, ap);
      out += Convert(spec, ap);
    }
    literal = p;
  }
  out += QString::fromUtf8(literal, p - literal);
  va_end(ap);
  return out;
}

QString Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  QString text = FormatV(format, args);
  va_end(args);
  return text;
}

}  // namespace gantrel
