// Decoder tests over packets in the order sent: a decoder on recording connections whose calls
// reach the seance table, packet scripts played into it, its trace lines read back, and event
// lists built from texts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "DecoderHarness.h"
#include "PacketScript.h"
#include "protocols/BaseProtocol.h"

namespace talvik_test {

using Events = std::vector<std::string>;

// Each character of the text as one event of the code: "OutputChar 'a'" ...
inline Events chars(const char* code, std::string_view text) {
  Events events;
  for (char c : text) events.push_back(std::string(code) + " '" + c + "'");
  return events;
}

inline Events join(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

template <typename Decoder>
class DecoderScriptFixture : public DecoderFixture<Decoder> {
 protected:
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
  // The trace lines written since the last mark, each as "direction annotation" without the
  // label, the padding and the bytes.
  Events traces() const {
    Events out;
    const std::string label = std::string(DecoderFixture<Decoder>::kLabel) + " ";
    for (const std::string& text : this->logTexts())
      if (text.rfind(label, 0) == 0) out.push_back(withoutBytes(text.substr(label.size())));
    return out;
  }
  // A whole trace line as the decoder writes it, after the time stamp.
  static std::string traceLine(std::string_view direction, std::string annotation, const Bytes& bytes) {
    if (annotation.size() < 64) annotation.resize(64, ' ');
    return std::string(DecoderFixture<Decoder>::kLabel) + " " + std::string(direction) + " " + annotation + " " +
           bytesToHex({}, bytes.data(), static_cast<int>(bytes.size()));
  }

 private:
  static bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
  static std::string withoutBytes(std::string text) {
    std::size_t end = text.size();
    while (end >= 4 && text[end - 1] == ' ' && isHex(text[end - 2]) && isHex(text[end - 3]) && text[end - 4] == ' ')
      end -= 3;
    text.erase(end);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

}  // namespace talvik_test
