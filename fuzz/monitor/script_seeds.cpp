// Writes call scripts as seeds for the decoder fuzz targets: each packet as its side flag, its
// length and its bytes as the script holds them (checks included, so no frame flag is set).
// Usage: script_seeds OUT_DIR SCRIPT...; each seed is named after its script.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qboard/packet_script.h"

namespace {

std::vector<std::uint8_t> seedOf(const qboard::PacketScript& script) {
  std::vector<std::uint8_t> seed;
  for (const qboard::TimedPacket& packet : script.packets) {
    seed.push_back(packet.side == qboard::PacketSide::Ta ? 1 : 0);
    seed.push_back(static_cast<std::uint8_t>(packet.bytes.size()));
    seed.insert(seed.end(), packet.bytes.begin(), packet.bytes.end());
  }
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR SCRIPT...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    const qboard::PacketScript script = qboard::LoadPacketScript(path.string());
    if (!script.ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[i], script.error.c_str());
      return 1;
    }
    const std::vector<std::uint8_t> seed = seedOf(script);
    const std::filesystem::path name = out / (path.parent_path().filename().string() + "-" + path.stem().string());
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()),
                                                static_cast<std::streamsize>(seed.size()));
  }
  return 0;
}
