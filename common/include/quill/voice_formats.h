// Voice streaming formats: the headers of voice device reads and writes, the codec numbers
// with their block layouts, and the voice-data control requests.
#pragma once

#include <cstddef>
#include <type_traits>

#include <ntdef.h>

// Codec numbers (play and record modes), and the other modes of the voice paths.
enum TVoiceCodec : ULONG {
  VOICE_CODEC_NONE = 0,
  VOICE_CODEC_GSM = 1,         // GSM 06.10, streamed as 65-byte Microsoft GSM 6.10 blocks
  VOICE_CODEC_MULAW = 2,       // G.711 mu-law
  VOICE_CODEC_ALAW = 3,        // G.711 A-law
  VOICE_CODEC_PCM16 = 4,       // 16-bit little-endian PCM
  VOICE_CODEC_MSGSM = 5,       // Microsoft GSM 6.10
  VOICE_CODEC_G729 = 6,
  VOICE_CODEC_G723_63 = 7,     // G.723.1 6.3 kbit/s (MP-MLQ)
  VOICE_CODEC_G723_53 = 8,     // G.723.1 5.3 kbit/s (ACELP)
  VOICE_MODE_FAX_RECEIVE = 17,
  VOICE_MODE_FAX_TRANSMIT = 18,
  VOICE_MODE_OSCILLOSCOPE = 128,
};

inline constexpr ULONG VOICE_CODEC_FIRST = VOICE_CODEC_GSM;
inline constexpr ULONG VOICE_CODEC_LAST = VOICE_CODEC_G723_53;

// One board block of a codec (one voice receipt or one play command): the board exchanges
// (data bytes + 2) bytes per block; a GSM frame travels as seventeen 16-bit words (34 bytes
// received, 33 sent).
struct TCodecBlockFormat {
  ULONG dwBoardBlockSize;
  ULONG dwSamples;  // samples per block (8 kHz)
};

inline constexpr TCodecBlockFormat g_aCodecBlockFormats[VOICE_CODEC_LAST + 1] = {
    {0, 0},    {36, 160}, {162, 160}, {162, 160}, {322, 160},
    {36, 160}, {12, 80},  {26, 240},  {22, 240},
};

constexpr bool blIsVoiceCodec(ULONG dwCodec) {
  return dwCodec >= VOICE_CODEC_FIRST && dwCodec <= VOICE_CODEC_LAST;
}

// The board block size of a codec; 0 for a number that is no codec.
constexpr ULONG dwGetCodecBoardBlockSize(ULONG dwCodec) {
  return blIsVoiceCodec(dwCodec) ? g_aCodecBlockFormats[dwCodec].dwBoardBlockSize : 0;
}

// A GSM stream block in the rings: two frames as one Microsoft GSM 6.10 block.
inline constexpr ULONG GSM_STREAM_BLOCK_BYTES = 65;
inline constexpr ULONG GSM_STREAM_BLOCK_SAMPLES = 320;

#pragma pack(push, 4)

// Ahead of the data of every voice device write.
struct TVoicePlayHeader {
  ULONG dwThreshold;  // the write waits while more than this many bytes are queued for play
  ULONG dwPlayMode;   // codec 1..8, or VOICE_MODE_FAX_TRANSMIT
};

// Ahead of the data of every voice device read.
struct TVoiceRecordHeader {
  ULONG VoxSampleCount;  // voice: recorded samples so far; fax receive: the fax status word
  ULONG VoxMode;         // VOX_MODE_*; 0 in fax receive
};

// IOCTL_PUT_VOICE_DATA from a 32-bit caller.
struct TPutVoiceDataParams32 {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwMode;
  ULONG lpData;
  ULONG dwSize;
};

// IOCTL_PUT_VOICE_DATA from a 64-bit caller.
struct TPutVoiceDataParams64 {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwMode;
  ULONG64 lpData;
  ULONG dwSize;
};

// IOCTL_PUT_VOICE_DATA_EX: this header, then dwSize (= input length - 16) bytes of data.
struct TPutVoiceDataExHeader {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwMode;
  ULONG dwSize;
};

// IOCTL_SET_VOICE_STREAM.
struct TVoiceStreamParams {
  ULONG dwBoardHandle;
  ULONG dwLine;
  ULONG dwMode;        // VOICE_STREAM_CANCEL_WRITE cancels a waiting voice device write
  ULONG dwBlockCount;  // 1..4 for the other modes
};

#pragma pack(pop)

using TPutVoiceDataParams = std::conditional_t<sizeof(void*) == 8, TPutVoiceDataParams64, TPutVoiceDataParams32>;

inline constexpr ULONG VOICE_STREAM_CANCEL_WRITE = 2;

inline constexpr ULONG VOX_MODE_NONE = 0;
inline constexpr ULONG VOX_MODE_VOICE_RESUMED = 1;
inline constexpr ULONG VOX_MODE_SILENCE_BEGAN = 2;

// Bit 31 of the fax status word: the fax ended.
inline constexpr ULONG FAX_STATUS_ENDED = 0x80000000u;
// Result code of a fax that a stop ended (the program's, or the end of the call).
inline constexpr ULONG FAX_RESULT_CANCELLED = 117;

// The fax stream of fax receive reads and fax transmit writes: for every page the marker
// "*DCS", the page's four DCS bytes, then its T.4 data. A transmitted page ends with a
// delimiter of seven bytes: 0x10, 0x20, 0x40 or 0x80, then the T.4 end-of-line codes at that
// nibble alignment (00 01 10 00 01 10 after 0x10, and so on).
inline constexpr char FAX_PAGE_MARKER[4] = {'*', 'D', 'C', 'S'};
inline constexpr ULONG FAX_DCS_BYTES = 4;
inline constexpr ULONG FAX_PAGE_DELIMITER_BYTES = 7;

// A read returns the header and then at most (length - 8) data bytes.
inline constexpr ULONG VOICE_HEADER_SIZE = sizeof(TVoiceRecordHeader);

static_assert(sizeof(TVoicePlayHeader) == 8 && sizeof(TVoiceRecordHeader) == 8);
static_assert(sizeof(TPutVoiceDataParams32) == 20 && offsetof(TPutVoiceDataParams32, lpData) == 12);
static_assert(offsetof(TPutVoiceDataParams32, dwSize) == 16);
static_assert(sizeof(TPutVoiceDataParams64) == 24 && offsetof(TPutVoiceDataParams64, lpData) == 12);
static_assert(offsetof(TPutVoiceDataParams64, dwSize) == 20);
static_assert(sizeof(TPutVoiceDataExHeader) == 16 && sizeof(TVoiceStreamParams) == 16);
