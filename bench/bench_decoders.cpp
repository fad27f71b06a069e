// Each decoder on its call scripts, through the whole read path: the scripts' packets as line
// packet records of one board line, cut into reads as the stream reader takes them, framed,
// dispatched to the line's decoder and on to its call state machines and seance table. Reported
// as packets a second, with ISDNM_LOG off and on (trace lines, main log and board files written).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StreamFraming.h"
#include "StreamRecords.h"
#include "qboard/isdnm_line.h"
#include "qboard/packet_script.h"
#include "talvik_bench.h"

namespace {

constexpr std::size_t kReadWords = 4096 / 2;  // what the stream reader asks of one read
constexpr std::uint16_t kHandle = 2;

// A decoder's line group and the line its calls are on, as the library tests set them up.
struct DecoderLine {
  const char* name;
  std::uint8_t protocol;
  std::uint16_t firstLine;
  std::uint8_t channels;
  std::uint16_t line;
  std::vector<const char*> scripts;  // under tests/data
};

const std::vector<DecoderLine>& decoderLines() {
  static const std::vector<DecoderLine> lines = {
      {"Panasonic", 0x10, 4, 2, 4, {"panasonic/incoming-call.txt"}},
      {"Meridian", 0x20, 4, 1, 5, {"meridian/incoming-call.txt"}},
      {"Nec", 0x30, 4, 1, 5, {"nec/incoming-call.txt", "nec/outgoing-call.txt"}},
      {"Ericsson", 0x40, 4, 1, 5, {"ericsson/incoming-call.txt", "ericsson/outgoing-call.txt"}},
      {"LG", 0x50, 4, 1, 5, {"lg/incoming-call.txt"}},
      {"Definity", 0x60, 4, 1, 5, {"definity/incoming-call.txt", "definity/outgoing-call.txt"}},
      {"Alcatel", 0x70, 4, 1, 5, {"alcatel/incoming-call.txt", "alcatel/outgoing-call.txt"}},
      {"AlcatelDect", 0x80, 4, 2, 6, {"alcatel-dect/incoming-call.txt", "alcatel-dect/outgoing-call.txt"}},
      {"Siemens384", 0xA0, 0, 1, 3, {"siemens/incoming-call.txt"}},
      {"Coral", 0xB0, 4, 1, 5, {"coral/incoming-call.txt", "coral/outgoing-call.txt"}},
      {"Telrad", 0xC0, 0, 1, 1, {"telrad/incoming-call.txt"}},
      {"Nortel", 0xD0, 4, 1, 5, {"nortel/incoming-call.txt", "nortel/outgoing-call.txt"}},
  };
  return lines;
}

// The scripts' packets as reads of whole line packet records.
struct Reads {
  std::vector<std::vector<std::uint16_t>> reads;
  std::size_t packets = 0;
  std::string error;
};

Reads scriptReads(const DecoderLine& decoder) {
  Reads out;
  std::vector<std::uint16_t> read;
  for (const char* file : decoder.scripts) {
    qboard::PacketScript script = qboard::LoadPacketScript(std::string(QUILL_TEST_DATA_DIR "/") + file);
    if (!script.ok()) {
      out.error = std::string(file) + ": " + script.error;
      return out;
    }
    for (const qboard::TimedPacket& packet : script.packets) {
      std::vector<std::uint16_t> record = qboard::IsdnmPacketRecord(kHandle, decoder.line, packet);
      if (read.size() + record.size() > kReadWords) out.reads.push_back(std::move(read)), read.clear();
      read.insert(read.end(), record.begin(), record.end());
      ++out.packets;
    }
  }
  if (!read.empty()) out.reads.push_back(std::move(read));
  return out;
}

void BM_Decoder(benchmark::State& state, const DecoderLine* decoder) {
  const Reads reads = scriptReads(*decoder);
  if (!reads.error.empty()) {
    state.SkipWithError(reads.error.c_str());
    return;
  }
  talvik_bench::Library library("bench-decoders", state.range(0) != 0);
  talvik_bench::SilentDriver driver;
  std::vector<std::uint16_t> added = {ISDN_STREAM_BOARD, kHandle, 8, 0};
  std::vector<std::uint16_t> setUp =
      qboard::IsdnmSetUpRecord(kHandle, decoder->firstLine, decoder->channels, decoder->protocol);
  driver.tryProcess(added.data(), int(added.size()));
  driver.tryProcess(setUp.data(), int(setUp.size()));
  std::vector<std::uint16_t> buffer(kReadWords);
  for (auto _ : state) {
    for (const std::vector<std::uint16_t>& read : reads.reads) {
      StdoutBatch batch;  // as the stream reader frames each read
      std::copy(read.begin(), read.end(), buffer.begin());
      benchmark::DoNotOptimize(frameChunk(buffer.data(), read.size(), &driver).records);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * reads.packets));
  state.counters["packets/pass"] = double(reads.packets);
}

const bool registered = [] {
  for (const DecoderLine& decoder : decoderLines())
    benchmark::RegisterBenchmark((std::string("BM_Decoder/") + decoder.name).c_str(), BM_Decoder, &decoder)
        ->ArgName("ISDNM_LOG")
        ->Arg(0)
        ->Arg(1);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
