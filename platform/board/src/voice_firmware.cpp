/*
 * Models voice resources that must be allocated before they accept record, volume or play
 * commands. TakePacket routes by address: SwitchCommand handles allocation and attachment,
 * VoiceCommand acts on one allocated resource, and Tick sends recorded blocks at the pace of the
 * chosen codec. Restart sizes resources_ and icos_ from the resource map, and incoming indexes are
 * checked against those sizes.
 */
#include "qboard/voice_firmware.h"

#include <cstring>

#include "qboard/line_firmware.h"

namespace qboard {

namespace {

constexpr uint32_t kAllocate = 0xCF81;
constexpr uint32_t kFree = 0xCF01;
constexpr uint32_t kAttach = 0xCF80;
constexpr uint32_t kDetach = 0xCF00;
constexpr uint8_t kSwitch = 0xCA;
constexpr uint8_t kRecordMode = 0xB1;
constexpr uint8_t kPlayMode = 0xC6;
constexpr uint8_t kVolume = 0xC7;
constexpr uint8_t kPlayData = 0xC2;
constexpr uint32_t kGsmWords = 17;
constexpr uint32_t kLastCodec = 8;

bool IsGsm(uint32_t codec) { return codec == 1 || codec == 5; }

std::vector<uint32_t> Words(const Packet& packet) {
  std::vector<uint32_t> words(packet.payload.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), packet.payload.data(), words.size() * 4);
  return words;
}

}  // namespace

uint32_t RecordBlockBytes(uint32_t codec) {
  // Indexed by codec; entry 0 and codes above 8 give 0, meaning no block.
  static constexpr uint32_t kBytes[kLastCodec + 1] = {0, 34, 160, 160, 320, 34, 10, 24, 20};
  return codec <= kLastCodec ? kBytes[codec] : 0;
}

// GSM blocks are 33 bytes when played but are recorded in 34, as seventeen 16-bit words.
uint32_t PlayBlockBytes(uint32_t codec) { return IsGsm(codec) ? 33 : RecordBlockBytes(codec); }

uint32_t BlockTicks(uint32_t codec) {
  // Gives the ticks per recorded block; 0 marks a mode that records nothing, which Tick relies on.
  if (codec >= 1 && codec <= 5) return 2;
  if (codec == 6) return 1;
  return codec == 7 || codec == 8 ? 3 : 0;
}

std::vector<uint8_t> RecordedBlock(uint32_t codec, uint32_t n) {
  std::vector<uint8_t> data(RecordBlockBytes(codec));
  // The pattern depends only on block number and offset, so neighbouring blocks can be told apart:
  // block 2 begins 14, 15, 16.
  for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(n * 7 + k);
  if (IsGsm(codec)) data[2 * kGsmWords - 1] = 0;  // the seventeenth word carries one nibble
  return data;
}

void VoiceFirmware::Restart(const BoardDesc& desc) {
  map_ = BuildResourceMap(desc);
  // Drops every allocation and, with the next line, every attachment, while stats_ carries on
  // counting.
  resources_.assign(map_.voices.size(), {});
  icos_.assign(map_.lines.size(), std::nullopt);
}

const VoiceResourceState* VoiceFirmware::Resource(uint32_t index) const {
  return index < resources_.size() ? &resources_[index] : nullptr;
}

std::optional<IcosResourceState> VoiceFirmware::Icos(uint32_t line) const {
  return line < icos_.size() ? icos_[line] : std::nullopt;
}

bool VoiceFirmware::TakePacket(FirmwareContext&, const Packet& packet) {
  const uint32_t resource = packet.header.address & 0x0FFFFFFF;
  const std::vector<uint32_t> words = Words(packet);
  if (resource == kSwitchResource) {
    SwitchCommand(words);
    return true;
  }
  // The lower bound is tested first to keep the unsigned subtraction from wrapping.
  if (resource < kVoiceResourceBase || resource - kVoiceResourceBase >= resources_.size()) return false;
  VoiceCommand(resource - kVoiceResourceBase, words);
  return true;
}

