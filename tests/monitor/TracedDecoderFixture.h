// Decoder tests that read back what a decoder wrote: its trace lines without label, padding and
// bytes, its statistics lines, and events as text; scripts played through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "DecoderHarness.h"
#include "PacketScript.h"
#include "protocols/BaseProtocol.h"

namespace talvik_test {

using Events = std::vector<std::string>;

// Each character of the text as one event of the code: "InputChar 'x'".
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
class TracedDecoderFixture : public DecoderFixture<Decoder> {
 protected:
  void SetUp() override {
    DecoderFixture<Decoder>::SetUp();
    this->connection().recordSeances();
  }
  void send(PacketSide side, const Bytes& packet) { side == PacketSide::Ats ? this->ats(packet) : this->ta(packet); }
  void play(const PacketScript& script) {
    for (const TimedPacket& packet : script.packets) send(packet.side, packet.bytes);
  }
  void restart() {
    this->TearDown();
    SetUp();
  }
  // The statistics lines written since the last mark.
  Events statistics() const {
    Events lines;
    for (const std::string& text : this->logTexts())
      if (text.rfind("-*- ", 0) == 0) lines.push_back(text);
    return lines;
  }
  std::string statisticsLine(const char* kind, int all, const char* errors) const {
    auto address = static_cast<unsigned>(
        reinterpret_cast<std::uintptr_t>(static_cast<const BaseProtocol*>(this->decoder_.get())) & 0xFFFFFFFFu);
    char line[128];
    std::snprintf(line, sizeof line, "-*- %s (0x%08x) : (ALL=%08d, ERR={%s})", kind, address, all, errors);
    return line;
  }
  // The trace lines since the last mark as "direction annotation".
  Events traces() const {
    Events out;
    const std::string label = std::string(DecoderFixture<Decoder>::kLabel) + " ";
    for (const std::string& text : this->logTexts())
      if (text.rfind(label, 0) == 0) out.push_back(withoutBytes(text.substr(label.size())));
    return out;
  }
  // The main-log lines since the last mark that are not trace lines.
  Events notes() const {
    Events out;
    const std::string label = std::string(DecoderFixture<Decoder>::kLabel) + " ";
    for (const std::string& text : this->logTexts())
      if (text.rfind(label, 0) != 0) out.push_back(text);
    return out;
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
