// TWavFile: a RIFF WAVE file of one of the program's codecs.
//
// Reading: dwOpen parses the header and places the reader at the first data
// byte; a malformed file is refused with ERROR_BAD_FORMAT (11) and the reason
// in szError. Reads never go past the data chunk.
//
// Writing: dwCreate makes the file; the program then sets the format fields.
// The header is written with the first data (or at close); fields set later
// are not written. Deleting the object closes the file as a complete WAVE file.
//
// The program's codec number (1-8, or the record mode the file was written
// in) is kept in a "qcdc" chunk of 4 bytes; a file without one gets the codec
// of its format: A-law 3, mu-law 2, 16-bit PCM 4, GSM 6.10 5, any other 0.
#pragma once

#include <windows.h>

#include <TFile.h>

#define WAVE_FORMAT_UNKNOWN 0x0000
#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_ALAW 0x0006
#define WAVE_FORMAT_MULAW 0x0007
#define WAVE_FORMAT_GSM610 0x0031

// On-disk records, little-endian.
#pragma pack(push, 1)
struct TRiffChunkHeader {
  char chId[4];
  DWORD dwSize;
};
struct TWaveFormatRecord {
  WORD wFormatTag;
  WORD wChannels;
  DWORD dwSamplesPerSec;
  DWORD dwAvgBytesPerSec;
  WORD wBlockAlign;
  WORD wBitsPerSample;
};
#pragma pack(pop)
static_assert(sizeof(TRiffChunkHeader) == 8);
static_assert(sizeof(TWaveFormatRecord) == 16);
static_assert(offsetof(TWaveFormatRecord, dwSamplesPerSec) == 4 && offsetof(TWaveFormatRecord, wBlockAlign) == 12);

#define TWAV_MAX_EXTRA 32

class TWavFile {
 public:
  TWavFile() = default;
  TWavFile(const TWavFile&) = delete;
  TWavFile& operator=(const TWavFile&) = delete;
  ~TWavFile();

  DWORD dwOpen(const WCHAR* pwszPath);
  DWORD dwOpen(const char* pszPath);
  DWORD dwCreate(const WCHAR* pwszPath, WORD wFormatTag);
  DWORD dwCreate(const char* pszPath, WORD wFormatTag);

  DWORD dwGetDataSize() const { return m_dwDataSize; }    // bytes of the data chunk
  DWORD dwGetDataPointer() const { return m_dwDataRead; }  // bytes of it read so far
  DWORD dwRead(void* pBuffer, DWORD dwBytes, DWORD* pdwDone);
  DWORD dwRewind();
  DWORD dwWrite(const void* pBuffer, DWORD dwBytes, DWORD* pdwDone);
  DWORD dwClose();  // the destructor's work: completes a written file

  WORD wGetSamplesPerBlock() const;  // GSM: the 2 bytes of extra format data
  void SetSamplesPerBlock(WORD wSamples);

  // The format, read from a file or set for a new one.
  DWORD dwSampleRate = 8000;
  WORD wChannels = 1;
  WORD wFormatTag = WAVE_FORMAT_PCM;
  DWORD dwAvgBytesPerSec = 0;
  WORD wBlockAlign = 0;
  WORD wBitsPerSample = 0;
  WORD wExtraSize = 0;
  BYTE bExtra[TWAV_MAX_EXTRA] = {};
  DWORD dwCodec = 0;
  char szError[96] = {};  // why dwOpen refused the file

 private:
  DWORD _Parse();
  DWORD _Fail(const char* pszReason);
  DWORD _WriteHeader();
  void _Reset();

  TFile m_File;
  bool m_blWriting = false;
  bool m_blHeaderWritten = false;
  DWORD m_dwDataOffset = 0;  // of the first data byte
  DWORD m_dwDataSize = 0;
  DWORD m_dwDataRead = 0;
};
