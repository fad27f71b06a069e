// TalvikConfig: the parser of ISDNM parameter files. A file holds one board command a line,
// as one to three 32-bit words (hexadecimal with 0x, or decimal; missing words are 0):
//
//   ; ISDNM line 2: emulation block of 4096 bytes
//   0x30021800 4096
//
// ';' and '#' start a comment that runs to the end of the line; blank lines are ignored.
#pragma once

#include <windows.h>

struct TIcNode {
  TIcNode* next;
  DWORD w1;
  DWORD w2;
  DWORD w3;
};

extern "C" {

// 0 and the first command (null for a file without commands), or a Win32 code: the file's
// open or read error, or ERROR_INVALID_DATA for a line that is no command or a file above
// 1 MiB. The chain lives until the next parse or ic_clear_list; a failed parse keeps none.
DWORD ic_parsing_file(const WCHAR* pwszPath, TIcNode** ppFirst);
// Frees the chain of the last parse.
void ic_clear_list();

}  // extern "C"
