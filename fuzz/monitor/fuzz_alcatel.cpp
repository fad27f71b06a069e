// Random packets of both directions through the Alcatel decoder, to a call state machine. Each
// packet lies in a buffer of its own exact size, so that a read past it is caught; pieces of 64
// bytes join the packets after them. Input: for each packet a flags byte (bit 0 from the set),
// a length byte and the bytes. No crash and no read past a packet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ExecSM.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "protocols/ProtocolAlcatel.h"

namespace {

struct Process {
  Process() {
    char folder[] = "/tmp/talvik-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("TALVIK_LOG_DIR", folder, 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  }
  IniSettings settings;  // no Config.ini: logging stays off
  LogerISDNM logger;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Process process;
  ExecSM sm;
  ProtocolAlcatel decoder;
  decoder.setLabel("0x0000[00]:");
  decoder.setConnection(0, &sm, 0);
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t flags = data[at++];
    std::size_t len = at < size ? data[at++] : 0;
    if (len > size - at) len = size - at;
    std::unique_ptr<std::uint8_t[]> packet;
    if (len > 0) {
      packet = std::make_unique<std::uint8_t[]>(len);
      for (std::size_t i = 0; i < len; ++i) packet[i] = data[at + i];
    }
    at += len;
    if (flags & 1)
      decoder.onTaPacket(packet.get(), static_cast<int>(len));
    else
      decoder.onAtsPacket(packet.get(), static_cast<int>(len));
  }
  return 0;
}
