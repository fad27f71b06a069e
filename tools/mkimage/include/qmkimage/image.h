// Board firmware load images: an 8192-byte header (board label and E1 signalling,
// "BUILD " version label, weight table, CRC-16/X.25 of the header, CRC-32 of the rest),
// the u32 size of the OUT-file, the OUT-file (TI COFF) and the file store.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qmkimage/coff.h"

namespace qmkimage {

inline constexpr uint32_t kHeaderSize = 8192;
inline constexpr uint32_t kWeightTableOffset = 7168;
inline constexpr uint32_t kHeaderCrcOffset = 8186;
inline constexpr uint32_t kBodyCrcOffset = 8188;
inline constexpr uint32_t kOutSizeOffset = 8192;
inline constexpr uint32_t kOutFileOffset = 8196;
inline constexpr uint32_t kLabelArea = 65;      // the label's blank lies within these bytes
inline constexpr uint32_t kVersionArea = 1024;  // "BUILD " starts within these bytes

enum class BoardKind { MX, MX64, NX };  // "QUILLMX,", "QUILLMX64,", "QUILLNX,"
enum class E1Signalling { EDSS1, SS7 };

struct WeightRecord {
  uint16_t dspKind = 1;
  std::vector<std::array<uint16_t, 2>> entries;  // {code, value}
};

struct ImageSpec {
  std::string label = "QUILLMX,";
  std::string signalling = "EDSS1";
  std::array<uint32_t, 4> version{1, 0, 0, 0};
  std::vector<WeightRecord> weights;
  CoffSpec out;
  std::vector<uint8_t> fileStore;
};

const char* LabelOf(BoardKind kind);
const char* SignallingName(E1Signalling signalling);

// A firmware image for the simulated C6713: code and data in L2, an uninitialised
// area, data in SDRAM and a no-load section; a small file store; weights for the main DSP.
ImageSpec DefaultImage(BoardKind kind, E1Signalling signalling);

// Builds the image; false with the reason when the header text or weight table does
// not fit the header.
bool WriteImage(const ImageSpec& spec, std::vector<uint8_t>* image, std::string* error);

// Recomputes both checksums of an image of at least 8192 bytes.
void SealImage(std::vector<uint8_t>& image);

uint16_t Crc16X25(std::span<const uint8_t> data);
uint32_t Crc32(std::span<const uint8_t> data);

}  // namespace qmkimage
