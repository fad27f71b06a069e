// Random packets of both directions through two Alcatel DECT decoders of one board, so that
// B-channels 3-5 reach the neighbouring line, with the handset identity reported. Each packet
// lies in a buffer of its own exact size, so that a read past it is caught. Input: for each
// packet a flags byte (bit 0 from the handset side, bit 1 to the second line), a length byte
// and the bytes. No crash and no read past a packet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ExecSM.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "protocols/DectHandsetTable.h"
#include "protocols/ProtocolAlcatelDect.h"

namespace {

struct Process {
  Process() {
    char folder[] = "/tmp/talvik-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("TALVIK_LOG_DIR", folder, 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    settings.parseLine("DECT_ID=ON");
  }
  IniSettings settings;  // no Config.ini: logging stays off
  LogerISDNM logger;
  DectHandsetTable table;
};

struct Line {
  explicit Line(const char* label) {
    decoder.setLabel(label);
    for (int i = 0; i < 3; ++i) decoder.setConnection(i, &channels[i], 0);
  }
  ExecSM channels[3];
  ProtocolAlcatelDect decoder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Process process;
  Line first("0x0000[00]:");
  Line second("0x0000[03]:");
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
    ProtocolAlcatelDect& decoder = (flags & 2) != 0 ? second.decoder : first.decoder;
    if (flags & 1)
      decoder.onTaPacket(packet.get(), static_cast<int>(len));
    else
      decoder.onAtsPacket(packet.get(), static_cast<int>(len));
  }
  return 0;
}
