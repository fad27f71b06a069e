// Decoder tests over packets in the order sent: a decoder on recording connections whose calls
// reach the seance table, packet scripts played into it, and its log lines read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "DecoderHarness.h"
#include "DecoderLogReading.h"
#include "PacketScript.h"
#include "protocols/BaseProtocol.h"

namespace talvik_test {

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

}  // namespace talvik_test
