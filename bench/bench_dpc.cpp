// The driver's tick: one DPC pass over every open board, each pass taking in the DSP's
// packets, packing the command rings into one block, exchanging it and taking in the
// answer. Side by side: the default machine idle, 16 boards of 256 lines with one command
// and one answer per line each tick, and the bare exchange of the same blocks through the
// host-access library on the same boards.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <HDMA.h>
#include <qboard/machine.h>
#include <qk/clock.h>
#include <qk/dpc.h>
#include <qk/loader.h>
#include <qk/pnpmgr.h>
#include <qk/userio.h>
#include <qmkimage/image.h>
#include <quill/hpi_header.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "dpc.h"
#include "driver_state.h"

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

constexpr uint32_t kPacketBytes = 16;  // a line command and a line receipt: header and one word

qboard::MachineDesc BusyMachine() {
  qboard::MachineDesc desc;
  for (int i = 0; i < 16; ++i) {
    qboard::BoardDesc board;
    board.model = qboard::BoardModel::QuillMX;
    board.factoryNumber = 0x00161100 + i;
    board.attics = {{qboard::AtticKind::FXS, 128}, {qboard::AtticKind::FXO, 128}};
    desc.boards.push_back(board);
  }
  return desc;
}

// A line command of the benchmark: its low half names the line, and its answer is the line's
// level receipt (level << 24 | type << 16 | line), which the driver takes like any other tick's
// receipt. (An answer of the command word itself would be a receipt of no known type, each one
// logged as an error.)
constexpr uint32_t kLineCommand = 0x41000000u;
constexpr uint32_t kLevelReceiptType = 0x08;

uint32_t LevelReceiptFor(uint32_t command) {
  const uint32_t line = command & 0xFFFF;
  return (line % 16) << 24 | kLevelReceiptType << 16 | line;
}

// The driver loaded, the machine's boards started by the PnP manager and opened by one
// client process. With answer set, each board's firmware answers every line command with
// that line's level receipt.
class OpenMachine {
 public:
  OpenMachine(qboard::MachineDesc desc, bool answer) {
    qk::ClockUseVirtual();
    qk::DpcSetManual(true);
    qk::LoadDriver(DriverEntry, u"QuillMX", &driver_);
    machine_ = qboard::Machine::Create(std::move(desc), nullptr);
    machine_->Attach(nullptr);
    for (const qk::PnpDevice& device : machine_->PnpDevices()) {
      qk::PnpNode* node = nullptr;
      qk::PnpAddDevice(driver_, device, &node);
      qk::PnpStartDevice(node);
      nodes_.push_back(node);
    }
    process_ = qk::UserAttachProcess(getpid(), getuid(), 64);
    qk::UserCreate(process_, u"\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, &file_);
    for (size_t i = 0; i < machine_->BoardCount(); ++i) {
      qboard::Board& board = machine_->GetBoard(i);
      if (answer) {
        board.WithFirmware([](qboard::Firmware& fw) {
          fw.OnPacket(qboard::kClassLine, [](qboard::FirmwareContext& ctx, const qboard::Packet& p) {
            uint32_t word = 0;
            std::memcpy(&word, p.payload.data(), std::min(p.payload.size(), sizeof word));
            const uint32_t receipt = LevelReceiptFor(word);
            uint8_t bytes[sizeof receipt];
            std::memcpy(bytes, &receipt, sizeof receipt);
            ctx.Send(qboard::kClassLine, 0, p.header.address & 0x0FFFFFFF, bytes);
          });
        });
      }
      Open(board);
    }
  }
  ~OpenMachine() {
    qk::UserDetachProcess(process_);
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) qk::PnpRemoveDevice(*it);
    qk::UnloadDriver(driver_);
    qk::DpcSetManual(false);
  }
  bool ok() const { return opened_ == machine_->BoardCount(); }
  TMainExt* ext() const { return g_lpMainExt; }
  PDEVICE_OBJECT device() const { return ext()->lpDeviceObject; }
  size_t boards() const { return machine_->BoardCount(); }

