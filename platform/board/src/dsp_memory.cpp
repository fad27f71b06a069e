/*
 * Simulates DSP memory as a sparse set of pages, limited to the address ranges a board type maps.
 * Word accesses go through the block Read and Write, which copy up to a page at a time and
 * otherwise fall back to single bytes. A page is created by the first mapped write to it.
 */
#include "qboard/dsp_memory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qboard {

DspMemory::DspMemory(std::vector<Range> ranges) : ranges_(std::move(ranges)) {}

bool DspMemory::Mapped(uint32_t address) const {
  for (const Range& r : ranges_) {
    // Unsigned subtraction checks both bounds at once. With base 0x1000 and size 0x100, 0x10FF
    // gives 0xFF and passes, while 0x0FFF wraps to 0xFFFFFFFF and fails.
    if (address - r.base < r.size) return true;
  }
  return false;
}

DspMemory::Page* DspMemory::FindPage(uint32_t address) const {
  auto it = pages_.find(address >> kPageBits);
  return it == pages_.end() ? nullptr : it->second.get();
}

DspMemory::Page& DspMemory::TouchPage(uint32_t address) {
  auto& slot = pages_[address >> kPageBits];
  // A new page starts zeroed, so its unwritten bytes read the same as a page that does not exist.
  if (!slot) slot = std::make_unique<Page>(Page{});
  return *slot;
}

uint8_t DspMemory::ReadByte(uint32_t address) const {
  if (!Mapped(address)) {
    ++unmapped_;
    return 0;
  }
  const Page* page = FindPage(address);
  return page ? (*page)[address & (kPageSize - 1)] : 0;
}

void DspMemory::WriteByte(uint32_t address, uint8_t value) {
  if (!Mapped(address)) {
    ++unmapped_;
    return;
  }
  TouchPage(address)[address & (kPageSize - 1)] = value;
}

uint32_t DspMemory::Read32(uint32_t address) const {
  std::array<uint8_t, 4> b{};
  Read(address, b);
  // Lowest address holds the lowest byte, as in Write32: 0x11223344 is stored as 44 33 22 11.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void DspMemory::Write32(uint32_t address, uint32_t value) {
  const std::array<uint8_t, 4> b{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                 uint8_t(value >> 24)};
  Write(address, b);
}

void DspMemory::Read(uint32_t address, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const uint32_t a = address + uint32_t(done);
    const uint32_t inPage = a & (kPageSize - 1);
    // A piece stops at the page end, because neighbouring pages are separate allocations.
    const size_t piece = std::min<size_t>(kPageSize - inPage, out.size() - done);
    const Page* page = FindPage(a);
    if (page && Mapped(a) && Mapped(a + uint32_t(piece) - 1)) {
      std::memcpy(out.data() + done, page->data() + inPage, piece);
    } else {
      // ReadByte supplies the zeros for a missing page and counts each unmapped byte.
      for (size_t i = 0; i < piece; ++i) out[done + i] = ReadByte(a + uint32_t(i));
    }
    done += piece;
  }
}

void DspMemory::Write(uint32_t address, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const uint32_t a = address + uint32_t(done);
    const uint32_t inPage = a & (kPageSize - 1);
    const size_t piece = std::min<size_t>(kPageSize - inPage, data.size() - done);
    if (Mapped(a) && Mapped(a + uint32_t(piece) - 1)) {
      std::memcpy(TouchPage(a).data() + inPage, data.data() + done, piece);
    } else {
      for (size_t i = 0; i < piece; ++i) WriteByte(a + uint32_t(i), data[done + i]);
    }
    done += piece;
  }
}

void DspMemory::Fill32(uint32_t address, uint32_t value, uint32_t bytes) {
  // Only whole words are written: 10 bytes give two words and leave the last two bytes alone.
  for (uint32_t i = 0; i + 4 <= bytes; i += 4) Write32(address + i, value);
}

// The unmapped count is kept.
void DspMemory::Clear() { pages_.clear(); }

std::vector<DspMemory::Range> C6713MemoryMap() {
  return {{kC6713L2Base, kC6713L2Size},
          {kC6713SdramBase, kC6713SdramSize},
          {kC6713BoardRegBase, kC6713BoardRegSize}};
}

std::vector<DspMemory::Range> C6412MemoryMap() {
  return {{kC6412L2Base, kC6412L2Size}, {kC6412SdramBase, kC6412SdramSize}};
}

std::vector<DspMemory::Range> DM6424MemoryMap() {
  return {{kDM6424L2Base, kDM6424L2Size}, {kDM6424DdrBase, kDM6424DdrSize}};
}

}  // namespace qboard
