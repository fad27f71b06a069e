// printf formatting of the board's ASCII texts into UTF-16 for the list views.
#pragma once

#include <string>

// The formatted text as UTF-16, cut at 127 characters.
std::u16string Ascii(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
