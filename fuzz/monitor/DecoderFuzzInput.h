// Random packets of both directions through a decoder, to call state machines on every channel
// it serves. Each packet lies in a buffer of its own exact size, so that a read past it is
// caught. Input: for each packet a flags byte (bit 0 from the set, bit 1 ask the packet's shape
// to make it pass the decoder's frame check, so that most packets are decoded), a length byte
// and the bytes. No crash, no read past a packet, and the guard words stay intact.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Assertion.h"
#include "ExecSM.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "protocols/PacketChecks.h"

namespace decoder_fuzz {

constexpr std::uint8_t kFromSet = 1;
constexpr std::uint8_t kValidFrame = 2;

inline void guardWordsDamaged(const char*, int, const std::string&) { std::abort(); }

// The fuzz process: logs in a folder of its own, standard output silenced, no Config.ini (so
// logging stays off) but for the given settings lines.
struct Process {
  explicit Process(std::initializer_list<const char*> lines = {}) {
    char folder[] = "/tmp/talvik-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("TALVIK_LOG_DIR", folder, 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    setAssertionHook(guardWordsDamaged);
    for (const char* line : lines) settings.parseLine(line);
  }
  IniSettings settings;
  LogerISDNM logger;
};

// Packets taken as they come.
struct AsIs {
  std::size_t trailer(std::uint8_t) const { return 0; }
  void complete(std::uint8_t, std::uint8_t*, std::size_t, std::size_t) const {}
};

// With kValidFrame, a CRC-16/X.25 trailer after the bytes.
struct WithCrc {
  std::size_t trailer(std::uint8_t flags) const { return (flags & kValidFrame) != 0 ? 2 : 0; }
  void complete(std::uint8_t flags, std::uint8_t* packet, std::size_t len, std::size_t) const {
    if ((flags & kValidFrame) == 0) return;
    std::uint16_t crc = crc16X25(static_cast<std::uint32_t>(len), packet);
    packet[len] = static_cast<std::uint8_t>(crc & 0xFF);
    packet[len + 1] = static_cast<std::uint8_t>(crc >> 8);
  }
};

// Hands each packet of the input to deliver(flags, bytes, length). The shape gives the bytes it
// adds after the input's (trailer) and fills them in or mends the packet (complete); an empty
// packet comes without bytes.
template <typename Shape, typename Deliver>
void forEachPacket(const std::uint8_t* data, std::size_t size, const Shape& shape, Deliver deliver) {
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t flags = data[at++];
    std::size_t len = at < size ? data[at++] : 0;
    if (len > size - at) len = size - at;
    std::size_t total = len + shape.trailer(flags);
    auto packet = std::make_unique<std::uint8_t[]>(total == 0 ? 1 : total);
    for (std::size_t i = 0; i < len; ++i) packet[i] = data[at + i];
    at += len;
    shape.complete(flags, packet.get(), len, total);
    if (total == 0) packet.reset();
    deliver(flags, packet.get(), static_cast<int>(total));
  }
}

// A decoder with a call state machine on each of its channels.
template <typename Decoder>
struct Line {
  explicit Line(const char* label) : machines(static_cast<std::size_t>(decoder.connectionCapacity())) {
    decoder.setLabel(label);
    for (std::size_t i = 0; i < machines.size(); ++i) decoder.setConnection(static_cast<int>(i), &machines[i], 0);
  }
  void packet(std::uint8_t flags, const std::uint8_t* bytes, int len) {
    if ((flags & kFromSet) != 0)
      decoder.onTaPacket(bytes, len);
    else
      decoder.onAtsPacket(bytes, len);
  }
  Decoder decoder;
  std::vector<ExecSM> machines;
};

template <typename Decoder, typename Shape = WithCrc>
int run(const std::uint8_t* data, std::size_t size, const Shape& shape = {}) {
  static Process process;
  Line<Decoder> line("0x0000[00]:");
  forEachPacket(data, size, shape,
                [&](std::uint8_t flags, const std::uint8_t* bytes, int len) { line.packet(flags, bytes, len); });
  return 0;
}

}  // namespace decoder_fuzz
