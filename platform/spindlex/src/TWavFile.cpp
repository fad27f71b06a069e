// RIFF WAVE files: a bounded header parser and a writer that completes the file at close.
#include <TWavFile.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads and writes WAVE files through one TFile, in either reading or writing mode. Opening walks
// the chunks up to the data chunk, fills the public format fields and leaves the file at the first
// data byte, from where dwRead counts what it hands out. Writing starts with a header whose two
// size fields are 0, appends data behind it, and fills in the sizes in dwClose. Callers must
// therefore set the format before the first dwWrite and close the object to get a complete file.
constexpr char kCodecChunk[4] = {'q', 'c', 'd', 'c'};

bool Is(const char id[4], const char* name) { return std::memcmp(id, name, 4) == 0; }

// Used when a file brings no codec chunk. PCM of 8, 24 or 32 bits gives 0, as an unknown tag does.
DWORD CodecOfFormat(WORD tag, WORD bits) {
  switch (tag) {
    case WAVE_FORMAT_ALAW: return 3;
    case WAVE_FORMAT_MULAW: return 2;
    case WAVE_FORMAT_PCM: return bits == 16 ? 4 : 0;
    case WAVE_FORMAT_GSM610: return 5;
    default: return 0;
  }
}

// Lowest byte first, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void PutDword(std::vector<BYTE>& out, DWORD value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void PutWord(std::vector<BYTE>& out, WORD value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}

void PutId(std::vector<BYTE>& out, const char* id) { out.insert(out.end(), id, id + 4); }

}  // namespace

TWavFile::~TWavFile() { dwClose(); }

// Clears the state of the file but keeps the public format fields, which carry over to the next
// file unless it sets them.
void TWavFile::_Reset() {
  m_blWriting = false;
  m_blHeaderWritten = false;
  m_dwDataOffset = 0;
  m_dwDataSize = 0;
  m_dwDataRead = 0;
  szError[0] = 0;
}

// Closing the file makes later reads fail with ERROR_INVALID_HANDLE. The reason stays in szError
// until the next dwClose, which dwOpen and dwCreate also call.
DWORD TWavFile::_Fail(const char* pszReason) {
  std::snprintf(szError, sizeof szError, "%s", pszReason);
  m_File.Close();
  m_dwDataSize = 0;
  return ERROR_BAD_FORMAT;
}

DWORD TWavFile::dwOpen(const WCHAR* pwszPath) {
  dwClose();
  DWORD error = m_File.dwOpen(pwszPath, TFILE_READ);
  return error ? error : _Parse();
}

DWORD TWavFile::dwOpen(const char* pszPath) {
  dwClose();
  DWORD error = m_File.dwOpen(pszPath, TFILE_READ);
  return error ? error : _Parse();
}

