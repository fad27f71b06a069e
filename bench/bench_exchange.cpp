// A full 32 KB mailbox exchange through the host-access library on the simulated boards:
// each turn reads the firmware's 32 KB answer and writes a 32 KB block of packets, side
// by side for QuillMX and QuillNX through memory frames and through I/O ports.
#include <benchmark/benchmark.h>
#include <wdm.h>

#include <cstring>
#include <memory>
#include <vector>

#include "HDMA.h"
#include "qboard/machine.h"
#include "qk/clock.h"
#include "qmkimage/image.h"

namespace {

constexpr uint32_t kCh = 0;
constexpr uint8_t kEchoClass = 0x7E;
constexpr uint32_t kMailbox = 0x8000;
constexpr uint32_t kPacketBytes = 1020;  // a board sends packets of at most 1024 bytes
// Each packet fills 255 whole words; a 33rd would bring the block to 33664 bytes, past the 32768
// of kMailbox.
constexpr uint32_t kPackets = 32;

void Quiet(const char*, va_list) {}

// One board booted on channel 0; the firmware echoes every packet it gets.
class BootedBoard {
 public:
  // Brings the board up in dependent steps: the library's global block is attached before
  // HDMA_Init, the machine is attached before its resources are registered and mapped, and the
  // echo handler is set before the image is loaded.
  BootedBoard(qboard::BoardModel model, bool memoryFrames) {
    qk::ClockUseVirtual();
    HDMA_SetHostServices(Quiet, nullptr, nullptr);
    void* pBlock = ExAllocatePoolWithTag(NonPagedPool, HDMA_GLOBAL_BLOCK_SIZE, 0x48434E42);
    // Pool memory arrives uninitialised, so the block is cleared before the library sees it.
    std::memset(pBlock, 0, HDMA_GLOBAL_BLOCK_SIZE);
    HDMA_AttachGlobal(pBlock, HDMA_GLOBAL_BLOCK_SIZE);
    HDMA_Init();
    qboard::MachineDesc m;
    qboard::BoardDesc d;
    d.model = model;
    d.memoryFrames = memoryFrames;
    m.boards.push_back(d);
    machine_ = qboard::Machine::Create(m, nullptr);
    machine_->Attach(nullptr);
    qboard::Board& board = machine_->GetBoard(0);
    // The echo keeps the payload, so the size of the answers follows the size of the packets
    // TransmitBlock builds.
    board.WithFirmware([](qboard::Firmware& fw) {
      fw.OnPacket(kEchoClass, [](qboard::FirmwareContext& ctx, const qboard::Packet& p) {
        ctx.Send(kEchoClass, 0, 0x100, p.payload);
      });
    });
    Register(board, model == qboard::BoardModel::QuillMX ? (memoryFrames ? HDMA_DEVICE_MX_MEMORY : HDMA_DEVICE_MX_PORT)
                                                        : (memoryFrames ? HDMA_DEVICE_NX_MEMORY : HDMA_DEVICE_NX_PORT));
    qmkimage::ImageSpec spec = qmkimage::DefaultImage(
        model == qboard::BoardModel::QuillMX ? qmkimage::BoardKind::MX : qmkimage::BoardKind::NX,
        qmkimage::E1Signalling::EDSS1);
    std::vector<uint8_t> image;
    qmkimage::WriteImage(spec, &image, nullptr);
    // Both calls return 0 on success. The && skips the load when the channel did not open, and ok_
    // then stays false for BM_Exchange to report.
    ok_ = HDMAHard_OpenChannel(kCh, 0, 0, 0, 1) == 0 &&
          HDMA_LoadChannel(kCh, image.data(), uint32_t(image.size()), 0) == 0;
  }
  // The channels close while the frames are still mapped, because the library was given those
  // addresses. machine_ is destroyed only after this body, so the board outlives both steps.
  ~BootedBoard() {
    HDMA_CloseAll();
    HDMA_SetHostServices(nullptr, nullptr, nullptr);
    for (const auto& [p, n] : mappings_) MmUnmapIoSpace(p, n);
  }
  bool Ok() const { return ok_; }

