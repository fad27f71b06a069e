// Sparse DSP memory: the ranges a DSP decodes, stored in pages allocated on first write.
// Reads of untouched memory give zero; accesses outside every range are dropped and counted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace qboard {

class DspMemory {
 public:
  struct Range {
    uint32_t base;
    uint32_t size;
  };

  explicit DspMemory(std::vector<Range> ranges);

  bool Mapped(uint32_t address) const;
  uint32_t Read32(uint32_t address) const;
  void Write32(uint32_t address, uint32_t value);
  void Read(uint32_t address, std::span<uint8_t> out) const;
  void Write(uint32_t address, std::span<const uint8_t> data);
  void Fill32(uint32_t address, uint32_t value, uint32_t bytes);

  void Clear();  // power-on contents: all zero
  uint64_t UnmappedAccesses() const { return unmapped_; }

 private:
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kPageSize = 1u << kPageBits;
  using Page = std::array<uint8_t, kPageSize>;

  uint8_t ReadByte(uint32_t address) const;
  void WriteByte(uint32_t address, uint8_t value);
  Page* FindPage(uint32_t address) const;
  Page& TouchPage(uint32_t address);

  std::vector<Range> ranges_;
  std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
  mutable uint64_t unmapped_ = 0;
};

// The C6713's decoded space as the simulated boards use it: internal L2, SDRAM on
// EMIF CE0 and the board registers on CE3.
inline constexpr uint32_t kC6713L2Base = 0x00000000;
inline constexpr uint32_t kC6713L2Size = 0x00040000;
inline constexpr uint32_t kC6713SdramBase = 0x80000000;
inline constexpr uint32_t kC6713SdramSize = 0x01000000;
inline constexpr uint32_t kC6713BoardRegBase = 0xB0000000;
inline constexpr uint32_t kC6713BoardRegSize = 0x00100000;
std::vector<DspMemory::Range> C6713MemoryMap();

// The C6412 of the MJ boards and of a QuillNX with dsptype 1: L2 and SDRAM on EMIF A CE0.
inline constexpr uint32_t kC6412L2Base = 0x00000000;
inline constexpr uint32_t kC6412L2Size = 0x00040000;
inline constexpr uint32_t kC6412SdramBase = 0x80000000;
inline constexpr uint32_t kC6412SdramSize = 0x01000000;
std::vector<DspMemory::Range> C6412MemoryMap();

// The DM6424 of a QuillNX with dsptype 2: L2 at its global address and DDR2. Its system
// and PLL registers are modelled apart (Dm6424Registers).
inline constexpr uint32_t kDM6424L2Base = 0x10800000;
inline constexpr uint32_t kDM6424L2Size = 0x00020000;
inline constexpr uint32_t kDM6424DdrBase = 0x80000000;
inline constexpr uint32_t kDM6424DdrSize = 0x01000000;
std::vector<DspMemory::Range> DM6424MemoryMap();

}  // namespace qboard
