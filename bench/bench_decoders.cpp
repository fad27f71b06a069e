// Each decoder on its call scripts, through the whole read path: the scripts' packets as line
// packet records of one board line, cut into reads as the stream reader takes them, framed,
// dispatched to the line's decoder and on to its call state machines and seance table. Reported
// as packets a second, with ISDNM_LOG off and on (trace lines, main log and board files written).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "OutputBatch.h"
#include "StreamFraming.h"
#include "StreamRecords.h"
#include "qboard/isdnm_line.h"
#include "qboard/packet_script.h"
#include "talvik_bench.h"

namespace {

constexpr std::size_t kReadWords = 4096 / 2;  // what the stream reader asks of one read
constexpr std::uint16_t kHandle = 2;

// A decoder's line group and the line its calls are on, as the library tests set them up, and
// the folder of its call scripts under tests/data.
struct DecoderLine {
  const char* name;
  std::uint8_t protocol;
  std::uint16_t firstLine;
  std::uint8_t channels;
  std::uint16_t line;
  const char* scripts;
};

constexpr DecoderLine kDecoderLines[] = {
    {"Panasonic", 0x10, 4, 2, 4, "panasonic"},    {"Meridian", 0x20, 4, 1, 5, "meridian"},
    {"Nec", 0x30, 4, 1, 5, "nec"},                {"Ericsson", 0x40, 4, 1, 5, "ericsson"},
    {"LG", 0x50, 4, 1, 5, "lg"},                  {"Definity", 0x60, 4, 1, 5, "definity"},
    {"Alcatel", 0x70, 4, 1, 5, "alcatel"},        {"AlcatelDect", 0x80, 4, 2, 6, "alcatel-dect"},
    {"Siemens384", 0xA0, 0, 1, 3, "siemens"},     {"Coral", 0xB0, 4, 1, 5, "coral"},
    {"Telrad", 0xC0, 0, 1, 1, "telrad"},          {"Nortel", 0xD0, 4, 1, 5, "nortel"},
};

// Every call script of the decoder's folder, in name order.
std::vector<std::filesystem::path> scriptFiles(const DecoderLine& decoder) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path folder = std::filesystem::path(QUILL_TEST_DATA_DIR) / decoder.scripts;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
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
  for (const std::filesystem::path& file : scriptFiles(decoder)) {
    qboard::PacketScript script = qboard::LoadPacketScript(file.string());
    if (!script.ok()) {
      out.error = file.string() + ": " + script.error;
      return out;
    }
    for (const qboard::TimedPacket& packet : script.packets) {
      std::vector<std::uint16_t> record = qboard::IsdnmPacketRecord(kHandle, decoder.line, packet);
      if (read.size() + record.size() > kReadWords) {
        out.reads.push_back(std::move(read));
        read.clear();
      }
      read.insert(read.end(), record.begin(), record.end());
      ++out.packets;
    }
  }
  if (!read.empty()) out.reads.push_back(std::move(read));
  if (out.packets == 0) out.error = std::string("no call scripts under ") + decoder.scripts;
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
      OutputBatch batch;  // as the stream reader frames each read
      std::copy(read.begin(), read.end(), buffer.begin());
      benchmark::DoNotOptimize(frameChunk(buffer.data(), read.size(), &driver).records);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * reads.packets));
  state.counters["packets/pass"] = double(reads.packets);
}

[[maybe_unused]] const bool registered = [] {
  for (const DecoderLine& decoder : kDecoderLines)
    benchmark::RegisterBenchmark((std::string("BM_Decoder/") + decoder.name).c_str(), BM_Decoder, &decoder)
        ->ArgName("ISDNM_LOG")
        ->Arg(0)
        ->Arg(1);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
