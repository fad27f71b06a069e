// printf formatting of ASCII texts into UTF-16.
#include <CTAsciiFormat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

std::u16string Ascii(const char* pszFormat, ...) {
  char szText[128];
  va_list args;
  va_start(args, pszFormat);
  int n = std::vsnprintf(szText, sizeof(szText), pszFormat, args);
  va_end(args);
  n = std::clamp(n, 0, static_cast<int>(sizeof(szText)) - 1);
  return std::u16string(szText, szText + n);
}
