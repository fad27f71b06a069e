// The firmware's voice program: the board's voice resources and the lines' interface (ICOS)
// resources as the host's SWITCH commands allocate and attach them, and the voice commands
// each resource obeys. A resource records while its record mode is a codec, sending one
// voice receipt per block of the codec (codecs 1-5 every 2 ticks, 6 every tick, 7 and 8
// every 3 ticks), and keeps what the play commands bring.
//
// Commands (class 0). To the SWITCH:
//   {0xCF810004, resource, DSP << 16 | slot, coder << 8 | decoder, 0}  allocate a voice resource
//   {0xCF010001, resource}                                             free it
//   {0xCF800004, line, DSP << 16 | slot, 0, property mask}             attach a line's ICOS resource
//   {0xCF000001, line}                                                 detach it
//   {0xCA000003, 0, source, destination}                               switch (counted, not modelled)
// To a voice resource (bits 15-0 of word 0 the resource):
//   0xB1 record mode, 0xC6 play mode, 0xC7 play volume (parameter in bits 23-16);
//   0xC2 play data {0xC2 << 24 | resource, codec << 16 | sequence, data bytes, data words}.
// Receipts (class 0, addressed to the resource): a voice block
//   {codec << 24 | 0x02 << 16 | resource, block number, data bytes (RecordedBlock)}.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qboard/firmware.h"
#include "qboard/resource_map.h"

namespace qboard {

inline constexpr uint8_t kVoiceReceiptType = 0x02;
inline constexpr size_t kPlayedBytesKept = 256 * 1024;

// Data bytes of one block of the codec as the board sends it (GSM: seventeen 16-bit words)
// and as it takes it (GSM: 33 bytes); 0 for a number that is no codec.
uint32_t RecordBlockBytes(uint32_t codec);
uint32_t PlayBlockBytes(uint32_t codec);
// Ticks one block of the codec lasts.
uint32_t BlockTicks(uint32_t codec);
// The data of block n of a recording: byte k is (n * 7 + k) mod 256 (GSM: the 17 words'
// bytes, the last word's high byte 0).
std::vector<uint8_t> RecordedBlock(uint32_t codec, uint32_t n);

struct VoiceResourceState {
  bool allocated = false;
  uint32_t dsp = 0, slot = 0, coder = 0, decoder = 0;
  uint32_t recordMode = 0, playMode = 0, volume = 0;
  uint32_t recordTicks = 0;       // ticks into the current record block
  uint64_t blocksRecorded = 0;    // voice receipts sent since the record mode was set
  uint64_t blocksPlayed = 0;      // play commands taken
  uint32_t lastSequence = 0;
  uint64_t sequenceGaps = 0;      // play commands whose sequence did not follow the last
  uint32_t lastPlayCodec = 0;
  std::vector<uint8_t> played;    // the play commands' data bytes in order (the last 256 KB)
};

struct IcosResourceState {
  uint32_t dsp = 0, slot = 0, mask = 0;
};

struct VoiceFirmwareStats {
  uint64_t allocations = 0, frees = 0, attaches = 0, detaches = 0, switchCommands = 0;
  uint64_t badCommands = 0;  // too short, or for a resource the board has not
};

class VoiceFirmware {
 public:
  explicit VoiceFirmware(const BoardDesc& desc) { Restart(desc); }
  explicit VoiceFirmware(FirmwareContext& ctx) : VoiceFirmware(ctx.Board()) {}

  void Restart(const BoardDesc& desc);
  // A class-0 packet; false when it is for neither the SWITCH nor a voice resource.
  bool TakePacket(FirmwareContext& ctx, const Packet& packet);
  void Tick(FirmwareContext& ctx);

  // Null for a resource the board has not.
  const VoiceResourceState* Resource(uint32_t index) const;
  // The ICOS resource attached to the real line; nullopt when none is.
  std::optional<IcosResourceState> Icos(uint32_t line) const;
  const VoiceFirmwareStats& Stats() const { return stats_; }

 private:
  void SwitchCommand(std::span<const uint32_t> words);
  void VoiceCommand(uint32_t index, std::span<const uint32_t> words);

  ResourceMap map_;
  std::vector<VoiceResourceState> resources_;
  std::vector<std::optional<IcosResourceState>> icos_;
  VoiceFirmwareStats stats_;
};

// Installs the voice program on a firmware model whose line program is installed: class-0
// packets for the SWITCH and the voice resources come here, the others go to the lines.
void InstallVoiceFirmware(Firmware& fw);

}  // namespace qboard
