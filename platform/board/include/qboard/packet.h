// Records the firmware model shares with the host: the packet header that frames every
// packet of a mailbox block, and the two boot records it publishes in L2.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quill/hpi_header.h"

namespace qboard {

static_assert(std::endian::native == std::endian::little, "the board records are little-endian");

struct PacketHeader {
  uint16_t size;  // packet bytes including this header
  uint8_t packetClass;
  uint8_t subClass;
  uint32_t address;   // resource address in bits 27-0, board handle in bits 31-28
  uint32_t address2;  // the same with bits 27-24 forced to 0xB
};
static_assert(sizeof(PacketHeader) == 12);
static_assert(offsetof(PacketHeader, packetClass) == 2 && offsetof(PacketHeader, address) == 4 &&
              offsetof(PacketHeader, address2) == 8);
// The board's view of the driver's THPIHdr.
static_assert(sizeof(PacketHeader) == sizeof(THPIHdr) && offsetof(PacketHeader, subClass) == offsetof(THPIHdr, bSubClass) &&
              offsetof(PacketHeader, address2) == offsetof(THPIHdr, dwAddress2));

inline constexpr uint32_t kPacketHeaderSize = sizeof(PacketHeader);
inline constexpr uint32_t kMaxPacketSize = 2047;      // a packet from the host
inline constexpr uint32_t kMaxBoardPacketSize = 1024;  // a packet from the board
inline constexpr uint32_t kMaxBoardPackets = 2047;     // packets in one block from the board

// Packet classes.
inline constexpr uint8_t kClassLine = 0;
inline constexpr uint8_t kClassE1 = 10;
inline constexpr uint8_t kClassBoard = 'C';
inline constexpr uint8_t kClassScope = 'G';
inline constexpr uint8_t kClassIsdnm = 'H';
inline constexpr uint8_t kClassIsdnStream = 'I';

constexpr uint32_t Round4(uint32_t n) { return (n + 3) & ~3u; }
constexpr uint32_t PacketAddress(uint32_t resource, uint32_t handle) {
  return (resource & 0x0FFFFFFF) | handle << 28;
}
constexpr uint32_t PacketAddress2(uint32_t address) { return (address & 0xF0FFFFFF) | 0x0B000000; }

struct Packet {
  PacketHeader header;
  std::span<const uint8_t> payload;  // header.size - 12 bytes
};

// A whole packet for the board with this handle, padded to a multiple of 4; its Size word
// counts the header and the payload.
std::vector<uint8_t> EncodePacket(uint8_t packetClass, uint8_t subClass, uint32_t resource, uint32_t handle,
                                  std::span<const uint8_t> payload);

// L2 base + 512 after the first start.
struct FileStoreInfo {
  uint32_t address;
  uint32_t size;
};
static_assert(sizeof(FileStoreInfo) == 8);

// L2 base + 512 after the second start.
struct MailboxConfig {
  uint32_t address;
  uint32_t size;
  uint32_t processorWord;  // the word the host wrote at L2 base + 520
};
static_assert(sizeof(MailboxConfig) == 12);

inline constexpr uint32_t kBootRecordOffset = 512;
inline constexpr uint32_t kProcessorWordOffset = 520;
inline constexpr uint32_t kMagicSdramFailed = 0x4D415253;  // "SRAM"
inline constexpr uint32_t kMagicUnknownBoard = 0x54445242;  // "BRDT"

}  // namespace qboard