 private:
  // Sorts the board's resources by kind, keeping their order, since the library takes the first
  // two port ranges and the first two memory ranges as separate arguments.
  void Register(qboard::Board& board, uint32_t deviceType) {
    const auto device = board.PnpDevice();
    std::vector<qk::PnpResource> ports, mems;
    for (const auto& r : device.raw) {
      if (r.kind == qk::PnpResource::Kind::Port) ports.push_back(r);
      if (r.kind == qk::PnpResource::Kind::Memory) mems.push_back(r);
    }
    // An index past the end gives a default resource, so a board with fewer than two ranges of a
    // kind never reads outside the vector.
    auto at = [](const std::vector<qk::PnpResource>& v, size_t i) { return i < v.size() ? v[i] : qk::PnpResource{}; };
    HDMAIO_RegisterBoard(0, deviceType, at(ports, 0).start, uint32_t(at(ports, 0).length), at(ports, 1).start,
                         uint32_t(at(ports, 1).length), at(mems, 0).start, uint32_t(at(mems, 0).length),
                         at(mems, 1).start, uint32_t(at(mems, 1).length));
    // Pairs each physical start with its mapped virtual address for the library. The length is
    // kept too, because MmUnmapIoSpace needs it in the destructor.
    for (const auto& r : mems) {
      PHYSICAL_ADDRESS p;
      p.QuadPart = LONGLONG(r.start);
      void* mapped = MmMapIoSpace(p, r.length, MmNonCached);
      mappings_.push_back({mapped, r.length});
      HDMAIO_ManualChangeMemAddress(0, r.start, reinterpret_cast<uint64_t>(mapped));
    }
  }

  std::unique_ptr<qboard::Machine> machine_;
  std::vector<std::pair<void*, size_t>> mappings_;
  bool ok_ = false;
};

// {u32 n, 32 echo packets of 1020 bytes}: 32644 bytes, as much as the mailbox takes in
// whole packets.
std::vector<uint32_t> TransmitBlock() {
  // Braces make this a vector of one word holding 32640, the byte count of the packets without the
  // count word itself; parentheses would make 32640 zero words.
  std::vector<uint32_t> block{kPackets * kPacketBytes};
  for (uint32_t i = 0; i < kPackets; ++i) {
    std::vector<uint32_t> packet(kPacketBytes / 4, i);
    // The length sits in the low 16 bits and the class above it: 1020 and 0x7E give 0x007E03FC.
    packet[0] = kPacketBytes | uint32_t(kEchoClass) << 16;
    packet[1] = 0x100;
    packet[2] = 0x0B000100;
    block.insert(block.end(), packet.begin(), packet.end());
  }
  return block;
}

void BM_Exchange(benchmark::State& state, qboard::BoardModel model, bool memoryFrames) {
  BootedBoard board(model, memoryFrames);
  if (!board.Ok()) {
    state.SkipWithError("the board did not boot");
    return;
  }
  const std::vector<uint32_t> tx = TransmitBlock();
  std::vector<uint8_t> rx(kMailbox);
  uint64_t bytes = 0;
  for (auto _ : state) {
    uint32_t ready = 0, rxSize = 0;
    // A nonzero return is a failure. The || order matters: the exchange is tried only after the
    // channel has reported ready.
    if (HDMA_GetChannelReady(kCh, &ready) || !ready ||
        HDMA_Exchange(kCh, tx.data(), uint32_t(4 * tx.size()), rx.data(), uint32_t(rx.size()), &rxSize)) {
      state.SkipWithError("the exchange failed");
      return;
    }
    // Counts both directions: 4 * 8161 = 32644 bytes out, plus what really came in, so a short or
    // empty answer does not inflate the rate.
    bytes += 4 * tx.size() + rxSize;
  }
  state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK_CAPTURE(BM_Exchange, QuillMX_memory, qboard::BoardModel::QuillMX, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Exchange, QuillNX_memory, qboard::BoardModel::QuillNX, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Exchange, QuillMX_ports, qboard::BoardModel::QuillMX, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Exchange, QuillNX_ports, qboard::BoardModel::QuillNX, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
