// Framing and dispatch of ISDN stream records in the monitoring library, side by side with a
// plain copy of the same bytes: each turn takes one 4 KB read of line packet records (as the
// simulated PBX sends them) into the read buffer, and frames it, alone or with the driver
// adapter's dispatch by tag and subtype into the board's packet router. Logging is off, as
// Config.ini has it by default; the line's protocol has no decoder, so no decoding is counted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "DriverQS.h"
#include "IniSettings.h"
#include "LogPath.h"
#include "LogerISDNM.h"
#include "StreamFraming.h"
#include "StreamRecords.h"
#include "qboard/isdnm_line.h"

namespace {

constexpr std::size_t kReadBytes = 4096;  // what the stream reader asks of one read
constexpr std::uint16_t kHandle = 2;
constexpr std::uint16_t kLine = 4;
constexpr std::uint8_t kUndecodedProtocol = 0x70;

// A driver adapter whose commands go nowhere.
class SilentDriver final : public DriverQS {
 public:
  ~SilentDriver() override { releaseBoards(); }
  void sendCommands() override {
    Hold hold(commandLock());
    commands_.clear();
  }
};

// The library's process-wide objects in a log folder of their own, logging off.
class Library {
 public:
  Library() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-framing-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    setenv(kLogDirVariable, folder_.c_str(), 1);
    std::ofstream(folder_ / IniSettings::kFileName, std::ios::binary) << "ISDNM_LOG=OFF\r\n";
    settings_ = std::make_unique<IniSettings>();
    logger_ = std::make_unique<LogerISDNM>();
  }
  ~Library() {
    logger_.reset();
    settings_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<IniSettings> settings_;
  std::unique_ptr<LogerISDNM> logger_;
};

// The adapter with the board and its line set up, made once for every run.
struct Dispatch {
  Dispatch() {
    std::vector<std::uint16_t> added = {ISDN_STREAM_BOARD, kHandle, 8, 0};
    std::vector<std::uint16_t> setUp = qboard::IsdnmSetUpRecord(kHandle, kLine, 1, kUndecodedProtocol);
    driver.tryProcess(added.data(), int(added.size()));
    driver.tryProcess(setUp.data(), int(setUp.size()));
  }
  Library library;
  SilentDriver driver;
};

SilentDriver& TheDriver() {
  static Dispatch dispatch;
  return dispatch.driver;
}

// One read's worth of whole line packet records, each carrying a packet of packetBytes.
std::vector<std::uint16_t> Chunk(std::size_t packetBytes, std::size_t* records) {
  qboard::TimedPacket packet{0, qboard::PacketSide::Ats, std::vector<std::uint8_t>(packetBytes, 0x5A)};
  const std::vector<std::uint16_t> record = qboard::IsdnmPacketRecord(kHandle, kLine, packet);
  std::vector<std::uint16_t> words;
  for (*records = 0; (words.size() + record.size()) * 2 <= kReadBytes; ++*records) {
    words.insert(words.end(), record.begin(), record.end());
  }
  return words;
}

void Count(benchmark::State& state, std::size_t records, std::size_t words) {
  state.SetItemsProcessed(std::int64_t(state.iterations() * records));
  state.SetBytesProcessed(std::int64_t(state.iterations() * words * 2));
  state.counters["records/read"] = double(records);
}

void BM_PlainCopy(benchmark::State& state) {
  std::size_t records = 0;
  const std::vector<std::uint16_t> chunk = Chunk(std::size_t(state.range(0)), &records);
  std::vector<std::uint16_t> buffer(chunk.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), chunk.data(), chunk.size() * 2);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  Count(state, records, chunk.size());
}

void BM_Framing(benchmark::State& state) {
  std::size_t records = 0;
  const std::vector<std::uint16_t> chunk = Chunk(std::size_t(state.range(0)), &records);
  std::vector<std::uint16_t> buffer(chunk.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), chunk.data(), chunk.size() * 2);
    const FrameResult result = frameChunk(buffer.data(), buffer.size(), nullptr);
    benchmark::DoNotOptimize(result.records);
  }
  Count(state, records, chunk.size());
}

void BM_FramingAndDispatch(benchmark::State& state) {
  SilentDriver& driver = TheDriver();
  std::size_t records = 0;
  const std::vector<std::uint16_t> chunk = Chunk(std::size_t(state.range(0)), &records);
  std::vector<std::uint16_t> buffer(chunk.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), chunk.data(), chunk.size() * 2);
    const FrameResult result = frameChunk(buffer.data(), buffer.size(), &driver);
    benchmark::DoNotOptimize(result.records);
  }
  Count(state, records, chunk.size());
}

// Packet bytes a record carries: a short set message, a display line, a long frame.
#define PACKET_SIZES Arg(8)->Arg(40)->Arg(200)
BENCHMARK(BM_PlainCopy)->PACKET_SIZES;
BENCHMARK(BM_Framing)->PACKET_SIZES;
BENCHMARK(BM_FramingAndDispatch)->PACKET_SIZES;

}  // namespace

BENCHMARK_MAIN();
