// Texts between the program (UTF-16) and the driver's records (the OEM code
// page in fixed fields that need not hold a NUL).
#pragma once

#include <cstddef>
#include <string>

#include <windows.h>

// Converts at most dstSize - 1 characters and always terminates the field.
void WideToOemField(const WCHAR* pwszText, CHAR* pszField, size_t dstSize);
// The text of a field, read up to its NUL or its size.
std::u16string OemFieldToWide(const CHAR* pszField, size_t size);
