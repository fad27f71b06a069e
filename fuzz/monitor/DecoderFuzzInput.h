// Random packets of both directions through one decoder, to call state machines on every
// channel it serves. Each packet lies in a buffer of its own exact size, so that a read past it
// is caught; a header bit asks for a valid CRC-16/X.25 trailer so that most packets get past the
// frame check and are decoded. Input: for each packet a flags byte (bit 0 from the set, bit 1
// add the CRC), a length byte and the bytes. No crash, no read past a packet, and the guard
// words stay intact.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Assertion.h"
#include "ExecSM.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "protocols/PacketChecks.h"

namespace decoder_fuzz {

inline void guardWordsDamaged(const char*, int, const std::string&) { std::abort(); }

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

template <typename Decoder>
int run(const std::uint8_t* data, std::size_t size) {
  static Process process;
  Decoder decoder;
  std::vector<ExecSM> machines(static_cast<std::size_t>(decoder.connectionCapacity()));
  decoder.setLabel("0x0000[00]:");
  for (std::size_t i = 0; i < machines.size(); ++i) decoder.setConnection(static_cast<int>(i), &machines[i], 0);
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t header = data[at++];
    std::size_t len = at < size ? data[at++] : 0;
    bool withCrc = (header & 2) != 0;
    if (len > size - at) len = size - at;
    std::size_t total = len + (withCrc ? 2 : 0);
    auto packet = std::make_unique<std::uint8_t[]>(total == 0 ? 1 : total);
    for (std::size_t i = 0; i < len; ++i) packet[i] = data[at + i];
    at += len;
    if (withCrc) {
      std::uint16_t crc = crc16X25(static_cast<std::uint32_t>(len), packet.get());
      packet[len] = static_cast<std::uint8_t>(crc & 0xFF);
      packet[len + 1] = static_cast<std::uint8_t>(crc >> 8);
    }
    if (total == 0) packet.reset();  // an empty packet comes without bytes
    if (header & 1)
      decoder.onTaPacket(packet.get(), static_cast<int>(total));
    else
      decoder.onAtsPacket(packet.get(), static_cast<int>(total));
  }
  return 0;
}

}  // namespace decoder_fuzz
