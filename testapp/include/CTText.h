// Text helpers of the configuration and the dialogs.
#pragma once

#include <cstddef>
#include <string>

#include <windows.h>

// 1 when a NUL occurs within the first dwChars characters (dwChars > 0).
BOOL blIsStringTerminated(const WCHAR* pwszText, DWORD dwChars);
// 1 when the path names an existing file (not a folder).
BOOL blFileExists(const WCHAR* pwszPath);
// Removes trailing blanks, CR and LF and leading blanks in place; 1 when it removed anything.
BOOL blTrimLine(WCHAR* pwszText);
// Copies at most 255 characters and the terminator into a buffer of 256.
void CopyPath(WCHAR* pwszTarget, const WCHAR* pwszSource);
// Copies (or appends) as much of the text as a buffer of cchTarget characters holds with
// its terminator; a null target does nothing.
void CopyText(WCHAR* pwszTarget, size_t cchTarget, const WCHAR* pwszSource);
void AppendText(WCHAR* pwszTarget, size_t cchTarget, const WCHAR* pwszSource);
// The UTF-8 text as UTF-16; empty when it is empty or not valid.
std::u16string Utf16(const char* pszUtf8);
