// Text helpers of the window library.
#pragma once

#include <winuser.h>

// Removes leading and trailing blanks (spaces and tabs) in place.
void CleanLine(WCHAR* pwszText);
void CleanLine(char* pszText);
