// Text conversions between the code pages of this system (1251 as the ANSI code page,
// 866 as the OEM one, UTF-8) and UTF-16, through iconv.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace win32 {

// Each gives ERROR_SUCCESS or the Win32 error of the conversion.
DWORD DecodeText(UINT codePage, std::string_view in, bool strict, std::u16string* out);
DWORD EncodeText(UINT codePage, std::u16string_view in, bool strict, char defaultChar, bool* usedDefault,
                 std::string* out);

// The names and paths of the A and W functions in the file system's encoding (UTF-8), and back;
// characters an ANSI string can't hold become '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string WideToUtf8(std::u16string_view wide);
std::string Utf8ToAnsi(std::string_view utf8);
std::u16string Utf8ToWide(std::string_view utf8);

}  // namespace win32
