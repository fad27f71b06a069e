// The configuration receipts a board's firmware sends when it starts (formats in
// quill/board_receipts.h), and its trace and assertion packets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qboard/firmware_faults.h"
#include "qboard/packet.h"
#include "qboard/resource_map.h"

namespace qboard {

// A packet the firmware is to send: its payload in words.
struct OutPacket {
  uint8_t packetClass = kClassBoard;
  uint8_t subClass = 0;
  uint32_t resource = 0;
  std::vector<uint32_t> words;
};

// The version every simulated firmware reports: 3.2.0.1, as tools/mkimage labels its images.
inline constexpr uint32_t kFirmwareImageVersion = dwPackImageVersion(3, 2, 0, 1);

// The resource map, then one DSP configuration receipt per DSP; the fault bends them.
std::vector<OutPacket> ConfigReceipts(const ResourceMap& map, ReceiptFault fault = ReceiptFault::None);

OutPacket TracePacket(uint32_t dsp, std::string_view text);
OutPacket AssertionPacket(std::string_view text);

// Text as payload words, NUL-padded to a multiple of 4.
std::vector<uint32_t> TextWords(std::string_view text);

}  // namespace qboard
