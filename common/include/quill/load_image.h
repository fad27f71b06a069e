// TLoadImage: the board image a program hands to the driver with the open request (the
// .BIN file). The 8196-byte head below is followed by the OUT-file (dwOutFileSize bytes, a
// C6000 COFF object) and, from 8196 + the OUT size raised to a multiple of 4, the file store.
#pragma once

#include <cstddef>

#include <ntdef.h>

#pragma pack(push, 4)

struct TLoadImage {
  // The board label ("QUILLMX," or "QUILLMX64,") at 0; its word ends at the first blank
  // within the first 65 bytes, and the bytes after that blank name the E1 signalling
  // ("EDSS1" or "SS7"). A "BUILD " version label starts within the first 1024 bytes.
  CHAR szText[7168];
  // Weight records {u16 length including this head, u16 DSP kind, (length - 4) / 4 pairs of
  // u16 code, u16 value}, ended by a record of length 0; present when the u16 at 7170 is 1..5.
  BYTE bWeightTable[1018];
  USHORT wHeaderCrc;     // CRC-16/X.25 of bytes 0 .. 8185
  ULONG dwImageCrc;      // CRC-32 (ISO-HDLC) of bytes 8192 to the end; 0 for an 8192-byte image
  ULONG dwOutFileSize;
};

struct TLoadImageWeightRecord {
  USHORT wLength;
  USHORT wDspKind;
};

#pragma pack(pop)

static_assert(offsetof(TLoadImage, bWeightTable) == 7168 && offsetof(TLoadImage, wHeaderCrc) == 8186);
static_assert(offsetof(TLoadImage, dwImageCrc) == 8188 && offsetof(TLoadImage, dwOutFileSize) == 8192);
static_assert(sizeof(TLoadImage) == 8196 && sizeof(TLoadImageWeightRecord) == 4);

inline constexpr ULONG LOAD_IMAGE_WEIGHTS_OFFSET = offsetof(TLoadImage, bWeightTable);
inline constexpr ULONG LOAD_IMAGE_WEIGHTS_FLAG_OFFSET = LOAD_IMAGE_WEIGHTS_OFFSET + 2;
inline constexpr ULONG LOAD_IMAGE_HEADER_CRC_SPAN = offsetof(TLoadImage, wHeaderCrc);
inline constexpr ULONG LOAD_IMAGE_BODY_OFFSET = 8192;  // start of the CRC-32 span
inline constexpr ULONG LOAD_IMAGE_OUT_OFFSET = sizeof(TLoadImage);
inline constexpr ULONG LOAD_IMAGE_MIN_SIZE = LOAD_IMAGE_OUT_OFFSET + 1;
inline constexpr ULONG LOAD_IMAGE_LABEL_SPAN = 65;     // the label word's blank lies within
inline constexpr ULONG LOAD_IMAGE_VERSION_SPAN = 1024; // "BUILD " starts within

#define LOAD_IMAGE_LABEL_MX "QUILLMX,"
#define LOAD_IMAGE_LABEL_MX64 "QUILLMX64,"
#define LOAD_IMAGE_SIGNALLING_EDSS1 "EDSS1"
#define LOAD_IMAGE_SIGNALLING_SS7 "SS7"
#define LOAD_IMAGE_VERSION_LABEL "BUILD "

// Offset of the file store in an image whose OUT-file has this size.
constexpr ULONG dwLoadImageFileStoreOffset(ULONG dwOutFileSize) {
  return LOAD_IMAGE_OUT_OFFSET + ((dwOutFileSize + 3u) & ~3u);
}
