/*
 * Builds the bytes of a deliberately broken or fatal packet stream for a chosen fault, together
 * with the number of packets in it. False sizes are made by encoding a proper packet and
 * overwriting its size, while the assertion and halt cases are ordinary packets whose content
 * reports the failure.
 */
#include "qboard/stream_faults.h"

#include <cstring>

#include "qboard/config_receipts.h"
#include "qboard/packet.h"

namespace qboard {

namespace {

constexpr uint32_t kOversize = 1030;
constexpr uint32_t kBeyondBy = 64;
constexpr uint16_t kShortSize = 8;

std::vector<uint8_t> Encode(const OutPacket& p, uint32_t handle) {
  return EncodePacket(p.packetClass, p.subClass, p.resource, handle,
                      std::span(reinterpret_cast<const uint8_t*>(p.words.data()), p.words.size() * 4));
}

// A one-word packet whose Size word says something else.
std::vector<uint8_t> WithSize(uint16_t size, uint32_t handle) {
  std::vector<uint8_t> bytes = Encode({kClassBoard, 0, 0, {0x5A5A5A5A}}, handle);
  // Size is the first header field, so overwriting two bytes changes the claim and leaves the data
  // at its true length.
  std::memcpy(bytes.data(), &size, sizeof size);
  return bytes;
}

}  // namespace

FaultBytes StreamFaultBytes(StreamFault fault, uint32_t handle) {
  switch (fault) {
    case StreamFault::None: return {};
    case StreamFault::ZeroSize: return {WithSize(0, handle), 1};
    case StreamFault::ShortSize: return {WithSize(kShortSize, handle), 1};
    // Claims 64 bytes more than the header and the single payload word that are really there.
    case StreamFault::BeyondData: return {WithSize(uint16_t(kPacketHeaderSize + 4 + kBeyondBy), handle), 1};
    case StreamFault::Oversize: {
      const std::vector<uint8_t> payload(kOversize - kPacketHeaderSize, 0xA5);
      return {EncodePacket(kClassBoard, 0, 0, handle, payload), 1};
    }
    case StreamFault::TooManyPackets: {
      FaultBytes f;
      const std::vector<uint8_t> one = EncodePacket(kClassBoard, 0, 0, handle, {});
      // The <= runs one past the limit, so packets ends at HPI_MAX_BOARD_PACKETS + 1, matching the
      // copies appended.
      for (f.packets = 0; f.packets <= HPI_MAX_BOARD_PACKETS; ++f.packets) f.bytes.insert(f.bytes.end(), one.begin(), one.end());
      return f;
    }
    case StreamFault::Assertion: return {Encode(AssertionPacket("ASSERT: simulated firmware assertion"), handle), 1};
    case StreamFault::Halt: return {Encode({kClassBoard, HPI_SUBCLASS_BOARD_HALTED, 0, TextWords("HALT")}, handle), 1};
  }
  return {};
}

}  // namespace qboard