  // One command per line into the board's 'Ioctl' ring, as the request paths queue them.
  void QueueLineCommands(ULONG slot) {
    TBoard& board = ext()->Boards[slot];
    for (ULONG line = 0; line < board.dwMaxLines; ++line) {
      struct {
        THPIHdr header;
        ULONG word;
      } packet{{kPacketBytes, HPI_CLASS_LINE, 0, dwHpiAddress(board.Lines[line].dwAddressID, slot), 0},
               kLineCommand | line};
      packet.header.dwAddress2 = dwHpiAddress2(packet.header.dwAddress);
      _dwWriteMemBlock(&board.mbIoctlTmsQueue, &packet, sizeof(packet), 1);
    }
  }

 private:
  void Open(qboard::Board& board) {
    std::vector<uint8_t> image;
    qmkimage::WriteImage(qmkimage::DefaultImage(qmkimage::BoardKind::MX, qmkimage::E1Signalling::EDSS1), &image,
                         nullptr);
    TOpenBoardParams64 params{};
    params.dwBasePort = static_cast<ULONG>(board.Placement().portBase);
    params.lpImage = reinterpret_cast<ULONG64>(image.data());
    params.dwImageSize = static_cast<ULONG>(image.size());
    std::vector<uint8_t> input(sizeof(params));
    std::memcpy(input.data(), &params, sizeof(params));
    NTSTATUS status = STATUS_PENDING;
    qk::UserControl(file_, 1, IOCTL_OPEN_BOARD, input, sizeof(TOpenBoardResult),
                    [&status](qk::UserCompletion&& c) { status = c.status; });
    opened_ += status == STATUS_SUCCESS ? 1 : 0;
  }

  PDRIVER_OBJECT driver_ = nullptr;
  std::unique_ptr<qboard::Machine> machine_;
  std::vector<qk::PnpNode*> nodes_;
  qk::UserProcess* process_ = nullptr;
  qk::UserFile* file_ = nullptr;
  size_t opened_ = 0;
};

void RunDpc(OpenMachine& machine) { DpcForIsr(nullptr, machine.device(), nullptr, nullptr); }

void BM_DpcPassDefaultMachine(benchmark::State& state) {
  OpenMachine machine(qboard::DefaultMachine(), false);
  if (!machine.ok()) {
    state.SkipWithError("boards did not open");
    return;
  }
  for (auto _ : state) RunDpc(machine);
  state.counters["boards"] = static_cast<double>(machine.boards());
}
BENCHMARK(BM_DpcPassDefaultMachine)->Unit(benchmark::kMicrosecond);

// 16 boards x 256 lines: each tick 256 commands out and the 256 answers of the last tick in.
void BM_DpcPass16Boards256Lines(benchmark::State& state) {
  OpenMachine machine(BusyMachine(), true);
  if (!machine.ok()) {
    state.SkipWithError("boards did not open");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (ULONG slot = 0; slot < machine.boards(); ++slot) machine.QueueLineCommands(slot);
    state.ResumeTiming();
    RunDpc(machine);
  }
  state.counters["packets_each_way"] = benchmark::Counter(16.0 * 256, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["device_error"] = static_cast<double>(machine.ext()->dwDeviceErrorState);
}
BENCHMARK(BM_DpcPass16Boards256Lines)->Unit(benchmark::kMicrosecond);

// The same blocks through HDMA_Exchange alone: per board one 256-packet block out and the
// firmware's 256 answers in.
void BM_BareExchange16Boards256Lines(benchmark::State& state) {
  OpenMachine machine(BusyMachine(), true);
  if (!machine.ok()) {
    state.SkipWithError("boards did not open");
    return;
  }
  const uint32_t payload = 256 * kPacketBytes;
  std::vector<uint32_t> tx(1 + payload / 4, 0);
  tx[0] = payload;
  for (uint32_t i = 0; i < 256; ++i) {
    THPIHdr header{kPacketBytes, HPI_CLASS_LINE, 0, dwHpiAddress(0x00530000 + i, 0), 0};
    std::memcpy(reinterpret_cast<uint8_t*>(tx.data() + 1) + i * kPacketBytes, &header, sizeof(header));
  }
  std::vector<uint8_t> rx(0x8000 + 4096);
  for (auto _ : state) {
    for (uint32_t slot = 0; slot < machine.boards(); ++slot) {
      uint32_t received = 0;
      benchmark::DoNotOptimize(HDMA_Exchange(slot, tx.data(), uint32_t(tx.size() * 4), rx.data(),
                                             uint32_t(rx.size()), &received));
    }
  }
}
BENCHMARK(BM_BareExchange16Boards256Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
