// Log replay speed: a large generated "Driver" log of Definity line traffic (board records, line
// packets both ways, the command lines of each call) replayed through the library, with ISDNM_LOG
// off (the replay's own logs closed) and on (every log written again); the same log with its
// lines never set up (the packets reach no decoder, so no trace lines); and its parse alone.
// Reported as bytes of stored log a second, with the file size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimpleProcessLog.h"
#include "StoredLog.h"
#include "protocols/PacketChecks.h"
#include "talvik_bench.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 64u << 20;

std::string hexLine(const char* stamp, const char* direction, const std::vector<std::uint16_t>& words) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = stamp;
  line += direction;
  for (std::uint16_t w : words) {
    char word[7] = {'0', 'x', kHex[w >> 12], kHex[(w >> 8) & 15], kHex[(w >> 4) & 15], kHex[w & 15], ' '};
    line.append(word, sizeof word);
  }
  return line + "\r\n";
}

// A Definity frame {E3, sequence, element, data..., CRC} as the stream record of a line packet.
std::vector<std::uint16_t> packetRecord(std::uint16_t line, bool fromSet, int sequence, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> frame = {0xE3, static_cast<std::uint8_t>((sequence & 7) << 4)};
  frame.insert(frame.end(), body.begin(), body.end());
  std::uint16_t crc = crc16X25(static_cast<std::uint32_t>(frame.size()), frame.data());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  std::vector<std::uint16_t> payload = {0x1002,
                                        static_cast<std::uint16_t>(((fromSet ? 0x80 : 0x10) << 8) | frame.size())};
  for (std::size_t k = 0; k < frame.size(); k += 2)
    payload.push_back(static_cast<std::uint16_t>(frame[k] << 8 | (k + 1 < frame.size() ? frame[k + 1] : 0)));
  std::vector<std::uint16_t> record = {0xDC00, 2, line, static_cast<std::uint16_t>(payload.size())};
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

// Calls on four lines, over and over: ring, caller on the display, hook up, date and time
// updates, hook down, with the commands the live library sent for them.
std::string generateLog(std::size_t bytes, bool decoded) {
  const char* stamp = "2023.11.20 09:00:00.000";
  std::string log = hexLine(stamp, "    ", {0xEC00, 2, 8, 0});
  if (decoded) log += hexLine(stamp, "    ", {0xDC00, 2, 0, 2, 0x1111, 0x0160});
  const std::vector<std::uint8_t> display = {0x1B, 0x5B, 0x00, 0x3B, 0x00, 0x48, 'C', 'A', 'L', 'L', ' ', 'F',
                                             'R', 'O', 'M', ' ', '5', '5', '5', '1', '2', '3', '4'};
  for (int call = 0; log.size() < bytes; ++call) {
    std::uint16_t line = static_cast<std::uint16_t>(call % 4);
    int ats = 0, ta = 0;
    log += hexLine(stamp, "    ", packetRecord(line, false, ats++, {0x80, 0x03, 0x01}));
    log += hexLine(stamp, " to ", {0xCC00, 2, line, 1, 2, 0xCC01, 2, line, 1, static_cast<std::uint16_t>(0x1100 | line)});
    log += hexLine(stamp, "    ", packetRecord(line, false, ats++, display));
    log += hexLine(stamp, "    ", packetRecord(line, true, ta++, {0x80, 0x02}));
    log += hexLine(stamp, " to ", {0xCC00, 2, line, 1, 3, 0xCC01, 2, line, 1, static_cast<std::uint16_t>(0x3100 | line)});
    for (int tick = 0; tick < 20; ++tick)
      log += hexLine(stamp, "    ", packetRecord(line, false, ats++, {0xE0, 0x05, 0x11, 0x0A, 0x14}));
    log += hexLine(stamp, "    ", packetRecord(line, true, ta++, {0x80, 0x01}));
    log += hexLine(stamp, " to ", {0xCC00, 2, line, 1, 5, 0xCC01, 2, line, 1, static_cast<std::uint16_t>(0x0100 | line)});
  }
  return log;
}

// The library's objects in a log folder of their own (standard output to /dev/null while they
// live), with the stored log beside them.
class ReplayBench {
 public:
  explicit ReplayBench(bool logging, bool decoded = true) : library_("talvik-bench", logging) {
    fs::create_directory(library_.folder() / "run");
    setenv("XDG_RUNTIME_DIR", (library_.folder() / "run").c_str(), 1);
    path_ = (library_.folder() / "stored.log").string();
    std::ofstream(path_, std::ios::binary) << generateLog(kFileBytes, decoded);
    size_ = fs::file_size(path_);
  }
  const std::string& path() const { return path_; }
  std::size_t size() const { return size_; }
  // The replay's log files, so that each run writes its own.
  void clearLogs() {
    for (const auto& entry : fs::directory_iterator(library_.folder()))
      if (entry.path().extension() == ".log" && entry.path() != path_) fs::remove(entry.path());
  }

 private:
  talvik_bench::Library library_;
  std::string path_;
  std::size_t size_ = 0;
};

void report(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["file_MB"] = static_cast<double>(size) / (1u << 20);
}

void replayRuns(benchmark::State& state, ReplayBench& bench) {
  SimpleProcessLog processLog;
  processLog.setFile(bench.path().c_str());
  for (auto _ : state) {
    processLog.process();
    state.PauseTiming();
    bench.clearLogs();
    state.ResumeTiming();
  }
  report(state, bench.size());
}

void BM_ReplayStoredLog(benchmark::State& state) {
  ReplayBench bench(state.range(0) != 0);
  replayRuns(state, bench);
}
BENCHMARK(BM_ReplayStoredLog)->ArgName("ISDNM_LOG")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplayUndecodedLog(benchmark::State& state) {
  ReplayBench bench(false, false);
  replayRuns(state, bench);
}
BENCHMARK(BM_ReplayUndecodedLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseStoredLog(benchmark::State& state) {
  ReplayBench bench(false);
  std::vector<std::uint16_t> words;
  for (auto _ : state) {
    std::FILE* file = std::fopen(bench.path().c_str(), "rb");
    StoredLogReader reader(file);
    std::string_view text;
    bool overlong = false;
    std::size_t records = 0;
    while (reader.next(text, overlong))
      records += parseStoredLine(text, words).kind == StoredLineKind::Record ? 1 : 0;
    std::fclose(file);
    benchmark::DoNotOptimize(records);
  }
  report(state, bench.size());
}
BENCHMARK(BM_ParseStoredLog)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
