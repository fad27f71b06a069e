// Random packets of both directions through the LG decoder, to a call state machine. Each
// packet lies in a buffer of its own exact size, so that a read past it is caught; a header
// bit asks for a valid parity so that most packets get past the check and are decoded. Input:
// for each packet a flags byte (bit 0 from the set, bit 1 set the parity bits), a length byte
// and the bytes. No crash and no read past a packet.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ExecSM.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "protocols/ProtocolLG.h"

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

// Bits 6 and 7 of the last byte: (one-bits of the other bytes + 2) mod 4, bit 6 the high one.
void setParity(std::uint8_t* packet, std::size_t len) {
  unsigned ones = 0;
  for (std::size_t i = 0; i + 1 < len; ++i) ones += static_cast<unsigned>(std::popcount(packet[i]));
  unsigned v = (ones + 2) % 4;
  std::uint8_t& last = packet[len - 1];
  last = static_cast<std::uint8_t>((last & 0x3F) | ((v >> 1) << 6) | ((v & 1) << 7));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Process process;
  ExecSM sm;
  ProtocolLG decoder;
  decoder.setLabel("0x0000[00]:");
  decoder.setConnection(0, &sm, 0);
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t header = data[at++];
    std::size_t len = at < size ? data[at++] : 0;
    if (len > size - at) len = size - at;
    auto packet = std::make_unique<std::uint8_t[]>(len == 0 ? 1 : len);
    for (std::size_t i = 0; i < len; ++i) packet[i] = data[at + i];
    at += len;
    if ((header & 2) != 0 && len > 0) setParity(packet.get(), len);
    if (len == 0) packet.reset();  // an empty packet comes without bytes
    if (header & 1)
      decoder.onTaPacket(packet.get(), static_cast<int>(len));
    else
      decoder.onAtsPacket(packet.get(), static_cast<int>(len));
  }
  return 0;
}
