// The line program of a board's firmware, driven as the firmware drives it: command packets
// from the host in, receipts out, one tick at a time. Test support only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qboard/caller_id.h"
#include "qboard/line_firmware.h"
#include "qboard/line_receipts.h"

// Collects what the program sends.
class RecordingContext final : public qboard::FirmwareContext {
 public:
  explicit RecordingContext(const qboard::BoardDesc& desc) : desc_(desc) {}

  struct Sent {
    uint8_t packetClass;
    uint32_t resource;
    std::vector<uint32_t> words;
    uint64_t tick;
  };

  void Send(uint8_t packetClass, uint8_t, uint32_t resource, std::span<const uint8_t> payload) override {
    std::vector<uint32_t> words(payload.size() / 4);
    std::memcpy(words.data(), payload.data(), words.size() * 4);
    sent.push_back({packetClass, resource, std::move(words), ticks});
  }
  const qboard::BoardDesc& Board() const override { return desc_; }
  uint32_t Handle() const override { return 1; }
  bool SdramTestRequested() const override { return false; }
  uint64_t TickCount() const override { return ticks; }
  qboard::DspMemory& Memory() override { return memory_; }

  std::vector<Sent> sent;
  uint64_t ticks = 0;

 private:
  const qboard::BoardDesc& desc_;
  qboard::DspMemory memory_{{}};
};

// One receipt as the driver reads it.
struct Receipt {
  uint32_t line;
  uint8_t type;
  uint8_t code;
  std::vector<uint32_t> data;  // the words after receipt word 0
  uint64_t tick;
  bool operator==(const Receipt& o) const { return line == o.line && type == o.type && code == o.code; }
};
inline std::ostream& operator<<(std::ostream& os, const Receipt& r) {
  return os << "{line " << r.line << " type " << int(r.type) << " code " << int(r.code) << " @" << r.tick << "}";
}
inline Receipt State(uint32_t line, uint8_t code) { return {line, qboard::receipt::kLineState, code, {}, 0}; }
inline Receipt Of(uint32_t line, uint8_t type, uint8_t code) { return {line, type, code, {}, 0}; }

struct LineRig {
  // FXS lines 0 and 1, FXO lines 2 and 3, an FXOM line 4, then the 30 time slots of an E1 trunk.
  static qboard::BoardDesc Desc() {
    qboard::BoardDesc d;
    d.model = qboard::BoardModel::QuillMX;
    d.attics = {{qboard::AtticKind::FXS, 2}, {qboard::AtticKind::FXO, 2}, {qboard::AtticKind::FXOM, 1},
                {qboard::AtticKind::E1, 1}};
    return d;
  }
  static constexpr uint32_t kFxs = 0, kFxs2 = 1, kFxo = 2, kFxo2 = 3, kFxom = 4, kE1 = 5;

  explicit LineRig(qboard::BoardDesc d = Desc()) : desc(std::move(d)), ctx(desc), lines(desc) {}

  // One command packet, addressed to the interface of `to` (the command's own line by default).
  void Command(std::vector<uint32_t> words, std::optional<uint32_t> to = std::nullopt) {
    const uint32_t line = to ? *to : (words[0] >> 24 == 0xC8 || words[0] >> 24 == 0xC9) ? words.at(1) : words[0] & 0xFFFF;
    CommandTo(qboard::kLineResourceBase | line, words);
  }
  void CommandTo(uint32_t resource, const std::vector<uint32_t>& words) {
    qboard::Packet p{};
    p.header.size = uint16_t(12 + words.size() * 4);
    p.header.packetClass = qboard::kClassLine;
    p.header.address = qboard::PacketAddress(resource, 1);
    p.payload = std::span(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
    lines.TakePacket(ctx, p);
  }
  static uint32_t Word(uint8_t op, uint8_t param, uint32_t line) { return uint32_t(op) << 24 | uint32_t(param) << 16 | line; }
  void One(uint8_t op, uint8_t param, uint32_t line) { Command({Word(op, param, line)}); }

  void Hook(uint32_t line, bool off) { One(qboard::opcode::kHook, off, line); }
  void Dial(uint32_t line, bool pulse, const std::vector<uint8_t>& codes) {
    std::vector<uint32_t> w{uint32_t(pulse ? 0xC8 : 0xC9) << 24 | uint32_t(codes.size() + 1), line};
    w.insert(w.end(), codes.begin(), codes.end());
    Command(w);
  }
  // Tone codes of a keypad string ('W' the pause).
  void ToneDial(uint32_t line, std::string_view keys) {
    std::vector<uint8_t> codes;
    for (char c : keys) codes.push_back(c == 'W' ? 15 : uint8_t(qboard::kDtmfKeys.find(c)));
    Dial(line, false, codes);
  }
  void PulseDial(uint32_t line, std::string_view digits) {
    std::vector<uint8_t> codes;
    for (char c : digits) codes.push_back(c == 'W' ? 15 : c == '0' ? 10 : uint8_t(c - '0'));
    Dial(line, true, codes);
  }
  void CallerIdBlock(uint32_t line, const std::vector<uint8_t>& message) {
    std::vector<uint32_t> w{Word(qboard::opcode::kCallerIdBlock, uint8_t(message.size()), line)};
    const auto packed = qboard::PackBytes(message);
    w.insert(w.end(), packed.begin(), packed.end());
    Command(w);
  }

  void Ticks(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      ++ctx.ticks;
      lines.Tick(ctx);
    }
  }
  void Ms(uint32_t ms) { Ticks(ms / 10); }

  // The receipts sent since the last call.
  std::vector<Receipt> Take() {
    std::vector<Receipt> out;
    for (const auto& s : ctx.sent) {
      EXPECT_EQ(s.packetClass, qboard::kClassLine);
      EXPECT_FALSE(s.words.empty());
      const uint32_t w = s.words[0];
      const Receipt r{w & 0xFFFF, uint8_t(w >> 16), uint8_t(w >> 24), {s.words.begin() + 1, s.words.end()}, s.tick};
      EXPECT_EQ(s.resource, qboard::kLineResourceBase | r.line) << "receipts go to the line's interface";
      out.push_back(r);
    }
    ctx.sent.clear();
    return out;
  }
  // Runs up to `ms` until a receipt equal to `want` comes; the receipts up to it.
  std::vector<Receipt> Until(const Receipt& want, uint32_t ms) {
    std::vector<Receipt> seen;
    for (uint32_t t = 0; t < ms / 10; ++t) {
      Ticks(1);
      for (auto& r : Take()) {
        seen.push_back(r);
        if (r == want) return seen;
      }
    }
    ADD_FAILURE() << "no " << want << " within " << ms << " ms";
    return seen;
  }

  qboard::LineModel& Model(uint32_t line) { return *lines.Line(line); }
  qboard::LineView View(uint32_t line) { return lines.Line(line)->View(); }

  qboard::BoardDesc desc;
  RecordingContext ctx;
  qboard::LineFirmware lines;
};
