/*
 * Serialises a CoffSpec in two passes over its sections: the first writes headers with file
 * offsets worked out in advance, the second appends the raw data. Both passes must skip and pad
 * alike, or the offsets in the headers would miss the data.
 */
#include "qmkimage/coff.h"

#include <algorithm>
#include <cstring>

namespace qmkimage {

namespace {
// Rounds up to a multiple of 4: 338 becomes 340, and 340 stays.
uint32_t Round4(size_t n) { return uint32_t((n + 3) & ~size_t(3)); }

template <class T>
void Put(std::vector<uint8_t>& out, const T& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  out.insert(out.end(), p, p + sizeof record);
}

uint32_t SizeOf(const CoffSection& s) { return s.data.empty() ? s.size : uint32_t(s.data.size()); }
}  // namespace

std::vector<uint8_t> WriteCoff(const CoffSpec& spec) {
  CoffFileHeader file{};
  file.versionId = kCoffVersion2;
  file.sectionCount = uint16_t(spec.sections.size());
  file.optionalHeaderSize = spec.optionalHeader ? sizeof(CoffOptionalHeader) : 0;
  file.flags = kCoffFlagRelocsStripped | kCoffFlagExecutable | kCoffFlagLittleEndian;
  file.targetId = kCoffTargetC6000;

  CoffOptionalHeader optional{};
  optional.magic = kCoffOptionalMagic;
  optional.entryPoint = spec.entryPoint;
  for (const CoffSection& s : spec.sections) {
    // Bss is tested first, so a section flagged both no-load and bss counts as bss.
    if (s.flags & kSectionBss) {
      optional.bssSize += SizeOf(s);
    } else if (s.flags & kSectionText) {
      optional.textSize += SizeOf(s);
      if (!optional.textStart) optional.textStart = s.loadAddress;
    } else {
      optional.dataSize += SizeOf(s);
      if (!optional.dataStart) optional.dataStart = s.loadAddress;
    }
  }

  std::vector<uint8_t> out;
  Put(out, file);
  if (spec.optionalHeader) Put(out, optional);
  // Six sections with the optional header give 22 + 28 + 288 = 338, so data starts at 340. A first
  // section of 512 bytes puts the next one at 852.
  uint32_t raw = Round4(out.size() + spec.sections.size() * sizeof(CoffSectionHeader));
  for (const CoffSection& s : spec.sections) {
    CoffSectionHeader h{};
    // COFF section names fill their 8 bytes without a terminating NUL.
    std::memcpy(h.name, s.name.data(), std::min(s.name.size(), sizeof h.name));
    h.runAddress = s.loadAddress;
    h.loadAddress = s.loadAddress;
    h.size = SizeOf(s);
    h.rawData = s.data.empty() ? 0 : raw;
    h.flags = s.flags;
    Put(out, h);
    raw += Round4(s.data.size());
  }
  for (const CoffSection& s : spec.sections) {
    if (s.data.empty()) continue;
    // Pads before each section, so nothing follows the last one.
    out.resize(Round4(out.size()), 0);
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

}  // namespace qmkimage
