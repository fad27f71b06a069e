// Random packets of both directions through the NEC decoder, to a call state machine on each
// channel. Each packet lies in a buffer of its own exact size, so that a read past it is caught.
// Input: for each packet a flags byte (bit 0 from the set, bit 1 a set frame built from the next
// three bytes as one 12-bit header and one 12-bit value, each sent three times), then, without
// bit 1, a length byte and the bytes. No crash, no read past a packet, and the guard words stay
// intact.
#include "DecoderFuzzInput.h"
#include "protocols/ProtocolNec.h"

namespace {

// Three copies of the header, then three of the value, 12 bits each, most significant first.
std::vector<std::uint8_t> setFrame(unsigned header, unsigned value) {
  const unsigned words[6] = {header, header, header, value, value, value};
  std::vector<std::uint8_t> frame(9, 0);
  for (std::size_t i = 0; i < 6; ++i) {
    unsigned word = words[i] & 0xFFF;
    std::size_t byte = i * 12 / 8;
    if (i % 2 == 0) {
      frame[byte] = static_cast<std::uint8_t>(word >> 4);
      frame[byte + 1] = static_cast<std::uint8_t>((word & 0xF) << 4);
    } else {
      frame[byte] = static_cast<std::uint8_t>(frame[byte] | word >> 8);
      frame[byte + 1] = static_cast<std::uint8_t>(word);
    }
  }
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static decoder_fuzz::Process process;
  decoder_fuzz::Line<ProtocolNec> line("0x0000[00]:");
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t flags = data[at++];
    std::vector<std::uint8_t> bytes;
    if ((flags & 2) != 0) {
      std::uint8_t word[3] = {};
      for (std::uint8_t& byte : word) byte = at < size ? data[at++] : 0;
      unsigned header = static_cast<unsigned>(word[0] << 4 | word[1] >> 4);
      unsigned value = static_cast<unsigned>((word[1] & 0xF) << 8 | word[2]);
      bytes = setFrame(header, value);
    } else {
      std::size_t len = at < size ? data[at++] : 0;
      if (len > size - at) len = size - at;
      bytes.assign(data + at, data + at + len);
      at += len;
    }
    auto packet = bytes.empty() ? nullptr : std::make_unique<std::uint8_t[]>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) packet[i] = bytes[i];
    line.packet(flags, packet.get(), static_cast<int>(bytes.size()));
  }
  return 0;
}
