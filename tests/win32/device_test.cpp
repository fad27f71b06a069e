// Device handles over the wire: synchronous and overlapped requests, cancellation and
// close, as programs see them through the Win32 functions. The host runs in this process
// with a stand-in kernel.
#include <windows.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_kernel.h"
#include "hostlink/server.h"

namespace {

// Starts a host server in this process for each test and talks to its devices with the ordinary
// Win32 calls. ECHO answers controls at once but keeps a read pending until a write brings data,
// while SLOW leaves overlapped controls pending for a while. The tests follow a request from the
// call, through its OVERLAPPED and event, to completion, cancellation or close. The last test runs
// its check in a child process, because it needs another environment.
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quill-devices-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The socket lies in a folder made for this test alone, and its path is in the environment
    // before the server is created.
    setenv("QUILL_HOST_SOCKET", (root_ + "/host.sock").c_str(), 1);
    server_ = std::make_unique<hostlink::Server>(hostlink::ServerOptions{"", [](const std::string&) {}});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override {
    // The server goes first, since the folder removed below holds its socket.
    server_.reset();
    unsetenv("QUILL_HOST_SOCKET");
    std::system(("rm -rf " + root_).c_str());
  }

  static HANDLE OpenDevice(const char* name, DWORD flags) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       flags, nullptr);
  }

  std::string root_;
  std::unique_ptr<hostlink::Server> server_;
};

// A zeroed OVERLAPPED that owns a manual-reset event. The event stays signalled after a wait, so a
// later wait or GetOverlappedResult still sees the completion. The object has to outlive its
// request, because completion writes the status into it and sets the event.
struct Overlapped : OVERLAPPED {
  Overlapped() : OVERLAPPED{} { hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(hEvent); }
};

