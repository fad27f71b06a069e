// Where the program keeps its files (Korvet.cfg, GlobalError.log): the folder
// given by SetKorvetFolder (the command line), else $KORVET_DIR, else the
// program's own folder.
#pragma once

#include <windows.h>

void SetKorvetFolder(const WCHAR* pwszFolder);  // null or empty: back to the default
// The full name of a file of the program in a buffer of cch characters; FALSE when it does not fit.
BOOL blKorvetFilePath(const WCHAR* pwszName, WCHAR* pwszPath, DWORD cch);
