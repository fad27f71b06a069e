// Random packets of both directions through the Ericsson decoder, to a call state machine.
// Each packet lies in a buffer of its own exact size, so that a read past it is caught; a
// header bit asks for a valid frame (the length in byte 0 and a checksum at the end) so that
// most packets get past the frame checks and are decoded. Input: for each packet a flags byte
// (bit 0 from the set, bit 1 make the frame valid), a length byte and the bytes. No crash, no
// read past a packet, and the guard words stay intact.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Assertion.h"
#include "ExecSM.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "protocols/ProtocolEricsson.h"

namespace {

void guardWordsDamaged(const char*, int, const std::string&) { std::abort(); }

struct Process {
  Process() {
    char folder[] = "/tmp/talvik-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("TALVIK_LOG_DIR", folder, 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    setAssertionHook(guardWordsDamaged);
  }
  IniSettings settings;  // no Config.ini: logging stays off
  LogerISDNM logger;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Process process;
  ExecSM sm;
  ProtocolEricsson decoder;
  decoder.setLabel("0x0000[00]:");
  decoder.setConnection(0, &sm, 0);
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t header = data[at++];
    std::size_t len = at < size ? data[at++] : 0;
    bool valid = (header & 2) != 0;
    if (len > size - at) len = size - at;
    std::size_t total = len + (valid ? 1 : 0);
    auto packet = std::make_unique<std::uint8_t[]>(total == 0 ? 1 : total);
    for (std::size_t i = 0; i < len; ++i) packet[i] = data[at + i];
    at += len;
    if (valid) {
      packet[0] = static_cast<std::uint8_t>(total);
      std::uint8_t sum = 0;
      for (std::size_t i = 0; i < len; ++i) sum = static_cast<std::uint8_t>(sum + packet[i]);
      packet[len] = static_cast<std::uint8_t>(sum - 1);
    }
    if (total == 0) packet.reset();  // an empty packet comes without bytes
    if (header & 1)
      decoder.onTaPacket(packet.get(), static_cast<int>(total));
    else
      decoder.onAtsPacket(packet.get(), static_cast<int>(total));
  }
  return 0;
}
