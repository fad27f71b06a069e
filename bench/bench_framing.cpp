// Framing and dispatch of ISDN stream records in the monitoring library, side by side with a
// plain copy of the same bytes: each turn takes one 4 KB read of line packet records (as the
// simulated PBX sends them) into the read buffer, and frames it, alone or with the driver
// adapter's dispatch by tag and subtype into the board's packet router. Logging is off, as
// Config.ini has it by default; the line's protocol code has no decoder built, so its packets
// are dropped at the line and no decoding is counted (bench_decoders measures the decoders).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "StreamFraming.h"
#include "StreamRecords.h"
#include "protocols/ProtocolFactory.h"
#include "qboard/isdnm_line.h"
#include "talvik_bench.h"

namespace {

constexpr std::size_t kReadBytes = 4096;  // what the stream reader asks of one read
constexpr std::uint16_t kHandle = 2;
constexpr std::uint16_t kLine = 4;
constexpr std::uint8_t kUndecodedProtocol = 0x7E;  // not a code of the protocol table

// The adapter with the board and its line set up.
struct Dispatch {
  Dispatch() : undecoded({kUndecodedProtocol, "Undecoded", nullptr}) {
    std::vector<std::uint16_t> added = {ISDN_STREAM_BOARD, kHandle, 8, 0};
    std::vector<std::uint16_t> setUp = qboard::IsdnmSetUpRecord(kHandle, kLine, 1, kUndecodedProtocol);
    driver.tryProcess(added.data(), int(added.size()));
    driver.tryProcess(setUp.data(), int(setUp.size()));
  }
  talvik_bench::Library library{"bench-framing", false};
  ScopedProtocolKind undecoded;
  talvik_bench::SilentDriver driver;
};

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
  Dispatch dispatch;
  std::size_t records = 0;
  const std::vector<std::uint16_t> chunk = Chunk(std::size_t(state.range(0)), &records);
  std::vector<std::uint16_t> buffer(chunk.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), chunk.data(), chunk.size() * 2);
    const FrameResult result = frameChunk(buffer.data(), buffer.size(), &dispatch.driver);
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
