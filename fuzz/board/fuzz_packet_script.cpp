// Any text as a packet script: what is read keeps to the format's limits, and an error names a
// line of the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qboard/packet_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qboard::PacketScript script = qboard::ParsePacketScript(text);
  std::uint32_t earliest = 0;
  for (const qboard::TimedPacket& p : script.packets) {
    if (p.bytes.empty() || p.bytes.size() > qboard::kMaxScriptPacket || p.timeMs < earliest) std::abort();
    earliest = p.timeMs;
  }
  if (!script.ok() && script.error.rfind("line ", 0) != 0) std::abort();
  return 0;
}