void VoiceFirmware::SwitchCommand(std::span<const uint32_t> words) {
  if (words.empty()) {
    ++stats_.badCommands;
    return;
  }
  const uint32_t high = words[0] >> 16;
  if (uint8_t(words[0] >> 24) == kSwitch) {
    ++stats_.switchCommands;
    return;
  }
  // Allocate and attach read beyond word 1 and need five words; free and detach use only the index
  // in word 1. The length test below is what makes the later reads valid.
  const size_t needed = high == kAllocate || high == kAttach ? 5 : 2;
  const bool voice = high == kAllocate || high == kFree;
  const size_t limit = voice ? resources_.size() : icos_.size();
  if ((high != kAllocate && high != kFree && high != kAttach && high != kDetach) || words.size() < needed ||
      words[1] >= limit) {
    ++stats_.badCommands;
    return;
  }
  // Word 2 packs both values: 0x00010003 is DSP 1, slot 3.
  const uint32_t dsp = needed == 5 ? words[2] >> 16 : 0, slot = needed == 5 ? words[2] & 0xFFFF : 0;
  switch (high) {
    case kAllocate: {
      VoiceResourceState& r = resources_[words[1]];
      // A new allocation starts from blank state, whereas free leaves counters and played data
      // readable until then.
      r = VoiceResourceState{};
      r.allocated = true;
      r.dsp = dsp;
      r.slot = slot;
      r.coder = (words[3] >> 8) & 0xFF;
      r.decoder = words[3] & 0xFF;
      ++stats_.allocations;
      break;
    }
    case kFree:
      resources_[words[1]].allocated = false;
      resources_[words[1]].recordMode = 0;
      resources_[words[1]].playMode = 0;
      ++stats_.frees;
      break;
    case kAttach:
      icos_[words[1]] = IcosResourceState{dsp, slot, words[4]};
      ++stats_.attaches;
      break;
    default:
      icos_[words[1]].reset();
      ++stats_.detaches;
      break;
  }
}

void VoiceFirmware::VoiceCommand(uint32_t index, std::span<const uint32_t> words) {
  VoiceResourceState& r = resources_[index];
  if (words.empty() || !r.allocated) {
    ++stats_.badCommands;
    return;
  }
  const uint8_t op = uint8_t(words[0] >> 24);
  const uint32_t param = (words[0] >> 16) & 0xFF;
  switch (op) {
    case kRecordMode:
      r.recordMode = param;
      // Even when the mode is unchanged, recording starts over: a full interval passes before the
      // next block, which is numbered 0.
      r.recordTicks = 0;
      r.blocksRecorded = 0;
      break;
    case kPlayMode:
      r.playMode = param;
      break;
    case kVolume:
      r.volume = param;
      break;
    case kPlayData: {
      const uint32_t bytes = words.size() >= 3 ? words[2] : 0;
      if (words.size() < 3 || (bytes + 3) / 4 > words.size() - 3) {
        ++stats_.badCommands;
        return;
      }
      const uint32_t sequence = words[1] & 0xFFFF;
      // Sequence numbers count modulo 65535, so 65534 is followed by 0. The first block after an
      // allocation may carry any number.
      if (r.blocksPlayed != 0 && sequence != (r.lastSequence + 1) % 65535) ++r.sequenceGaps;
      r.lastSequence = sequence;
      r.lastPlayCodec = words[1] >> 16;
      ++r.blocksPlayed;
      const uint8_t* data = reinterpret_cast<const uint8_t*>(words.data() + 3);
      r.played.insert(r.played.end(), data, data + bytes);
      // Trims from the front, so the newest kPlayedBytesKept bytes remain.
      if (r.played.size() > kPlayedBytesKept) r.played.erase(r.played.begin(), r.played.end() - kPlayedBytesKept);
      break;
    }
    default:
      break;  // detector and path settings: nothing to model
  }
}

void VoiceFirmware::Tick(FirmwareContext& ctx) {
  for (uint32_t i = 0; i < resources_.size(); ++i) {
    VoiceResourceState& r = resources_[i];
    const uint32_t ticks = BlockTicks(r.recordMode);
    // The order of these tests matters: the tick count rises only for an allocated resource in a
    // recording mode. Codec 7 takes 3 ticks, so it sends on every third one.
    if (!r.allocated || ticks == 0 || ++r.recordTicks < ticks) continue;
    r.recordTicks = 0;
    const std::vector<uint8_t> data = RecordedBlock(r.recordMode, uint32_t(r.blocksRecorded));
    // Two header words, then the data rounded up to whole words: 34 GSM bytes take 9 words, and
    // the zero fill pads the last two bytes.
    std::vector<uint32_t> words(2 + (data.size() + 3) / 4, 0);
    // Codec in the top byte, receipt type in the next, resource index in the low half.
    words[0] = r.recordMode << 24 | uint32_t(kVoiceReceiptType) << 16 | i;
    words[1] = uint32_t(r.blocksRecorded);
    std::memcpy(words.data() + 2, data.data(), data.size());
    ctx.SendWords(kClassLine, 0, map_.voices[i], words);
    ++r.blocksRecorded;
  }
}

void InstallVoiceFirmware(Firmware& fw) {
  fw.OnStart([&fw](FirmwareContext& ctx) { fw.Model<VoiceFirmware>().Restart(ctx.Board()); });
  fw.OnPacket(kClassLine, [&fw](FirmwareContext& ctx, const Packet& p) {
    // The voice model must be asked first, as it alone knows which addresses fall within its
    // resources; the rest go to the line model.
    if (!fw.Model<VoiceFirmware>().TakePacket(ctx, p)) fw.Model<LineFirmware>().TakePacket(ctx, p);
  });
  fw.OnTick([&fw](FirmwareContext& ctx) { fw.Model<VoiceFirmware>().Tick(ctx); });
}

}  // namespace qboard