DWORD TWavFile::_Parse() {
  DWORD fileSize = 0;
  if (DWORD error = m_File.dwGetSize(&fileSize)) {
    m_File.Close();
    return error;
  }
  struct {
    char riff[4];
    DWORD size;
    char wave[4];
  } head{};
  DWORD done = 0;
  if (m_File.dwRead(&head, sizeof head, &done) || done != sizeof head) return _Fail("shorter than a RIFF header");
  if (!Is(head.riff, "RIFF") || !Is(head.wave, "WAVE")) return _Fail("not a RIFF WAVE file");

  bool haveFormat = false;
  bool haveCodec = false;
  // Kept in 64 bits so that adding a chunk size near 4 GB cannot wrap round. The first chunk
  // follows the 12 bytes of the RIFF header.
  uint64_t pos = 12;
  for (;;) {
    if (pos + sizeof(TRiffChunkHeader) > fileSize) return _Fail(haveFormat ? "no data chunk" : "no format chunk");
    TRiffChunkHeader chunk{};
    if (m_File.dwSetPointer(static_cast<LONG>(pos), FILE_BEGIN) || m_File.dwRead(&chunk, sizeof chunk, &done) ||
        done != sizeof chunk) {
      return _Fail("chunk header unreadable");
    }
    uint64_t body = pos + sizeof chunk;
    // The subtraction cannot go below zero, as the check at the top of the loop has shown that the
    // chunk header fits in the file.
    if (chunk.dwSize > fileSize - body) return _Fail("chunk runs past the end of the file");
    if (Is(chunk.chId, "fmt ")) {
      if (haveFormat) return _Fail("two format chunks");
      if (chunk.dwSize < sizeof(TWaveFormatRecord)) return _Fail("format chunk too short");
      TWaveFormatRecord format{};
      if (m_File.dwRead(&format, sizeof format, &done) || done != sizeof format) return _Fail("format unreadable");
      WORD extra = 0;
      // A 16-byte format chunk has no extra size field, so extra stays 0. The length is checked
      // against both the chunk and bExtra before any byte goes into the array.
      if (chunk.dwSize >= sizeof format + 2) {
        if (m_File.dwRead(&extra, 2, &done) || done != 2) return _Fail("format unreadable");
        if (extra > chunk.dwSize - sizeof format - 2) return _Fail("extra format data runs past its chunk");
        if (extra > TWAV_MAX_EXTRA) return _Fail("extra format data too long");
        if (m_File.dwRead(bExtra, extra, &done) || done != extra) return _Fail("format unreadable");
      }
      if (format.wChannels == 0) return _Fail("no channels");
      if (format.dwSamplesPerSec == 0) return _Fail("sample rate 0");
      if (format.wFormatTag == WAVE_FORMAT_PCM) {
        WORD bits = format.wBitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return _Fail("PCM sample size not 8, 16, 24 or 32 bits");
        // 16-bit stereo must give 2 * (16 / 8) = 4 bytes per block.
        if (format.wBlockAlign != format.wChannels * (bits / 8)) return _Fail("PCM block align does not match");
      }
      wFormatTag = format.wFormatTag;
      wChannels = format.wChannels;
      dwSampleRate = format.dwSamplesPerSec;
      dwAvgBytesPerSec = format.dwAvgBytesPerSec;
      wBlockAlign = format.wBlockAlign;
      wBitsPerSample = format.wBitsPerSample;
      wExtraSize = extra;
      haveFormat = true;
    } else if (Is(chunk.chId, kCodecChunk)) {
      if (chunk.dwSize != 4) return _Fail("codec chunk of a wrong size");
      if (m_File.dwRead(&dwCodec, 4, &done) || done != 4) return _Fail("codec chunk unreadable");
      haveCodec = true;
    } else if (Is(chunk.chId, "data")) {
      if (!haveFormat) return _Fail("data chunk before the format chunk");
      // The walk ends here, so a codec chunk behind the data is not seen.
      m_dwDataOffset = static_cast<DWORD>(body);
      m_dwDataSize = chunk.dwSize;
      break;
    }
    // Chunks start at even offsets, so an odd size is followed by a pad byte: a chunk at 12 with 5
    // bytes has its body at 20 and the next chunk at 26.
    pos = body + chunk.dwSize + (chunk.dwSize & 1);
  }
  if (!haveCodec) dwCodec = CodecOfFormat(wFormatTag, wBitsPerSample);
  return dwRewind();
}

DWORD TWavFile::dwRead(void* pBuffer, DWORD dwBytes, DWORD* pdwDone) {
  if (pdwDone) *pdwDone = 0;
  if (m_blWriting || !m_File.blIsOpen()) return ERROR_INVALID_HANDLE;
  // m_dwDataRead never exceeds the data size, so the difference cannot wrap. Once all data is read
  // this gives 0, and the call succeeds with no bytes.
  DWORD wanted = std::min(dwBytes, m_dwDataSize - m_dwDataRead);
  DWORD done = 0;
  DWORD error = wanted ? m_File.dwRead(pBuffer, wanted, &done) : 0;
  m_dwDataRead += done;
  if (pdwDone) *pdwDone = done;
  return error;
}

DWORD TWavFile::dwRewind() {
  if (m_blWriting || !m_File.blIsOpen()) return ERROR_INVALID_HANDLE;
  m_dwDataRead = 0;
  return m_File.dwSetPointer(static_cast<LONG>(m_dwDataOffset), FILE_BEGIN);
}

DWORD TWavFile::dwCreate(const WCHAR* pwszPath, WORD wTag) {
  dwClose();
  DWORD error = m_File.dwCreate(pwszPath);
  // Only the tag is set here; the other format fields keep their values from defaults or an
  // earlier file until the caller changes them.
  wFormatTag = wTag;
  m_blWriting = error == 0;
  return error;
}

DWORD TWavFile::dwCreate(const char* pszPath, WORD wTag) {
  dwClose();
  DWORD error = m_File.dwCreate(pszPath);
  wFormatTag = wTag;
  m_blWriting = error == 0;
  return error;
}

