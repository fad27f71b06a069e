// Text conversions between the program's strings (UTF-8 and UTF-16) and Qt.
#pragma once

#include <QString>
#include <cstdarg>

#include <winuser.h>

namespace gantrel {

QString FromUtf8(const char* text);
QString FromWide(const WCHAR* text);
QString FromWide(const WCHAR* text, size_t maxChars);  // stops at NUL or maxChars

// Copies into a buffer of cch characters, always terminated; gives the characters copied.
int ToWide(const QString& text, WCHAR* buffer, int cch);

// printf-style formatting: %s is UTF-8 text, %ls and %S are UTF-16 (WCHAR) text,
// %c a character code; the integer and floating conversions are C's.
QString FormatV(const char* format, va_list args);
QString Format(const char* format, ...);

}  // namespace gantrel
