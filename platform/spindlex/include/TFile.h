// TFile: a file read and written in place. Opens are shared for reading and
// writing, so that several readers and writers of one file may work at once.
// A short read or write is not an error; the caller compares the count.
#pragma once

#include <windows.h>

#define TFILE_READ 0x01u
#define TFILE_WRITE 0x02u
#define TFILE_READWRITE 0x03u

class TFile {
 public:
  TFile() = default;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile();

  DWORD dwOpen(const WCHAR* pwszPath, DWORD dwMode);  // an existing file
  DWORD dwOpen(const char* pszPath, DWORD dwMode);
  DWORD dwCreate(const WCHAR* pwszPath);  // a new, empty file for reading and writing
  DWORD dwCreate(const char* pszPath);
  DWORD dwRead(void* pBuffer, DWORD dwBytes, DWORD* pdwDone);
  DWORD dwWrite(const void* pBuffer, DWORD dwBytes, DWORD* pdwDone);
  DWORD dwSetPointer(LONG lOffset, DWORD dwMethod);  // FILE_BEGIN (0), FILE_CURRENT, FILE_END
  DWORD dwGetPointer(DWORD* pdwOffset);
  DWORD dwGetSize(DWORD* pdwSize);
  BOOL blIsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  void Close();

 private:
  DWORD _Take(HANDLE hFile);
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
};
