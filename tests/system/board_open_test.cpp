// Boards of the machine opened and closed by programs: through the Win32 layer, the wire and
// the kernel, against quillhost's machine in the test process on the virtual clock. Images
// are the ones the build writes with tools/mkimage.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <qboard/board.h>
#include <qboard/resource_map.h>
#include <qk/dpc.h>
#include <qmkimage/image.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "pnp_requests.h"
#include "quillhost/testhost.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the client
// inherits the test's environment.
extern char** environ;

namespace {

// 10,000,000 ns is one tick of 10 ms.
constexpr int64_t kTickNs = 10'000'000;

std::vector<uint8_t> ReadImage(const char* name) {
  // An image that is missing yields an empty vector, so the failure appears later, when the open
  // is refused.
  std::ifstream file(std::string(QUILL_IMAGE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// MK and MR share one image. Models not named here, QuillMW among them, get the MX image.
const char* ImageNameFor(qboard::BoardModel model) {
  switch (model) {
    case qboard::BoardModel::QuillNX: return "QuillNX_EDSS1.bin";
    case qboard::BoardModel::QuillMK:
    case qboard::BoardModel::QuillMR: return "QuillMX64_EDSS1.bin";
    default: return "QuillMX_EDSS1.bin";
  }
}

struct Reply {
  NTSTATUS status = 0;
  DWORD bytes = 0;
};

// One program's handle on the main device; requests answer the driver's NTSTATUS.
class Driver {
 public:
  Driver() {
    // A constructor cannot report failure, so a refused open stays in device_ as
    // INVALID_HANDLE_VALUE and tests ask ok() before they go on.
    device_ = CreateFileA("\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
  }
  ~Driver() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  }
  bool ok() const { return device_ != INVALID_HANDLE_VALUE; }

  // Sends one request and returns only when it has finished. The other requests of this class are
  // built on it, so they are synchronous although the handle is overlapped.
  Reply Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength) {
    OVERLAPPED overlapped{};
    // Each call has its own manual-reset event, so completions of different requests cannot be
    // confused.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Reply reply;
    // TRUE means that the request is already done. With ERROR_IO_PENDING the driver may still use
    // the buffers and the OVERLAPPED on this stack, so leaving before completion would let it
    // write into dead memory.
    if (!DeviceIoControl(device_, code, const_cast<void*>(in), inLength, out, outLength, &reply.bytes, &overlapped) &&
        GetLastError() == ERROR_IO_PENDING) {
      GetOverlappedResult(device_, &overlapped, &reply.bytes, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    // Tests compare exact NTSTATUS values. They are taken from Internal because several of them
    // can map to the same Win32 error.
    reply.status = static_cast<NTSTATUS>(overlapped.Internal);
    return reply;
  }
  NTSTATUS Open(ULONG port, const std::vector<uint8_t>& image, TOpenBoardResult* result,
                TOpenBoardParams params = {}) {
    params.dwBasePort = port;
    // Only a pair of zeros is replaced by the real image. A null pointer with size 1, or a valid
    // pointer with size 4, reaches the driver as it is, which the failure table below depends on.
    if (params.lpImage == 0 && params.dwImageSize == 0) {
      params.lpImage = reinterpret_cast<decltype(params.lpImage)>(image.data());
      params.dwImageSize = static_cast<ULONG>(image.size());
    }
    return Control(IOCTL_OPEN_BOARD, &params, sizeof(params), result, sizeof(*result)).status;
  }
  NTSTATUS Close(ULONG handle) { return Control(IOCTL_CLOSE_BOARD, &handle, sizeof(handle), nullptr, 0).status; }
  NTSTATUS StartInterrupt() { return Control(IOCTL_START_INTERRUPT, nullptr, 0, nullptr, 0).status; }
  TDebugData Debug() {
    // Starts zeroed because the status of the request is not passed on; a request that fills in
    // nothing reads as zeros.
    TDebugData data{};
    Control(IOCTL_GET_DEBUG_DATA, nullptr, 0, &data, sizeof(data));
    return data;
  }

 private:
  HANDLE device_ = INVALID_HANDLE_VALUE;
};

// The board client program as a second process.
class Client {
 public:
  // Starts the client with two pipes: "in" carries commands to its standard input and "out" brings
  // its answers back. Line, Send and Exit then work on the parent's ends as stdio streams.
  Client(ULONG port, const char* image) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the parent's ends. Holding the write end of its own input, it would
    // never see end of file there.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // These strings are named variables because argv points into them and they have to live until
    // posix_spawn returns.
    const std::string portText = std::to_string(port);
    const std::string imagePath = std::string(QUILL_IMAGE_DIR) + "/" + image;
    char* argv[] = {const_cast<char*>(BOARD_CLIENT), const_cast<char*>(portText.c_str()),
                    const_cast<char*>(imagePath.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, BOARD_CLIENT, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. With its own copy of the answer pipe's write end still
    // open, Line would block forever after the client died, where now it gets end of file.
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Client() { Exit(); }
  // The next answer line, "word STATUS ...".
  std::string Line() {
    char line[128] = {};
    // Blocks until a line arrives and keeps its newline, which is why tests compare with "open 0
    // 0\n". End of file gives an empty string.
    return std::fgets(line, sizeof line, from_) != nullptr ? std::string(line) : std::string();
  }
  void Send(const char* command) {
    std::fprintf(to_, "%s\n", command);
    // A stream on a pipe is buffered, so without the flush the command would stay here while both
    // processes wait for each other.
    std::fflush(to_);
  }
  void Exit() {
    // A pid of 0 means that no client is running, so the destructor does nothing after an explicit
    // Exit.
    if (pid_ == 0) return;
    Send("exit");
    int status = 0;
    // Reaps the child and makes sure that it has ended before Exit returns. The command has to be
    // sent first, or this would wait for a process that is still reading its input.
    waitpid(pid_, &status, 0);
    fclose(to_);
    fclose(from_);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// Appends the extra board at the end, so the default boards keep their indexes. Its two attics are
// described as 4 FXS and 4 FXO.
qboard::MachineDesc MachineWithQuillMW() {
  qboard::MachineDesc desc = qboard::DefaultMachine();
  qboard::BoardDesc mw;
  mw.model = qboard::BoardModel::QuillMW;
  mw.factoryNumber = 0x00164001;
  mw.attics = {{qboard::AtticKind::FXS, 4}, {qboard::AtticKind::FXO, 4}};
  desc.boards.push_back(mw);
  return desc;
}

// Fixture for the tests below. One index picks a board's state, port, image and PnP node alike, so
// the helpers can be combined freely for the same board.
class BoardOpen : public quillhost::HostTest {
 protected:
  BoardOpen() : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = MachineWithQuillMW()}) {}

  qboard::Board& BoardAt(size_t i) { return host_.host().boards()->GetBoard(i); }
  // The port is read from the running machine's placement, not from the board's description.
  ULONG PortOf(size_t i) { return static_cast<ULONG>(BoardAt(i).Placement().portBase); }
  std::vector<uint8_t> ImageOf(size_t i) { return ReadImage(ImageNameFor(BoardAt(i).Desc().model)); }
  qk::PnpNode* NodeOf(size_t i) { return host_.host().boardNodes()[i].node; }
  // Ticks of the virtual clock, each followed by the DPCs it queued.
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) {
      host_.Advance(std::chrono::nanoseconds(kTickNs));
      // Each tick's DPCs finish before the clock moves again, so counters read after Ticks are
      // settled.
      qk::DpcWaitIdle();
    }
  }
};

TEST_F(BoardOpen, EveryBoardOpensWithTheLinesOfItsDescription) {
  Driver driver;
  ASSERT_TRUE(driver.ok());
  for (size_t i = 0; i < host_.host().boards()->BoardCount(); ++i) {
    SCOPED_TRACE(i);
    TOpenBoardResult result{};
    ASSERT_EQ(driver.Open(PortOf(i), ImageOf(i), &result), STATUS_SUCCESS) << driver.Debug().dwLoadTrace;
    // The expected lines and voices are worked out from the description, independently of what the
    // driver reports.
    const qboard::ResourceMap map = qboard::BuildResourceMap(BoardAt(i).Desc());
    // No board is closed inside the loop, so handles are given out in step with the index: board 0
    // gets 0, board 1 gets 1.
    EXPECT_EQ(result.dwBoardHandle, i);
    // This has to stop the test on a mismatch, because the loop below uses the expected count to
    // index the returned array.
    ASSERT_EQ(result.dwLineCount, map.lines.size());
    for (size_t line = 0; line < map.lines.size(); ++line) {
      EXPECT_EQ(result.bLineKind[line], map.lines[line].kind) << "line " << line;
    }
    EXPECT_EQ(result.dwVoiceResourceCount, map.voices.size());
    EXPECT_NE(result.dwImageVersion, 0u);
  }
}

// One way for an open to fail. The fault is injected into the board beforehand, while the request
// function may change the image, the parameters or the port just before they are sent. The
// remaining fields are what the driver must answer and leave in its debug data.
struct FailedStep {
  const char* name;
  std::function<void(qboard::BoardFaults&)> fault;  // on board 0 (QuillMX) or 1 (QuillNX)
  size_t board;
  std::function<void(std::vector<uint8_t>&, TOpenBoardParams&, ULONG&)> request;
  NTSTATUS status;
  ULONG loadTrace;
  USHORT why;  // lpwPack[0] after board-initialisation failures, else 0
};

void NoFault(qboard::BoardFaults&) {}
void SameRequest(std::vector<uint8_t>&, TOpenBoardParams&, ULONG&) {}
std::function<void(qboard::BoardFaults&)> Receipts(qboard::ReceiptFault fault) {
  // The fault is captured by value because the returned function runs long after this call has
  // ended.
  return [fault](qboard::BoardFaults& f) { f.firmware.receipts = fault; };
}

// An image whose header text has no blank in its first 64 bytes, sealed again.
void NoSignallingName(std::vector<uint8_t>& image, TOpenBoardParams&, ULONG&) {
  // Changes only blanks and only within the first 64 bytes, so the rest of the image stays as
  // built.
  for (size_t i = 0; i < 64; ++i) {
    if (image[i] == ' ') image[i] = '_';
  }
  qmkimage::SealImage(image);
}

// Replaces the image with an MX one that has no weights, so it suits only steps on board 0. It
// serves the one step that needs both a board fault and a changed request.
void WithoutWeights(std::vector<uint8_t>& image, TOpenBoardParams&, ULONG&) {
  std::string error;
  qmkimage::ImageSpec spec = qmkimage::DefaultImage(qmkimage::BoardKind::MX, qmkimage::E1Signalling::EDSS1);
  spec.weights.clear();
  ASSERT_TRUE(qmkimage::WriteImage(spec, &image, &error)) << error;
}

TEST_F(BoardOpen, EveryFailedStepAnswersItsStatusAndNamesItself) {
  using qboard::ReceiptFault;
  // A row that sets the image pointer or size itself escapes the automatic filling in Open. That
  // is why the row without an image uses size 1 with a null pointer: with 0 in both, the good
  // image would be sent.
  const std::vector<FailedStep> steps = {
      {"no board on the port", NoFault, 0, [](auto&, auto&, ULONG& port) { port = 0x1234; },
       STATUS_INVALID_PARAMETER, LOAD_TRACE_NO_PNP_BOARD, 0},
      {"no image", NoFault, 0, [](auto&, TOpenBoardParams& p, ULONG&) { p.lpImage = 0; p.dwImageSize = 1; },
       STATUS_NOT_MAPPED_DATA, LOAD_TRACE_NO_IMAGE, 0},
      {"image not readable", NoFault, 0,
       [](auto&, TOpenBoardParams& p, ULONG&) { p.lpImage = 0x1000; p.dwImageSize = 9000; },
       STATUS_NOT_MAPPED_DATA, LOAD_TRACE_LOCK_IMAGE, 0},
      {"label of another board", NoFault, 0, [](std::vector<uint8_t>& image, auto&, ULONG&) {
         image = ReadImage("QuillMX64_EDSS1.bin");
         image[7] = '6';  // "QUILLMX6..."
       }, STATUS_NOT_MAPPED_DATA, LOAD_TRACE_IMAGE_LABEL, 0},
      {"image shorter than its label", NoFault, 0,
       [](std::vector<uint8_t>& image, TOpenBoardParams& p, ULONG&) {
         p.lpImage = reinterpret_cast<decltype(p.lpImage)>(image.data());
         p.dwImageSize = 4;
       }, STATUS_NOT_MAPPED_DATA,
       LOAD_TRACE_IMAGE_LABEL, 0},
      {"boot refused", [](qboard::BoardFaults& f) { f.firmware.refuseBoot = qboard::BootRefusal::UnknownBoard; }, 0,
       SameRequest, STATUS_IO_DEVICE_ERROR, LOAD_TRACE_LOAD_DSP, 0},
      {"no receipts", Receipts(ReceiptFault::Never), 0, SameRequest, STATUS_DEVICE_NOT_READY,
       LOAD_TRACE_BOARD_INIT, BOARD_INIT_NO_RECEIPT},
      {"a DSP receipt missing", Receipts(ReceiptFault::MissingDspReceipt), 0, SameRequest, STATUS_DEVICE_NOT_READY,
       LOAD_TRACE_BOARD_INIT, BOARD_INIT_NO_RECEIPT},
      {"assertion", Receipts(ReceiptFault::Assertion), 0, SameRequest, STATUS_IO_DEVICE_ERROR,
       LOAD_TRACE_BOARD_INIT, BOARD_INIT_ASSERTION},
      {"too many map elements", Receipts(ReceiptFault::TooManyElements), 0, SameRequest, STATUS_TOO_MANY_COMMANDS,
       LOAD_TRACE_BOARD_INIT, BOARD_INIT_TOO_MANY_MAP_ELEMENTS},
      {"map out of order", Receipts(ReceiptFault::OutOfOrder), 0, SameRequest, STATUS_TOO_MANY_COMMANDS,
       LOAD_TRACE_BOARD_INIT, BOARD_INIT_MAP_ELEMENT_ORDER},
      {"map without its count", Receipts(ReceiptFault::NoCount), 0, SameRequest, STATUS_TOO_MANY_COMMANDS,
       LOAD_TRACE_BOARD_INIT, BOARD_INIT_MAP_ELEMENT_ORDER},
      {"weight entry that does not parse", Receipts(ReceiptFault::BadWeightEntry), 0, WithoutWeights,
       STATUS_IO_DEVICE_ERROR, LOAD_TRACE_BOARD_INIT, BOARD_INIT_BAD_RECEIPT},
      {"E1 board without a signalling name", NoFault, 1, NoSignallingName, static_cast<NTSTATUS>(0xC000008AL),
       LOAD_TRACE_E1_SIGNALLING_LABEL, 0},
  };
  Driver driver;
  ASSERT_TRUE(driver.ok());
  for (const FailedStep& step : steps) {
    SCOPED_TRACE(step.name);
    qboard::Board& board = BoardAt(step.board);
    board.Inject(step.fault);
    // Taken before the open, so the comparison below counts only resets caused by this step.
    const uint64_t resets = board.Status().dspResets;
    std::vector<uint8_t> image = ImageOf(step.board);
    TOpenBoardParams params{};
    ULONG port = PortOf(step.board);
    // Starts from a good image and the board's real port; the step then spoils just what it is
    // about, such as the port becoming 0x1234.
    step.request(image, params, port);
    TOpenBoardResult result{};
    EXPECT_EQ(driver.Open(port, image, &result, params), step.status);
    // Read before the board is opened again, while the debug data still describes the failure.
    const TDebugData debug = driver.Debug();
    EXPECT_EQ(debug.dwLoadTrace, step.loadTrace);
    // A 0 means that the step makes no statement about this word, not that the word must be 0.
    if (step.why != 0) {
      EXPECT_EQ(debug.lpwPack[0], step.why);
    }
    // Clears every fault at once. Without this the good open further down would fail too, and the
    // fault would leak into later steps.
    board.Inject([](qboard::BoardFaults& f) { f = qboard::BoardFaults{}; });
    // Only failures that reached the loading of the DSP must have reset it. The two image traces
    // are left out by name, so their numeric position does not matter.
    if (step.loadTrace >= LOAD_TRACE_LOAD_DSP && step.loadTrace != LOAD_TRACE_LOCK_IMAGE &&
        step.loadTrace != LOAD_TRACE_IMAGE_LABEL) {
      EXPECT_GT(board.Status().dspResets, resets) << "a failed open leaves no DSP running";
    }
    // The slot is free again: the board opens in it.
    ASSERT_EQ(driver.Open(PortOf(step.board), ImageOf(step.board), &result), STATUS_SUCCESS);
    // The handle is 0 for board 1 as well, because nothing else is open: handles number the slots,
    // not the boards.
    EXPECT_EQ(result.dwBoardHandle, 0u);
    // Leaves no board open, so the next step begins from the same state.
    EXPECT_EQ(driver.Close(0), STATUS_SUCCESS);
  }
}

TEST_F(BoardOpen, TwoProgramsShareABoardThatClosesWhenTheLastLeaves) {
  Driver driver;
  TOpenBoardResult result{};
  ASSERT_EQ(driver.Open(PortOf(0), ImageOf(0), &result), STATUS_SUCCESS);
  // The boot count is the evidence that joining a running board does not load it again.
  const uint64_t boots = BoardAt(0).Status().firmware.boots;
  Client other(PortOf(0), ImageNameFor(BoardAt(0).Desc().model));
  EXPECT_EQ(other.Line(), "open 0 0\n") << "the second program gets the running board";
  EXPECT_EQ(BoardAt(0).Status().firmware.boots, boots) << "the DSP was not loaded again";
  TOpenBoardResult again{};
  // This program has now opened the board twice but closes it just once below. The board still
  // goes down when the other program leaves, so a program counts once however often it opens.
  EXPECT_EQ(driver.Open(PortOf(0), ImageOf(0), &again), STATUS_SUCCESS) << "a second open by the same program";
  EXPECT_EQ(driver.Close(0), STATUS_SUCCESS);
  EXPECT_EQ(BoardAt(0).Status().firmware.state, qboard::FirmwareState::Running) << "the other program still uses it";
  // Must be read before the client exits, or the reset being waited for could already be included.
  const uint64_t resets = BoardAt(0).Status().dspResets;
  other.Exit();  // its handle goes with the process
  // Polls, because the close follows from another process ending and not from a request that this
  // test waits for.
  EXPECT_TRUE(quillhost::TestHost::WaitFor([&] { return BoardAt(0).Status().dspResets > resets; }))
      << "the board closed when its last program left";
  EXPECT_EQ(driver.Close(0), STATUS_INVALID_HANDLE);
}

TEST_F(BoardOpen, TheInterruptMovesToTheNextBoardWhenItsOwnerCloses) {
  Driver driver;
  TOpenBoardResult result{};
  ASSERT_EQ(driver.Open(PortOf(0), ImageOf(0), &result), STATUS_SUCCESS);
  ASSERT_EQ(driver.Open(PortOf(1), ImageOf(1), &result), STATUS_SUCCESS);
  ASSERT_EQ(driver.StartInterrupt(), STATUS_SUCCESS);
  // Five ticks must give at least 4 interrupts; the bound leaves one tick of slack.
  Ticks(5);
  const ULONG before = driver.Debug().dwIrqCount;
  EXPECT_GE(before, 4u);
  EXPECT_EQ(driver.Close(0), STATUS_SUCCESS);
  // Sampled after board 0 has closed, so the growth over the next ten ticks belongs to board 1
  // running alone. At least 9 of the 10 must arrive, both as interrupts and as firmware exchanges.
  const uint64_t exchanges = BoardAt(1).Status().firmware.exchanges;
  Ticks(10);
  EXPECT_GE(driver.Debug().dwIrqCount, before + 9) << "the second board's interrupt ticks now";
  EXPECT_GE(BoardAt(1).Status().firmware.exchanges, exchanges + 9);
  EXPECT_EQ(BoardAt(0).Status().firmware.state, qboard::FirmwareState::Halted);
}

// The console's status shows each board, whether a program has it open, and its ticks.
TEST_F(BoardOpen, TheConsoleStatusShowsTheOpenBoardsAndTheirTicks) {
  Driver driver;
  TOpenBoardResult result{};
  // Opens the second board and leaves board 0 closed, so one status text shows both states. The
  // handle is 0 although the board's index is 1.
  ASSERT_EQ(driver.Open(PortOf(1), ImageOf(1), &result), STATUS_SUCCESS);
  ASSERT_EQ(driver.StartInterrupt(), STATUS_SUCCESS);
  Ticks(3);
  const quillhost::CommandReply reply = host_.host().console().Execute("status");
  ASSERT_TRUE(reply.ok);
  EXPECT_NE(reply.text.find("board 0: QuillMX 0x00161001"), std::string::npos) << reply.text;
  EXPECT_NE(reply.text.find("started, closed, 0 ticks"), std::string::npos) << reply.text;
  const std::string open = "started, open as handle 0 with " + std::to_string(result.dwLineCount) +
                           " lines, interrupt owner, ";
  EXPECT_NE(reply.text.find(open), std::string::npos) << reply.text;
  // The search text ends right before the number, so "0 ticks" matches only a count of exactly 0.
  // A count of 10 would not match, since its first digit is 1.
  EXPECT_EQ(reply.text.find(open + "0 ticks"), std::string::npos) << "the open board ticks";
}

TEST_F(BoardOpen, PnpStopAndRemovalAndLowPowerAreRefusedWhileABoardIsOpen) {
  Driver driver;
  TOpenBoardResult result{};
  ASSERT_EQ(driver.Open(PortOf(1), ImageOf(1), &result), STATUS_SUCCESS);
  EXPECT_FALSE(NT_SUCCESS(system_test::QueryStop(NodeOf(1))));
  EXPECT_FALSE(NT_SUCCESS(system_test::QueryRemove(NodeOf(1))));
  // Only board 1 is open, yet sleep is refused for boards 0 to 2: one open board keeps all of them
  // awake.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(NT_SUCCESS(system_test::QuerySleep(NodeOf(i)))) << "board " << i;
  }
  EXPECT_EQ(driver.Close(result.dwBoardHandle), STATUS_SUCCESS);
  EXPECT_EQ(system_test::QueryStop(NodeOf(1)), STATUS_SUCCESS);
  // A granted stop query leaves the node waiting for the stop, so it is cancelled to put the node
  // back to normal work before sleep is asked for.
  EXPECT_EQ(system_test::CancelStop(NodeOf(1)), STATUS_SUCCESS);
  EXPECT_EQ(system_test::QuerySleep(NodeOf(0)), STATUS_SUCCESS);
}

}  // namespace
