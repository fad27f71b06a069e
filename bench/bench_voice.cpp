// The voice engine's per-tick work on one board of 32 playing and recording lines, the way
// the DPC does it under the board's spin lock: the play pump taking one block from each
// line's play ring and queueing its play command, and the record path taking one voice
// receipt per line into its record ring. Side by side: G.711 (blocks copied as they are) and
// GSM (65-byte stream blocks unpacked into frames, and frames packed into stream blocks).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include <qboard/machine.h>
#include <qk/clock.h>
#include <qk/dpc.h>
#include <qk/loader.h>
#include <qk/pnpmgr.h>
#include <qk/userio.h>
#include <qmkimage/image.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/voice_formats.h>

#include "board_checks.h"
#include "command_queue.h"
#include "driver_state.h"
#include "play_engine.h"
#include "voice_engine.h"

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

constexpr ULONG kLines = 32;

qboard::MachineDesc VoiceMachine() {
  qboard::MachineDesc desc;
  qboard::BoardDesc board;
  board.model = qboard::BoardModel::QuillMX;
  board.factoryNumber = 0x00161200;
  board.attics = {{qboard::AtticKind::FXO, kLines}};
  desc.boards.push_back(board);
  return desc;
}

// The driver loaded and the board opened with weights ignored, so that every line gets a
// voice resource; the DPC runs only when the benchmark calls the engine.
class VoiceBoard {
 public:
  VoiceBoard() {
    qk::ClockUseVirtual();
    qk::DpcSetManual(true);
    qk::LoadDriver(DriverEntry, u"QuillMX", &driver_);
    machine_ = qboard::Machine::Create(VoiceMachine(), nullptr);
    machine_->Attach(nullptr);
    for (const qk::PnpDevice& device : machine_->PnpDevices()) {
      qk::PnpAddDevice(driver_, device, &node_);
      qk::PnpStartDevice(node_);
    }
    process_ = qk::UserAttachProcess(getpid(), getuid(), 64);
    qk::UserCreate(process_, u"\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, &file_);
    std::vector<uint8_t> image;
    qmkimage::WriteImage(qmkimage::DefaultImage(qmkimage::BoardKind::MX, qmkimage::E1Signalling::EDSS1), &image,
                         nullptr);
    TOpenBoardParams64 params{};
    params.dwBasePort = static_cast<ULONG>(machine_->GetBoard(0).Placement().portBase);
    params.lpImage = reinterpret_cast<ULONG64>(image.data());
    params.dwImageSize = static_cast<ULONG>(image.size());
    params.dwIgnoreWeights = 1;
    std::vector<uint8_t> input(sizeof(params));
    std::memcpy(input.data(), &params, sizeof(params));
    qk::UserControl(file_, 1, IOCTL_OPEN_BOARD, input, sizeof(TOpenBoardResult),
                    [this](qk::UserCompletion&& c) { ok_ = c.status == STATUS_SUCCESS; });
  }
  ~VoiceBoard() {
    qk::UserDetachProcess(process_);
    qk::PnpRemoveDevice(node_);
    qk::UnloadDriver(driver_);
    qk::DpcSetManual(false);
  }
  bool ok() const { return ok_ && Board().dwMaxLines >= kLines; }
  TMainExt* Ext() const { return g_lpMainExt; }
  TBoard& Board() const { return Ext()->Boards[0]; }

  // Each line plays the codec with a full play ring.
  bool StartPlay(ULONG codec) {
    std::vector<UCHAR> data(LINE_RING_SIZE / 2, 0x55);
    for (ULONG line = 0; line < kLines; ++line) {
      ULONG taken = 0;
      if (!NT_SUCCESS(dwPlayLineData(Ext(), 0, line, codec, data.data(), ULONG(data.size()), &taken)) || taken == 0) {
        return false;
      }
    }
    return true;
  }
  // Each line records the codec (the requested mode and the mode in effect).
  void StartRecord(ULONG codec) {
    for (ULONG line = 0; line < kLines; ++line) {
      Board().Lines[line].dwRecMode = codec;
      Board().Lines[line].dwCurRecMode = codec;
    }
  }
  void TopUpPlayRings(ULONG bytes) {
    static const std::vector<UCHAR> block(1024, 0x55);
    for (ULONG line = 0; line < kLines; ++line) _dwWriteMemBlock(&Board().Lines[line].mbPlayLineBuf, block.data(), bytes, 1);
  }
  void DrainDpcRing() { EmptyMemBlock(&Board().mbDpcTmsQueue); }
  void DrainRecordRings() {
    for (ULONG line = 0; line < kLines; ++line) EmptyMemBlock(&Board().Lines[line].mbRecLineBuf);
  }

  // fn under the board's spin lock in the DPC's context.
  template <class Fn>
  void AsDpc(Fn fn) {
    TBoardSpinLock lock;
    AcquireBoardSpinLock(Ext(), 0, &lock);
    EnterDpcContext(Ext());
    fn();
    LeaveDpcContext(Ext());
    ReleaseBoardSpinLock(Ext(), 0, &lock);
  }

 private:
  PDRIVER_OBJECT driver_ = nullptr;
  std::unique_ptr<qboard::Machine> machine_;
  qk::PnpNode* node_ = nullptr;
  qk::UserProcess* process_ = nullptr;
  qk::UserFile* file_ = nullptr;
  bool ok_ = false;
};

void BM_PlayPump(benchmark::State& state) {
  const ULONG codec = ULONG(state.range(0));
  VoiceBoard board;
  if (!board.ok() || !board.StartPlay(codec)) {
    state.SkipWithError("the board did not open or its lines did not play");
    return;
  }
  const ULONG refill = codec == VOICE_CODEC_GSM ? GSM_STREAM_BLOCK_BYTES / 2 + 1 : dwCodecPlayBytes(codec);
  for (auto _ : state) {
    board.AsDpc([&] {
      for (ULONG line = 0; line < kLines; ++line) dwPumpPlayBlocks(board.Ext(), 0, &board.Board().Lines[line], 1);
    });
    state.PauseTiming();
    board.DrainDpcRing();
    board.TopUpPlayRings(refill);
    state.ResumeTiming();
  }
  state.counters["blocks"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlayPump)->Arg(VOICE_CODEC_MULAW)->Arg(VOICE_CODEC_GSM)->Unit(benchmark::kMicrosecond);

void BM_RecordBlocks(benchmark::State& state) {
  const ULONG codec = ULONG(state.range(0));
  VoiceBoard board;
  if (!board.ok()) {
    state.SkipWithError("the board did not open");
    return;
  }
  board.StartRecord(codec);
  std::vector<ULONG> receipt(2 + 80, 0x12345678);
  for (auto _ : state) {
    board.AsDpc([&] {
      for (ULONG line = 0; line < kLines; ++line) {
        receipt[0] = codec << 24 | 0x02u << 16 | line;
        WriteVoiceBlock(board.Ext(), 0, line, receipt.data(), ULONG(receipt.size()));
      }
    });
    state.PauseTiming();
    board.DrainRecordRings();
    state.ResumeTiming();
  }
  state.counters["blocks"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecordBlocks)->Arg(VOICE_CODEC_MULAW)->Arg(VOICE_CODEC_GSM)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