TEST_F(Devices, OpenFailsLikeAMissingDriver) {
  EXPECT_EQ(OpenDevice("\\\\.\\NOPE", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // With the host gone, even a name that exists fails in the same way as an unknown one.
  server_->Stop();
  EXPECT_EQ(OpenDevice("\\\\.\\ECHO", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Devices, SynchronousControlsGiveDataAndWin32Errors) {
  HANDLE device = OpenDevice("\\\\.\\ECHO", FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char out[16] = {};
  DWORD returned = 0;
  // Five bytes, so the terminator of ping travels too and the echo is a complete string.
  EXPECT_TRUE(DeviceIoControl(device, fake::kEchoControl, const_cast<char*>("ping"), 5, out, sizeof out, &returned,
                              nullptr));
  EXPECT_EQ(returned, 5u);
  EXPECT_STREQ(out, "ping");

  EXPECT_FALSE(DeviceIoControl(device, fake::kFailControl, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A warning status fails the call but its data arrives, as buffered I/O copies it back.
  char part[6] = {};
  // Only five of the six zeroed bytes are offered, which leaves a 0 at the end for the string
  // comparison.
  EXPECT_FALSE(DeviceIoControl(device, fake::kOverflowControl, nullptr, 0, part, 5, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(returned, 5u);
  EXPECT_STREQ(part, "xxxxx");

  fake::ProcessInfo who{};
  // The process id has to cross the wire for the driver's side to report it back.
  EXPECT_TRUE(DeviceIoControl(device, fake::kWhoAmI, nullptr, 0, &who, sizeof who, &returned, nullptr));
  EXPECT_EQ(static_cast<DWORD>(who.pid), GetCurrentProcessId());
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(Devices, OverlappedReadPendsUntilDataComes) {
  HANDLE device = OpenDevice("\\\\.\\ECHO", FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char in[32] = {};
  Overlapped read;
  // No byte count is asked for here; GetOverlappedResult gives it once the read is done.
  EXPECT_FALSE(ReadFile(device, in, sizeof in, nullptr, &read));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(read.hEvent, 20), WAIT_TIMEOUT);
  DWORD done = 0;
  // FALSE asks without waiting, so an unfinished request shows as ERROR_IO_INCOMPLETE.
  EXPECT_FALSE(GetOverlappedResult(device, &read, &done, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  // A second read fails at once with the driver's warning status.
  Overlapped second;
  EXPECT_FALSE(ReadFile(device, in, sizeof in, nullptr, &second));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  // Internal holds the raw NTSTATUS, of which ERROR_BUSY is the translation.
  EXPECT_EQ(second.Internal, 0x80000011u);

  // A request the driver fails with an error at once leaves its event unsignalled, as on Windows.
  Overlapped failed;
  // Set beforehand, so the timeout below shows that starting the request reset the event and that
  // the failure did not set it again.
  SetEvent(failed.hEvent);
  EXPECT_FALSE(DeviceIoControl(device, fake::kFailControl, nullptr, 0, nullptr, 0, nullptr, &failed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForSingleObject(failed.hEvent, 0), WAIT_TIMEOUT);

  Overlapped write;
  // This is the data the first read has been waiting for.
  EXPECT_TRUE(WriteFile(device, "record", 6, &done, &write));  // completed at once
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(WaitForSingleObject(write.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(read.hEvent, 2000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(device, &read, &done, TRUE));
  EXPECT_EQ(done, 6u);
  EXPECT_STREQ(in, "record");
  CloseHandle(device);
}

TEST_F(Devices, CancelIoCancelsOnlyTheCallingThreadsRequests) {
  HANDLE device = OpenDevice("\\\\.\\ECHO", FILE_FLAG_OVERLAPPED);
  char in[8];
  Overlapped read;
  ASSERT_FALSE(ReadFile(device, in, sizeof in, nullptr, &read));
  // Succeeds on a thread that has no requests of its own and leaves the read pending. The join
  // makes sure the call is over before the wait below.
  std::thread other([&] { EXPECT_TRUE(CancelIo(device)); });
  other.join();
  EXPECT_EQ(WaitForSingleObject(read.hEvent, 50), WAIT_TIMEOUT);
  EXPECT_TRUE(CancelIo(device));
  // Starts at 1 so that the 0 checked below must come from the call.
  DWORD done = 1;
  // TRUE waits until the cancelled request has really finished.
  EXPECT_FALSE(GetOverlappedResult(device, &read, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(done, 0u);
  // A null OVERLAPPED means every request on the handle, and none is left to cancel.
  EXPECT_FALSE(CancelIoEx(device, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  CloseHandle(device);
}

TEST_F(Devices, CloseHandleCancelsPendingRequests) {
  HANDLE device = OpenDevice("\\\\.\\ECHO", FILE_FLAG_OVERLAPPED);
  char in[8];
  Overlapped read;
  ASSERT_FALSE(ReadFile(device, in, sizeof in, nullptr, &read));
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(WaitForSingleObject(read.hEvent, 0), WAIT_OBJECT_0);  // done by the time CloseHandle returned
  // The status stays readable after the close, because it lives in the caller's OVERLAPPED and not
  // in the handle.
  EXPECT_EQ(read.Internal, kStatusCancelled);
}

TEST_F(Devices, WaitForMultipleObjectsOverOverlappedControls) {
  HANDLE device = OpenDevice("\\\\.\\SLOW", FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  constexpr DWORD kCount = 3;
  Overlapped requests[kCount];
  DWORD outputs[kCount] = {};
  HANDLE events[kCount];
  for (DWORD i = 0; i < kCount; ++i) {
    // Gone at the end of each pass while its request is still pending, so the test relies on the
    // input being copied during the call. The output slot and the OVERLAPPED live in arrays
    // outside the loop because they are filled later.
    DWORD input = 100 + i;
    EXPECT_FALSE(DeviceIoControl(device, fake::kEchoControl, &input, 4, &outputs[i], 4, nullptr, &requests[i]));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    events[i] = requests[i].hEvent;
  }
  // TRUE waits for all three events, so the results below can be fetched without waiting.
  EXPECT_EQ(WaitForMultipleObjects(kCount, events, TRUE, 5000), WAIT_OBJECT_0);
  for (DWORD i = 0; i < kCount; ++i) {
    DWORD done = 0;
    EXPECT_TRUE(GetOverlappedResult(device, &requests[i], &done, FALSE));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(outputs[i], 100 + i);
  }
  CloseHandle(device);
}

TEST_F(Devices, SynchronousHandleSharedByThreads) {
  HANDLE device = OpenDevice("\\\\.\\SLOW", 0);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (DWORD t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (DWORD i = 0; i < 3; ++i) {
        // Each request carries its own value, 0 to 2 on the first thread up to 30 to 32 on the
        // last, so a reply handed to the wrong thread shows up.
        DWORD input = t * 10 + i, output = 0, returned = 0;
        if (DeviceIoControl(device, fake::kEchoControl, &input, 4, &output, 4, &returned, nullptr) &&
            output == input && returned == 4) {
          ++good;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with three requests each.
  EXPECT_EQ(good.load(), 12);
  CloseHandle(device);
}

// In a second process started with QUILL_POINTER_BITS=32.
QUILL_CHILD_ROLE(ThirtyTwoBitProgram) {
  HANDLE device = CreateFileA("\\\\.\\ECHO", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  fake::ProcessInfo who{};
  DWORD returned = 0;
  DeviceIoControl(device, fake::kWhoAmI, nullptr, 0, &who, sizeof who, &returned, nullptr);
  // The result becomes the child's exit code, 0 when both the pointer size and the process id
  // match.
  return who.pointerBits == 32 && static_cast<DWORD>(who.pid) == GetCurrentProcessId() ? 0 : 1;
}

TEST_F(Devices, ProcessDeclaresThirtyTwoBitsWhenAsked) {
  EXPECT_EQ(RunChildRole("ThirtyTwoBitProgram", {{"QUILL_POINTER_BITS", "32"}}), 0);
}

}  // namespace
