// Decoder tests over packets in the order sent: a decoder on recording connections whose calls
// reach the seance table, packet scripts played into it, and its log lines read back; and a
// call script fed as stream records of a board line through the whole library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "DecoderHarness.h"
#include "DecoderLogReading.h"
#include "PacketScript.h"
#include "RecordingDriver.h"
#include "protocols/BaseProtocol.h"

namespace talvik_test {

// A packet and the side it comes from.
struct Sent {
  PacketSide side;
  Bytes packet;
};

template <typename Decoder>
class DecoderScriptFixture : public DecoderFixture<Decoder> {
 protected:
  static constexpr const char* label() { return DecoderFixture<Decoder>::kLabel; }

  void SetUp() override {
    DecoderFixture<Decoder>::SetUp();
    this->connection().recordSeances();
  }
  void restart() {
    this->TearDown();
    SetUp();
  }
  void send(PacketSide side, const Bytes& packet) { side == PacketSide::Ats ? this->ats(packet) : this->ta(packet); }
  void send(const Sent& sent) { send(sent.side, sent.packet); }
  void sendAll(const std::vector<Sent>& packets) {
    for (const Sent& sent : packets) send(sent);
  }
  void play(const PacketScript& script) {
    for (const TimedPacket& packet : script.packets) send(packet.side, packet.bytes);
  }
  PacketScript playFile(const char* file) {
    PacketScript script = loadPacketScript(testDataPath(file));
    EXPECT_TRUE(script.ok()) << file << ": " << script.error;
    play(script);
    return script;
  }

  // Written since the last mark: the trace lines as "direction annotation", the other lines,
  // the lines that start so, and the statistics lines.
  Events traces() const { return traceLines(this->logTexts(), label()); }
  Events notes() const { return notesBesides(this->logTexts(), label()); }
  Events linesStarting(std::string_view start) const { return talvik_test::linesStarting(this->logTexts(), start); }
  Events statistics() const { return statisticsLines(this->logTexts()); }

  const BaseProtocol* decoder() const { return this->decoder_.get(); }
  unsigned address() const { return decoderAddress(decoder()); }
  std::string statisticsLine(const char* kind, int all, const char* errors) const {
    return talvik_test::statisticsLine(decoder(), kind, all, errors);
  }
  // A whole trace line as the decoder writes it, after the time stamp.
  static std::string traceLine(std::string_view direction, std::string annotation, const Bytes& bytes) {
    if (annotation.size() < 64) annotation.resize(64, ' ');
    return std::string(label()) + " " + std::string(direction) + " " + annotation + " " +
           bytesToHex({}, bytes.data(), static_cast<int>(bytes.size()));
  }
};

// An incoming call's script as stream records of a line of board 2: through the registry, the
// router and the line's channel chain to the seance table.
struct LineCall {
  const char* script;  // under tests/data
  std::uint16_t firstLine;
  std::uint8_t channels;
  std::uint8_t protocol;
  std::uint16_t line;  // the line of the group that carries the call
  std::string inputNumber;
  std::string outputNumber = "";
  bool tracesEachPacketOnce = true;  // else trace lines and packets differ in number
};

class DecoderLineFixture : public HarnessFixture {
 protected:
  // The call gives the same seance as through the decoder alone, its packets are traced on
  // its line, and the line's events reach the board as commands.
  void expectSeanceOf(const LineCall& call) {
    PacketScript script = loadPacketScript(testDataPath(call.script));
    ASSERT_TRUE(script.ok()) << script.error;
    RecordingDriver driver;
    driver.feed(boardAddedRecord(2, 8));
    driver.feed(lineSetupRecord(2, call.firstLine, call.channels, call.protocol));
    markLog();
    for (const TimedPacket& packet : script.packets)
      driver.feed(
          linePacketRecord(2, call.line, packet.side == PacketSide::Ats ? FROM_EXCHANGE : FROM_SET, packet.bytes));
    ASSERT_EQ(seances_->count(), 1);
    const SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, SEANCE_INCOMING);
    EXPECT_EQ(seance.inputNumber, call.inputNumber);
    EXPECT_EQ(seance.outputNumber, call.outputNumber);
    char label[16];
    std::snprintf(label, sizeof label, "0x0002[%02u]:", static_cast<unsigned>(call.line));
    const Events traces = traceLines(logTexts(), label);
    if (call.tracesEachPacketOnce)
      EXPECT_EQ(traces.size(), script.packets.size());
    else
      EXPECT_FALSE(traces.empty());
    EXPECT_FALSE(driver.sent().empty());
  }
};

}  // namespace talvik_test
