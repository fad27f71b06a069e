// Fuzz target of the main device's control codes, of the ISDNM device's command records and
// of the board command queue. The driver is loaded once into the in-process kernel with one
// open board; each input is a list of control requests (code, lengths, contents) sent
// through the kernel's user I/O path, from a 64-bit or a 32-bit client, a list of ISDNM
// device writes, or a list of command batches for the board's queue; the packets queued are
// then taken the way the DPC takes them. After every input the
// driver must still answer the version request, and no verifier report may have come.
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <qk/clock.h>
#include <qk/dpc.h>
#include <qk/loader.h>
#include <qk/userio.h>
#include <qk/verifier.h>
#include <quill/ioctl_codes.h>
#include <quill/isdnm_records.h>
#include <quill/log_records.h>

#include "command_queue.h"
#include "driver_state.h"

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

constexpr ULONG kSlot = 0;
constexpr size_t kMaxRequests = 24;
constexpr uint32_t kMaxLength = 70000;
// One opcode of each handling of the queue.
constexpr uint8_t kOpcodes[] = {0xB5, 0x88, 0xC7, 0xC2, 0x89, 0xC8, 0x86, 0xCF, 0x85, 0xCA, 0xCB, 0x93, 0x90};

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word(size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | Byte();
    return value;
  }
  bool More() const { return at < size; }
};

struct Machine {
  PDRIVER_OBJECT driver = nullptr;
  qk::UserProcess* process64 = nullptr;
  qk::UserProcess* process32 = nullptr;
  qk::UserFile* main64 = nullptr;
  qk::UserFile* main32 = nullptr;
  qk::UserProcess* processIsdnm = nullptr;  // the ISDNM device gives its process a context
  qk::UserFile* isdnm = nullptr;
  TE1TsInfo tsInfo{6, 0x05304003, 0, 0};
};
Machine* g_machine;

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_ioctl: %s\n", what);
  std::abort();
}

// Sends one request through start(done) and waits for its completion.
template <typename Start>
qk::UserCompletion Await(Start start) {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  qk::UserCompletion result{};
  start([&](qk::UserCompletion&& completion) {
    std::lock_guard lock(mutex);
    result = std::move(completion);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return done; });
  return result;
}

qk::UserCompletion Control(qk::UserFile* file, uint32_t code, const std::vector<uint8_t>& input, uint32_t output) {
  return Await([&](qk::UserCompletionFn done) { qk::UserControl(file, 1, code, input, output, std::move(done)); });
}

// One open board as a board open leaves it: lines of every kind the queue translates, a
// voice resource, H.100 interface lines and the SWITCH.
void OpenFakeBoard(TMainExt* ext) {
  TBoard& board = ext->Boards[kSlot];
  board.dwState = BOARD_STATE_RUNNING;
  board.lpMainExt = ext;
  board.dwMaxLines = 8;
  board.dwSwitchID = 0x0581800A;
  board.bH100Present = 1;
  board.dwH100LineCount = 8;
  board.dwVoiceResourceID[5] = 0x05706005;
  board.dwIsdnmLineAmount = 2;
  board.dwIsdnmLineID[0] = 0x05470000;  // line 1 has no command address
  board.Tsp.dwTmsCount = 30;
  if (dwOpenMemBlock(&board.mbDpcTmsQueue, COMMAND_RING_SIZE) == 0 ||
      dwOpenMemBlock(&board.mbIoctlTmsQueue, COMMAND_RING_SIZE) == 0) {
    Fail("no memory for the command rings");
  }
  const BYTE kinds[8] = {LINE_KIND_FXS, LINE_KIND_FXO, LINE_KIND_FXOM, LINE_KIND_E1TS,
                         LINE_KIND_E1TS, LINE_KIND_ISDNM, LINE_KIND_H100, LINE_KIND_E1MON};
  for (ULONG i = 0; i < 8; ++i) {
    board.Lines[i].bKind = kinds[i];
    board.Lines[i].dwAddressID = 0x05301000 + i;
    board.Lines[i].dwVoiceResource = i == 1 ? 5 : (i == 2 ? 3000 : QUILLMX_NO_LINE);
  }
  board.Lines[3].lpE1TsInfo = &g_machine->tsInfo;
  for (TProcessContext& context : ext->ProcessContexts) {
    if (context.lpProcess != nullptr) {
      board.lpProcess[0] = &context;
      board.Lines[0].lpOwner = &context;
      break;
    }
  }
  board.dwHandle = kSlot;
}

