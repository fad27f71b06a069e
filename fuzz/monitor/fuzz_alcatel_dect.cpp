// Random packets of both directions through two Alcatel DECT decoders of one board, so that
// B-channels 3-5 reach the neighbouring line, with the handset identity reported. Bit 1 of the
// flags sends the packet to the second line.
#include "DecoderFuzzInput.h"
#include "protocols/DectHandsetTable.h"
#include "protocols/ProtocolAlcatelDect.h"

namespace {

struct Process : decoder_fuzz::Process {
  Process() : decoder_fuzz::Process({"DECT_ID=ON"}) {}
  DectHandsetTable table;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Process process;
  decoder_fuzz::Line<ProtocolAlcatelDect> first("0x0000[00]:");
  decoder_fuzz::Line<ProtocolAlcatelDect> second("0x0000[03]:");
  decoder_fuzz::forEachPacket(data, size, decoder_fuzz::AsIs{},
                              [&](std::uint8_t flags, const std::uint8_t* bytes, int len) {
                                ((flags & 2) != 0 ? second : first).packet(flags, bytes, len);
                              });
  return 0;
}
