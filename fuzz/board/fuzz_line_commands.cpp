// libFuzzer target: class-0 command packets as the host's transmit block brings them to the
// firmware's voice program and, for the lines' interfaces, its line program. The input is a run of records {u8 ticks, u8 resource, u8 word
// count, words}: the ticks run first, the resource byte picks the packet's address (a line
// interface, one past the last, a voice resource, the SWITCH), the words are the payload.
// Every few records a far end acts, so that commands meet lines in every state.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qboard/line_firmware.h"
#include "qboard/line_model.h"
#include "qboard/voice_firmware.h"

namespace {

class Context final : public qboard::FirmwareContext {
 public:
  explicit Context(const qboard::BoardDesc& desc) : desc_(desc) {}
  void Send(uint8_t, uint8_t, uint32_t, std::span<const uint8_t> payload) override {
    if (payload.size() < 4 || payload.size() > qboard::kMaxBoardPacketSize) __builtin_trap();
  }
  const qboard::BoardDesc& Board() const override { return desc_; }
  uint32_t Handle() const override { return 1; }
  bool SdramTestRequested() const override { return false; }
  uint64_t TickCount() const override { return 0; }
  qboard::DspMemory& Memory() override { return memory_; }

 private:
  const qboard::BoardDesc& desc_;
  qboard::DspMemory memory_{{}};
};

qboard::BoardDesc Desc() {
  qboard::BoardDesc d;
  d.attics = {{qboard::AtticKind::FXS, 2}, {qboard::AtticKind::FXO, 1}, {qboard::AtticKind::FXOM, 1},
              {qboard::AtticKind::E1, 1}};
  return d;
}

uint32_t Resource(uint8_t pick) {
  switch (pick >> 6) {
    case 0: return qboard::kLineResourceBase | (pick & 0x3F);
    case 1: return qboard::kVoiceResourceBase | (pick & 0x3F);
    case 2: return qboard::kSwitchResource;
    default: return pick;
  }
}

void FarEnd(qboard::LineModel& line, uint8_t what) {
  qboard::CallerIdInfo id;
  id.format = qboard::CallerIdFormat(what % 3);
  id.number = "12345";
  switch (what % 8) {
    case 0: line.Ring(id); break;
    case 1: line.Answer(); break;
    case 2: line.HangUp(); break;
    case 3: line.SendDigits("1#", what & 8 ? qboard::DialMode::Pulse : qboard::DialMode::Tone); break;
    case 4: line.SetBusy(what & 8); break;
    case 5: line.ReversePolarity(); break;
    case 6: line.Cut(what & 8); break;
    default: line.Flash(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qboard::BoardDesc desc = Desc();
  Context ctx(desc);
  qboard::LineFirmware lines(desc);
  qboard::VoiceFirmware voice(desc);
  for (size_t at = 0, record = 0; size - at >= 3; ++record) {
    const uint8_t ticks = data[at], pick = data[at + 1], count = data[at + 2];
    at += 3;
    const size_t words = std::min<size_t>(count, (size - at) / 4);
    std::vector<uint8_t> payload(data + at, data + at + 4 * words);
    at += 4 * words;
    for (uint32_t t = 0; t < uint32_t(ticks) * 4; ++t) {
      lines.Tick(ctx);
      voice.Tick(ctx);
    }
    qboard::Packet p{};
    p.header.size = uint16_t(qboard::kPacketHeaderSize + payload.size());
    p.header.address = qboard::PacketAddress(Resource(pick), 1);
    p.payload = payload;
    if (!voice.TakePacket(ctx, p)) lines.TakePacket(ctx, p);
    if (record % 4 == 3) {
      if (qboard::LineModel* line = lines.Line(pick % lines.LineCount())) FarEnd(*line, count);
    }
  }
  return 0;
}
