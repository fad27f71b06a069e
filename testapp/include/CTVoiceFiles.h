// The checks and information of voice files chosen for playback.
#pragma once

#include <winuser.h>

// 0 when the file may be played: a fax (HFM) file, or a WAV file of a codec at
// 8000 samples/s and one channel; otherwise a message box and its code.
DWORD dwCheckPlayFile(HWND hOwner, HINSTANCE hInstance, const WCHAR* pwszPath);
// The file's codec name (at most cchName characters, empty when unknown) and data
// size; 0, or the code of a file that could not be read (name empty, size 0).
DWORD dwGetVoiceFileInfo(const WCHAR* pwszPath, WCHAR* pwszName, DWORD cchName, DWORD* pdwSize);
