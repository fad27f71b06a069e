// TI COFF version 2 object files for the C6000 family, little-endian: the records and
// a writer for executable images without symbols or relocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmkimage {

#pragma pack(push, 1)
struct CoffFileHeader {
  uint16_t versionId;
  uint16_t sectionCount;
  int32_t timeStamp;
  int32_t symbolTable;
  int32_t symbolCount;
  uint16_t optionalHeaderSize;
  uint16_t flags;
  uint16_t targetId;
};
struct CoffOptionalHeader {
  uint16_t magic;
  uint16_t versionStamp;
  uint32_t textSize;
  uint32_t dataSize;
  uint32_t bssSize;
  uint32_t entryPoint;
  uint32_t textStart;
  uint32_t dataStart;
};
struct CoffSectionHeader {
  char name[8];
  uint32_t runAddress;
  uint32_t loadAddress;
  uint32_t size;
  uint32_t rawData;
  uint32_t relocations;
  uint32_t lineNumbers;
  uint32_t relocationCount;
  uint32_t lineNumberCount;
  uint32_t flags;
  uint16_t reserved;
  uint16_t memoryPage;
};
#pragma pack(pop)
static_assert(sizeof(CoffFileHeader) == 22);
static_assert(offsetof(CoffFileHeader, optionalHeaderSize) == 16 && offsetof(CoffFileHeader, flags) == 18 &&
              offsetof(CoffFileHeader, targetId) == 20);
static_assert(sizeof(CoffOptionalHeader) == 28);
static_assert(sizeof(CoffSectionHeader) == 48);
static_assert(offsetof(CoffSectionHeader, loadAddress) == 12 && offsetof(CoffSectionHeader, size) == 16 &&
              offsetof(CoffSectionHeader, rawData) == 20 && offsetof(CoffSectionHeader, flags) == 40);

inline constexpr uint16_t kCoffVersion2 = 0x00C2;
inline constexpr uint16_t kCoffTargetC6000 = 0x0099;
inline constexpr uint16_t kCoffOptionalMagic = 0x0108;
inline constexpr uint16_t kCoffFlagRelocsStripped = 0x0001;
inline constexpr uint16_t kCoffFlagExecutable = 0x0002;
inline constexpr uint16_t kCoffFlagLittleEndian = 0x0100;
inline constexpr uint16_t kCoffFlagBigEndian = 0x0200;

// Section flags.
inline constexpr uint32_t kSectionDummy = 0x01;
inline constexpr uint32_t kSectionNoLoad = 0x02;
inline constexpr uint32_t kSectionCopy = 0x10;
inline constexpr uint32_t kSectionText = 0x20;
inline constexpr uint32_t kSectionData = 0x40;
inline constexpr uint32_t kSectionBss = 0x80;

struct CoffSection {
  std::string name;  // up to 8 characters
  uint32_t loadAddress = 0;
  uint32_t flags = kSectionText;
  std::vector<uint8_t> data;  // raw data; empty for uninitialised sections
  uint32_t size = 0;          // uninitialised sections: their size; otherwise data.size()
};

struct CoffSpec {
  std::vector<CoffSection> sections;
  uint32_t entryPoint = 0;
  bool optionalHeader = true;
};

// Raw data follows the section headers, each section's at a 4-byte boundary.
std::vector<uint8_t> WriteCoff(const CoffSpec& spec);

}  // namespace qmkimage
