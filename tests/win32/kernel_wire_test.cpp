// Programs through the Win32 layer, the wire and the real kernel, with a tiny test driver:
// the machine host's path end to end, started inside the test process.
#include <windows.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "hostlink/server.h"
#include "qk/verifier.h"
#include "wiredrv.h"

namespace {

// Drives a test driver through Win32 calls that travel over a host socket to a server running
// inside the test process. The fixture sets up the socket path, loads the driver and then starts
// the server; the tests open the device and issue controls, reads and writes, some of them from
// child processes. Verifier reports are collected under a lock during a test and become failures
// at teardown. The pending-read count obtained through a control lets one client observe what
// another client left in the driver.
constexpr const char* kDevice = "\\\\.\\WIRETEST";

HANDLE OpenDevice(DWORD flags) {
  return CreateFileA(kDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

DWORD ReadPending(HANDLE device) {
  DWORD pending = 0, returned = 0;
  DeviceIoControl(device, IOCTL_WIRE_PENDING, nullptr, 0, &pending, sizeof pending, &returned, nullptr);
  return pending;
}

class KernelWire : public ::testing::Test {
 protected:
  // The order matters: the socket variable and the verifier handler are in place before the driver
  // loads and the server starts, so reports made during loading are caught as well.
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/quill-kwire-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("QUILL_HOST_SOCKET", (root_ + "/host.sock").c_str(), 1);
    // The handler captures this, so it must not outlive the fixture; TearDown puts the previous
    // one back.
    previous_ = qk::VerifierSetHandler([this](const qk::VerifierReport& report) {
      std::lock_guard guard(reportsLock_);
      reports_.push_back(report.Text());
    });
    ASSERT_TRUE(LoadWireDriver());
    server_ = std::make_unique<hostlink::Server>(hostlink::ServerOptions{"", [](const std::string&) {}});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override {
    // The server goes first, so the driver is unloaded only after its clients have been dropped.
    // Reports are read after the handler is restored, when all of them have been gathered.
    server_.reset();
    UnloadWireDriver();  // the verifier reports what was left behind
    qk::VerifierSetHandler(previous_);
    for (const auto& report : reports_) ADD_FAILURE() << report;
    unsetenv("QUILL_HOST_SOCKET");
    std::system(("rm -rf " + root_).c_str());
  }

  std::string root_;
  std::unique_ptr<hostlink::Server> server_;
  qk::VerifierHandler previous_;
  std::mutex reportsLock_;
  std::vector<std::string> reports_;
};

// A manual-reset event stays signalled after completion, so it can still be checked after
// GetOverlappedResult or CloseHandle. The object must stay alive while its request is pending.
struct Overlapped : OVERLAPPED {
  Overlapped() : OVERLAPPED{} { hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(hEvent); }
};

TEST_F(KernelWire, SynchronousControlsAndTheCallersIdentity) {
  EXPECT_EQ(CreateFileA("\\\\.\\NOSUCH", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE device = OpenDevice(0);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char out[8] = {};
  DWORD returned = 0;
  // The length 4 counts the terminating zero of "abc", which is why out can be compared as a
  // string.
  EXPECT_TRUE(DeviceIoControl(device, IOCTL_WIRE_ECHO, const_cast<char*>("abc"), 4, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(returned, 4u);
  EXPECT_STREQ(out, "abc");
  // Four bytes cannot be echoed into a two-byte output.
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_WIRE_ECHO, const_cast<char*>("abc"), 4, out, 2, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DeviceIoControl(device, 0x12345, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  WireCaller caller{};
  EXPECT_TRUE(DeviceIoControl(device, IOCTL_WIRE_CALLER, nullptr, 0, &caller, sizeof caller, &returned, nullptr));
  EXPECT_EQ(caller.processId, GetCurrentProcessId());
  EXPECT_EQ(caller.is32bit, 0u);
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(KernelWire, OverlappedReadPendsUntilWrittenAndCancels) {
  HANDLE device = OpenDevice(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char in[16] = {};
  Overlapped read;
  EXPECT_FALSE(ReadFile(device, in, sizeof in, nullptr, &read));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // The driver takes one read at a time: the second is refused at once, while the first stays
  // pending for the write below.
  Overlapped second;
  EXPECT_FALSE(ReadFile(device, in, sizeof in, nullptr, &second));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);

  Overlapped write;
  DWORD done = 0;
  // The write completes at once and its five bytes finish the pending read. Because in was
  // zero-filled, "frame" is terminated.
  EXPECT_TRUE(WriteFile(device, "frame", 5, &done, &write));
  EXPECT_EQ(done, 5u);
  EXPECT_TRUE(GetOverlappedResult(device, &read, &done, TRUE));
  EXPECT_EQ(done, 5u);
  EXPECT_STREQ(in, "frame");

  EXPECT_FALSE(ReadFile(device, in, sizeof in, nullptr, &read));
  EXPECT_TRUE(CancelIo(device));
  EXPECT_FALSE(GetOverlappedResult(device, &read, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  // Closing the handle must itself finish the read, so the event is checked with a zero timeout.
  // The handle can no longer be passed to GetOverlappedResult, so the status is read from the
  // record: 0xC0000120 is STATUS_CANCELLED.
  EXPECT_FALSE(ReadFile(device, in, sizeof in, nullptr, &read));
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(WaitForSingleObject(read.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(read.Internal, 0xC0000120u);
}

// Callers on several threads share one handle while a read pends: whichever thread takes an
// answer off the wire, each call gets its own output, and the read completes when written to.
TEST_F(KernelWire, ConcurrentCallersOnOneHandleEachGetTheirOwnAnswer) {
  HANDLE device = OpenDevice(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char in[16] = {};
  Overlapped read;
  EXPECT_FALSE(ReadFile(device, in, sizeof in, nullptr, &read));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  std::vector<std::thread> callers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      Overlapped control;
      for (int n = 0; n < 200; ++n) {
        const std::string text = std::to_string(t) + ":" + std::to_string(n);
        char out[16] = {};
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(device, IOCTL_WIRE_ECHO, const_cast<char*>(text.c_str()), DWORD(text.size() + 1),
                                  out, sizeof out, &returned, &control) ||
                  (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(device, &control, &returned, TRUE));
        if (!ok || text != out) ++wrong[t];
      }
    });
  }
  Overlapped write;
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(device, "frame", 5, &done, &write));
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_TRUE(GetOverlappedResult(device, &read, &done, TRUE));
  EXPECT_STREQ(in, "frame");
  EXPECT_TRUE(CloseHandle(device));
}

// In a second process: reports the kernel's view of it, 32-bit when QUILL_POINTER_BITS says so.
QUILL_CHILD_ROLE(KernelCallerProgram) {
  HANDLE device = OpenDevice(0);
  WireCaller caller{};
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_WIRE_CALLER, nullptr, 0, &caller, sizeof caller, &returned, nullptr)) return 9;
  // The exit code carries the result: 0 or 1 is the 32-bit flag, 8 means the driver saw a
  // different process id, 9 that the control failed.
  const bool own = caller.processId == GetCurrentProcessId();
  return own ? static_cast<int>(caller.is32bit) : 8;
}

TEST_F(KernelWire, EachProcessIsItselfAndAThirtyTwoBitClientIsToldApart) {
  EXPECT_EQ(RunChildRole("KernelCallerProgram"), 0);
  EXPECT_EQ(RunChildRole("KernelCallerProgram", {{"QUILL_POINTER_BITS", "32"}}), 1);
}

// In a second process: leaves a read pending and waits to be killed.
QUILL_CHILD_ROLE(PendingReaderProgram) {
  HANDLE device = OpenDevice(FILE_FLAG_OVERLAPPED);
  char in[16];
  OVERLAPPED read{};
  if (ReadFile(device, in, sizeof in, nullptr, &read) || GetLastError() != ERROR_IO_PENDING) return 1;
  // The process never gets to close its handle or cancel the read; SIGKILL ends it here.
  Sleep(INFINITE);
  return 0;
}

TEST_F(KernelWire, AClientKilledWithAPendingReadLeavesNothingBehind) {
  HANDLE watcher = OpenDevice(0);
  ASSERT_NE(watcher, INVALID_HANDLE_VALUE);
  pid_t child = StartChildRole("PendingReaderProgram");
  ASSERT_GT(child, 0);
  // Polls for at most 500 times 10 ms, about five seconds, because the child needs time to start
  // and issue its read.
  for (int i = 0; i < 500 && ReadPending(watcher) == 0; ++i) Sleep(10);
  ASSERT_EQ(ReadPending(watcher), 1u);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  for (int i = 0; i < 500 && ReadPending(watcher) == 1; ++i) Sleep(10);
  EXPECT_EQ(ReadPending(watcher), 0u);  // the kernel cancelled it when the connection dropped
  // The test's own handle is closed before the count is polled, since the count has to reach zero
  // with no client left.
  CloseHandle(watcher);
  for (int i = 0; i < 500 && server_->ConnectionCount() > 0; ++i) Sleep(10);
  EXPECT_EQ(server_->ConnectionCount(), 0u);
}

}  // namespace
