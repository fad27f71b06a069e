/*
 * Builds a packet from a header, the payload and zero padding.
 */
#include "qboard/packet.h"

#include <cstring>

namespace qboard {

std::vector<uint8_t> EncodePacket(uint8_t packetClass, uint8_t subClass, uint32_t resource, uint32_t handle,
                                  std::span<const uint8_t> payload) {
  // The header stores this unpadded size in 16 bits, so header and payload together must not
  // exceed 65535 bytes; padding affects only the buffer.
  const uint32_t size = kPacketHeaderSize + uint32_t(payload.size());
  PacketHeader header{uint16_t(size), packetClass, subClass, PacketAddress(resource, handle), 0};
  header.address2 = PacketAddress2(header.address);
  std::vector<uint8_t> packet(Round4(size), 0);
  std::memcpy(packet.data(), &header, sizeof header);
  if (!payload.empty()) std::memcpy(packet.data() + sizeof header, payload.data(), payload.size());
  return packet;
}

}  // namespace qboard