Machine* Start() {
  qk::ClockUseVirtual();
  qk::DpcSetManual(true);
  qk::VerifierSetHandler([](const qk::VerifierReport& report) {
    std::fprintf(stderr, "%s\n", report.Text().c_str());
    std::abort();
  });
  g_machine = new Machine;
  if (qk::LoadDriver(DriverEntry, u"QuillMX", &g_machine->driver) != STATUS_SUCCESS) {
    Fail("the driver does not load");
  }
  g_machine->process64 = qk::UserAttachProcess(getpid(), getuid(), 64);
  g_machine->process32 = qk::UserAttachProcess(getpid(), getuid(), 32);
  const auto open = [](qk::UserProcess* process, qk::UserFile** file) {
    if (qk::UserCreate(process, u"\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, file) != STATUS_SUCCESS) {
      Fail("the main device does not open");
    }
  };
  open(g_machine->process64, &g_machine->main64);
  open(g_machine->process32, &g_machine->main32);
  g_machine->processIsdnm = qk::UserAttachProcess(getpid(), getuid(), 64);
  if (qk::UserCreate(g_machine->processIsdnm, u"\\\\.\\QUILLMX_ISDNM", GENERIC_READ | GENERIC_WRITE, 0,
                     &g_machine->isdnm) != STATUS_SUCCESS) {
    Fail("the ISDNM device does not open");
  }
  OpenFakeBoard(g_lpMainExt);
  return g_machine;
}

uint32_t PickCode(Input& in) {
  const uint8_t choice = in.Byte();
  if (choice < 2 * QUILLMX_IOCTL_COUNT) {
    return g_aIoctlCodeNames[choice % QUILLMX_IOCTL_COUNT].dwCode;
  }
  return choice % 2 == 0 ? in.Word(4) : QUILLMX_CTL_CODE(in.Word(2) & 0xFFF);
}

uint32_t PickLength(Input& in) {
  const uint8_t kind = in.Byte();
  if (kind < 200) {
    return kind;  // the lengths the records have
  }
  return in.Word(3) % kMaxLength;
}

void SendRequests(Machine* m, Input& in) {
  for (size_t n = 0; n < kMaxRequests && in.More(); ++n) {
    const uint8_t flags = in.Byte();
    const uint32_t code = PickCode(in);
    std::vector<uint8_t> input(PickLength(in));
    const uint32_t output = PickLength(in);
    for (uint8_t& byte : input) {
      byte = in.Byte();
    }
    g_lpMainExt->bInterruptConnected = (flags & 0x02) != 0;
    g_lpMainExt->dwDeviceErrorState = (flags & 0x04) != 0 ? 0xFF04 : 0;
    const qk::UserCompletion answer = Control((flags & 0x01) != 0 ? m->main32 : m->main64, code, input, output);
    if (answer.information > output || answer.data.size() > output) {
      Fail("more output than the caller's buffer");
    }
  }
  g_lpMainExt->bInterruptConnected = 0;
  g_lpMainExt->dwDeviceErrorState = 0;
}

// Takes every packet out of the board's command rings, as the DPC does.
void DrainRings() {
  TBoard* board = &g_lpMainExt->Boards[kSlot];
  for (TMemBlock* ring : {&board->mbDpcTmsQueue, &board->mbIoctlTmsQueue}) {
    UCHAR packet[QUEUE_MAX_PACKET_BYTES];
    BOOLEAN bad = FALSE;
    while (dwTakeQueuedPacket(ring, packet, sizeof(packet), &bad) != 0) {
    }
    if (bad || dwGetMemBlockUsed(ring) != 0) {
      Fail("the queue left a packet the DPC cannot take");
    }
  }
}

void QueueBatches(Input& in) {
  std::vector<ULONG> words;
  for (size_t n = 0; n < kMaxRequests && in.More(); ++n) {
    const ULONG line = in.Byte() % 20;
    const ULONG count = in.Byte() % 2 == 0 ? in.Byte() % 8 : in.Word(2) % 600;
    words.resize(count + 1);
    for (ULONG i = 0; i < count; ++i) {
      const uint8_t kind = in.Byte();
      words[i] = kind < 128 ? in.Word(4) : (kind % 4) << 14 | in.Byte() % 24;  // endpoints and small lines
    }
    if (count != 0 && in.Byte() % 2 == 0) {
      words[0] = static_cast<ULONG>(kOpcodes[in.Byte() % sizeof(kOpcodes)]) << 24 | (words[0] & 0x00FFFFFF);
    }
    if (in.Byte() % 4 == 0) {
      EnterDpcContext(g_lpMainExt);
    }
    dwPutCmdToBoardQueue(g_lpMainExt, kSlot, line, count != 0 ? words.data() : nullptr, count);
    LeaveDpcContext(g_lpMainExt);
  }
  DrainRings();
  g_lpMainExt->dwDeviceErrorState = 0;
}

// ISDNM device writes of records whose fields are valid or taken from the input.
void WriteIsdnmRecords(Machine* m, Input& in) {
  for (size_t n = 0; n < kMaxRequests && in.More(); ++n) {
    std::vector<uint8_t> data;
    for (uint8_t records = in.Byte() % 4; records > 0; --records) {
      const uint8_t flags = in.Byte();
      const ULONG command = in.Byte() % 40;
      TIsdnmMessageHeader header{ISDNM_HEADER_SIZE + command, LOG_MESSAGE_MEDIA, kSlot, in.Byte() % 3u};
      if ((flags & 0x01) != 0) header.dwLenInBytes = in.Word(4);
      if ((flags & 0x02) != 0) header.dwMedia = in.Word(4);
      if ((flags & 0x04) != 0) header.dwBoardHandle = in.Word(1);
      const size_t at = data.size();
      data.resize(at + sizeof(header) + command);
      std::memcpy(data.data() + at, &header, sizeof(header));
      for (size_t i = at + sizeof(header); i < data.size(); ++i) data[i] = in.Byte();
      if ((flags & 0x08) != 0) data.resize(data.size() - in.Byte() % (data.size() + 1));  // cut short
    }
    g_lpMainExt->bInterruptConnected = 1;
    const qk::UserCompletion answer =
        Await([&](qk::UserCompletionFn done) { qk::UserWrite(m->isdnm, 1, data, 0, std::move(done)); });
    if (answer.information > data.size()) {
      Fail("a write used more bytes than it was given");
    }
  }
  g_lpMainExt->bInterruptConnected = 0;
  DrainRings();
}

void CheckVersion(Machine* m) {
  const qk::UserCompletion answer = Control(m->main64, IOCTL_GET_VERSION, {}, 16);
  const ULONG expected[4] = {10, 2, 5, 10};
  if (answer.status != STATUS_SUCCESS || answer.data.size() != sizeof(expected) ||
      std::memcmp(answer.data.data(), expected, sizeof(expected)) != 0) {
    Fail("the version request is not answered");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine* m = g_machine != nullptr ? g_machine : Start();
  Input in{data, size};
  const uint8_t mode = in.Byte();
  if (mode % 4 == 0) {
    QueueBatches(in);
  } else if (mode % 4 == 3 && mode >= 128) {
    WriteIsdnmRecords(m, in);
  } else {
    SendRequests(m, in);
  }
  CheckVersion(m);
  return 0;
}

// Closes the handles (the last close closes the board) and unloads the driver, whose
// verifier then checks for leaks. For the smoke test; a fuzzing run just exits.
extern "C" void QuillFuzzIoctlFinish() {
  if (g_machine == nullptr) {
    return;
  }
  qk::UserClose(g_machine->main64);
  qk::UserClose(g_machine->main32);
  qk::UserClose(g_machine->isdnm);
  qk::UserDetachProcess(g_machine->process64);
  qk::UserDetachProcess(g_machine->process32);
  qk::UserDetachProcess(g_machine->processIsdnm);
  qk::DpcDrain();
  qk::UnloadDriver(g_machine->driver);
  if (g_lpMainExt != nullptr) {
    Fail("the driver did not unload");
  }
  qk::VerifierSetHandler({});
  qk::DpcSetManual(false);
  delete g_machine;
  g_machine = nullptr;
}