DWORD TWavFile::_WriteHeader() {
  WORD extra = std::min<WORD>(wExtraSize, TWAV_MAX_EXTRA);
  bool plainPcm = wFormatTag == WAVE_FORMAT_PCM && extra == 0;
  // Plain PCM uses the 16-byte record; other formats add a 2-byte extra size and the extra data,
  // so 2 extra bytes make 20.
  DWORD formatSize = plainPcm ? 16 : 18 + extra;
  std::vector<BYTE> header;
  PutId(header, "RIFF");
  // A placeholder, like the data size at the end of the header; dwClose overwrites both once the
  // length is known.
  PutDword(header, 0);
  PutId(header, "WAVE");
  PutId(header, "fmt ");
  PutDword(header, formatSize);
  PutWord(header, wFormatTag);
  PutWord(header, wChannels);
  PutDword(header, dwSampleRate);
  PutDword(header, dwAvgBytesPerSec);
  PutWord(header, wBlockAlign);
  PutWord(header, wBitsPerSample);
  if (!plainPcm) {
    PutWord(header, extra);
    header.insert(header.end(), bExtra, bExtra + extra);
  }
  if (formatSize & 1) header.push_back(0);
  header.insert(header.end(), kCodecChunk, kCodecChunk + 4);
  PutDword(header, 4);
  PutDword(header, dwCodec);
  PutId(header, "data");
  PutDword(header, 0);
  // For plain PCM this is 12 + 24 + 12 + 8 = 56: RIFF header, format chunk, codec chunk and data
  // chunk header.
  m_dwDataOffset = static_cast<DWORD>(header.size());
  DWORD done = 0;
  DWORD error = m_File.dwSetPointer(0, FILE_BEGIN);
  if (!error) error = m_File.dwWrite(header.data(), m_dwDataOffset, &done);
  if (!error && done != m_dwDataOffset) error = ERROR_DISK_FULL;
  // Stays false after a failure, so the next dwWrite or dwClose tries again from offset 0.
  m_blHeaderWritten = error == 0;
  return error;
}

DWORD TWavFile::dwWrite(const void* pBuffer, DWORD dwBytes, DWORD* pdwDone) {
  if (pdwDone) *pdwDone = 0;
  if (!m_blWriting) return ERROR_INVALID_HANDLE;
  if (!m_blHeaderWritten) {
    if (DWORD error = _WriteHeader()) return error;
  }
  // Summed in 64 bits to avoid wrapping; the extra 1 leaves room for the pad byte that dwClose may
  // add.
  if (uint64_t(m_dwDataOffset) + m_dwDataSize + dwBytes + 1 > 0xFFFFFFFFull) return ERROR_DISK_FULL;
  DWORD done = 0;
  DWORD error = m_File.dwSetPointer(static_cast<LONG>(m_dwDataOffset + m_dwDataSize), FILE_BEGIN);
  if (!error) error = m_File.dwWrite(pBuffer, dwBytes, &done);
  // Counts what reached the file even on a short or failed write, so the next write continues
  // right behind it.
  m_dwDataSize += done;
  if (pdwDone) *pdwDone = done;
  return error;
}

DWORD TWavFile::dwClose() {
  DWORD error = 0;
  if (m_blWriting && m_File.blIsOpen()) {
    // A file that never got any data still receives a header and becomes a WAVE file with an empty
    // data chunk.
    if (!m_blHeaderWritten) error = _WriteHeader();
    DWORD done = 0;
    if (!error && (m_dwDataSize & 1)) {
      BYTE pad = 0;
      error = m_File.dwSetPointer(static_cast<LONG>(m_dwDataOffset + m_dwDataSize), FILE_BEGIN);
      if (!error) error = m_File.dwWrite(&pad, 1, &done);
    }
    // The RIFF size leaves out the first 8 bytes but includes the pad. With a 56-byte header and 5
    // data bytes it is 56 + 5 + 1 - 8 = 54, while the data chunk's own size stays 5.
    DWORD riffSize = m_dwDataOffset + m_dwDataSize + (m_dwDataSize & 1) - 8;
    if (!error) error = m_File.dwSetPointer(4, FILE_BEGIN);
    if (!error) error = m_File.dwWrite(&riffSize, 4, &done);
    // The data size field is the last 4 bytes of the header, right before the first data byte.
    if (!error) error = m_File.dwSetPointer(static_cast<LONG>(m_dwDataOffset - 4), FILE_BEGIN);
    if (!error) error = m_File.dwWrite(&m_dwDataSize, 4, &done);
  }
  m_File.Close();
  // Also ends writing mode, so closing again, as the destructor does, writes nothing more.
  _Reset();
  return error;
}

WORD TWavFile::wGetSamplesPerBlock() const {
  // Low byte first: 0x40, 0x01 gives 320. With fewer than 2 extra bytes the answer is 0.
  return wExtraSize >= 2 ? static_cast<WORD>(bExtra[0] | (bExtra[1] << 8)) : 0;
}

void TWavFile::SetSamplesPerBlock(WORD wSamples) {
  bExtra[0] = static_cast<BYTE>(wSamples);
  bExtra[1] = static_cast<BYTE>(wSamples >> 8);
  // Grows the extra size to cover these 2 bytes but never shrinks a longer one.
  wExtraSize = std::max<WORD>(wExtraSize, 2);
}
