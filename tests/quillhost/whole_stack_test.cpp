// Whole-stack tests: programs reach the test driver through the Win32 layer, the wire and
// the kernel of a host running in this process; second processes are the client helper.
#include <windows.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "hostlink/protocol.h"
#include "qhdrv.h"
#include "quillhost/testhost.h"
#include "spawn.h"

namespace {

using quillhost::TestHost;
using namespace std::chrono_literals;

// Compared with OVERLAPPED::Internal, which holds the NT status and not the Win32 error.
constexpr DWORD kStatusCancelled = 0xC0000120;

// The event is manual-reset and starts unsignalled, so it stays set after completion and several
// waits can see it. The object must outlive the request that uses it.
struct Overlapped : OVERLAPPED {
  Overlapped() : OVERLAPPED{} { hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(hEvent); }
};

class WholeStack : public quillhost::HostTest {
 protected:
  // The driver is linked into the test and given by its entry function, so no module is loaded.
  WholeStack() : HostTest({.driver = {.entry = QhDriverEntry, .service = u"QhDrv"}}) {}

  // Flags of 0 give a synchronous handle. Tests that need a read to stay pending pass
  // FILE_FLAG_OVERLAPPED.
  static HANDLE Open(DWORD flags = 0) {
    return CreateFileA(kQhUserName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
  }

  // The handle used for asking is itself counted in openFiles, so a count of 1 means that nothing
  // else is open.
  static QhStats Stats(HANDLE device) {
    QhStats stats{};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(device, IOCTL_QH_STATS, nullptr, 0, &stats, sizeof stats, &returned, nullptr));
    return stats;
  }

  static QhWho WhoAmI(HANDLE device) {
    QhWho who{};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(device, IOCTL_QH_WHOAMI, nullptr, 0, &who, sizeof who, &returned, nullptr));
    return who;
  }

  // Puts the helper's path first as argv[0]. Standard error is not merged, so ReadLine sees only
  // what the helper prints as its answer.
  static qhtest::Child Client(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), QH_CLIENT);
    return qhtest::Spawn(args, env);
  }
};

TEST_F(WholeStack, PendingReadEndsByDataCancelIoOrCloseHandle) {
  enum class End { kWrite, kCancelIo, kCloseHandle };
  for (End end : {End::kWrite, End::kCancelIo, End::kCloseHandle}) {
    SCOPED_TRACE(static_cast<int>(end));
    HANDLE device = Open(FILE_FLAG_OVERLAPPED);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    Overlapped read;
    ASSERT_FALSE(ReadFile(device, buffer, sizeof buffer, nullptr, &read));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    // A short wait that must time out, showing that the read is queued in the driver and did not
    // complete at once.
    EXPECT_EQ(WaitForSingleObject(read.hEvent, 20), WAIT_TIMEOUT);
    DWORD done = 0;
    switch (end) {
      case End::kWrite: {
        // The data comes through a second, synchronous handle, since the driver has one queue for
        // all handles. The buffer was zeroed, so the 5 bytes of "frame" end up as a terminated
        // string.
        HANDLE writer = Open();
        EXPECT_TRUE(WriteFile(writer, "frame", 5, &done, nullptr));
        CloseHandle(writer);
        EXPECT_TRUE(GetOverlappedResult(device, &read, &done, TRUE));
        EXPECT_EQ(done, 5u);
        EXPECT_STREQ(buffer, "frame");
        break;
      }
      case End::kCancelIo:
        // The driver's CancelRead completes the read with STATUS_CANCELLED, which the Win32 layer
        // reports as ERROR_OPERATION_ABORTED.
        EXPECT_TRUE(CancelIo(device));
        EXPECT_FALSE(GetOverlappedResult(device, &read, &done, TRUE));
        EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
        break;
      case End::kCloseHandle:
        break;
    }
    EXPECT_TRUE(CloseHandle(device));
    if (end == End::kCloseHandle) {
      // The zero timeout is the point: the read must already have ended when CloseHandle returns,
      // because the caller may then free the buffer.
      EXPECT_EQ(WaitForSingleObject(read.hEvent, 0), WAIT_OBJECT_0);
      EXPECT_EQ(read.Internal, kStatusCancelled);
    }
  }
  HANDLE device = Open();
  QhStats stats = Stats(device);
  EXPECT_EQ(stats.pendingReads, 0u);
  // Two of the three rounds cancel their read, by CancelIo and by CloseHandle. The write round
  // completes its read and adds nothing.
  EXPECT_EQ(stats.cancelledReads, 2u);
  EXPECT_EQ(stats.openFiles, 1u);
  CloseHandle(device);
}

// A client killed in the middle of a pending read: the host cancels the read and sends
// CLEANUP and CLOSE in the dead process's context. A file context left open would be
// reported as leaked pool when the driver unloads at the end of the test.
TEST_F(WholeStack, KilledClientLeavesNothingBehind) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  qhtest::Child client = Client({"hold-read"});
  ASSERT_GT(client.pid, 0);
  // The helper's line is the signal that its read has been issued, so the counts below are not
  // taken too early.
  ASSERT_EQ(qhtest::ReadLine(client.out), "pending");
  QhStats before = Stats(device);
  EXPECT_EQ(before.pendingReads, 1u);
  EXPECT_EQ(before.openFiles, 2u);
  // One connection belongs to this process and one to the helper.
  EXPECT_EQ(host_.host().ConnectionCount(), 2u);

  ASSERT_EQ(kill(client.pid, SIGKILL), 0);
  EXPECT_EQ(qhtest::Wait(client), 128 + SIGKILL);
  // The host notices the death in its own time, so the count is polled. openFiles falls only in
  // CLOSE, the last request for a handle, so the cleanup count is settled by then.
  EXPECT_TRUE(TestHost::WaitFor([&] { return Stats(device).openFiles == 1; }));
  EXPECT_TRUE(TestHost::WaitFor([&] { return host_.host().ConnectionCount() == 1; }));
  QhStats after = Stats(device);
  EXPECT_EQ(after.pendingReads, 0u);
  EXPECT_EQ(after.cancelledReads, 1u);
  // An exact step of one is possible because reading the statistics opens no handle.
  EXPECT_EQ(after.cleanups, before.cleanups + 1);
  EXPECT_EQ(after.closes, before.closes + 1);
  EXPECT_EQ(after.foreignCleanups, 0u);
  // The surviving handle still works.
  char out[4] = {};
  DWORD returned = 0;
  // Sends 3 bytes, the terminator included, into room for 4, so the echo comes back as a complete
  // string.
  EXPECT_TRUE(DeviceIoControl(device, IOCTL_QH_ECHO, const_cast<char*>("ok"), 3, out, sizeof out, &returned, nullptr));
  EXPECT_STREQ(out, "ok");
  CloseHandle(device);
}

// Each process is its own process to the driver: its id from the socket's credentials,
// its declared width, and its own memory for pointers inside requests.
TEST_F(WholeStack, ProcessesAreToldApart) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  QhWho self = WhoAmI(device);
  // The host runs in this same process, yet the id must still match the one the system gives.
  EXPECT_EQ(self.processId, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(self.is32bit, 0u);
  CloseHandle(device);

  struct Case {
    const char* bits;
    const char* is32;
  };
  for (Case c : {Case{"64", "0"}, Case{"32", "1"}}) {
    SCOPED_TRACE(c.bits);
    qhtest::Child client = Client({"whoami"}, {std::string("QUILL_POINTER_BITS=") + c.bits});
    ASSERT_GT(client.pid, 0);
    const std::string line = qhtest::ReadLine(client.out);
    // Saved first because Wait sets the pid in the record to -1.
    const pid_t pid = client.pid;
    EXPECT_EQ(qhtest::Wait(client), 0);
    EXPECT_EQ(line, "pid=" + std::to_string(pid) + " is32=" + c.is32 + " put=1");
  }
}

TEST_F(WholeStack, SocketIsClosedToOtherUsers) {
  struct stat info;
  ASSERT_EQ(stat(host_.socketPath().c_str(), &info), 0);
  // Only the permission bits are compared, the file type being masked off. These checks run for
  // every user, while the rest needs root to switch to another one.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(host_.folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";

  const std::string nobody = "65534";
  qhtest::Child shut = Client({"as-user", nobody, "connect"});
  // The folder's mode stops the other user on the way to the socket, so the raw connect fails as
  // well as the open.
  EXPECT_EQ(qhtest::ReadLine(shut.out), "open=0 error=2 connect=Permission denied");
  EXPECT_EQ(qhtest::Wait(shut), 0);

  // Even through a folder and socket opened wide, the host answers only its own user.
  ASSERT_EQ(chmod(host_.folder().c_str(), 0711), 0);
  ASSERT_EQ(chmod(host_.socketPath().c_str(), 0666), 0);
  qhtest::Child refused = Client({"as-user", nobody, "connect"});
  const std::string line = qhtest::ReadLine(refused.out);
  EXPECT_EQ(line.substr(0, 7), "open=0 ") << line;
  EXPECT_NE(line.find("connect=ok"), std::string::npos) << line;
  EXPECT_EQ(qhtest::Wait(refused), 0);
  EXPECT_TRUE(host_.LogContains("refused a connection of user 65534"));
  chmod(host_.folder().c_str(), 0700);
}

// Raw connections that break the protocol each lose their own connection; a handle of
// the same process with a read pending goes on as if nothing happened.
TEST_F(WholeStack, MalformedMessageClosesOnlyItsConnection) {
  using hostlink::MessageHeader;
  using hostlink::MessageType;
  // Builds a bare header whose body size is whatever the case claims, without adding a body.
  auto header = [](MessageType type, uint32_t bodySize, uint64_t id = 1) {
    MessageHeader h{static_cast<uint16_t>(type), 0, bodySize, id};
    std::vector<uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
  };
  auto hello = hostlink::EncodeRequest({1, hostlink::Hello{hostlink::kProtocolVersion, 64}});
  auto withBody = [](std::vector<uint8_t> bytes, std::vector<uint8_t> body) {
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  struct Case {
    const char* what;
    bool afterHello;
    std::vector<uint8_t> message;
  };
  // Each message breaks one rule. The oversized one sends only its header, so the claimed size
  // alone must be enough to refuse it. The longer packet announces 8 bytes and carries 12. The
  // last one has the 16 bytes it announces, so its error lies inside the body.
  const std::vector<Case> cases = {
      {"short packet", false, {1, 0, 0}},
      {"unknown type", true, header(static_cast<MessageType>(0x55), 0)},
      {"oversized body", true, header(MessageType::kWrite, hostlink::kMaxBodySize + 1)},
      {"packet longer than its message", true, withBody(header(MessageType::kCancel, 8), std::vector<uint8_t>(12))},
      {"read before hello", false, hostlink::EncodeRequest({2, hostlink::Read{16, 0}})},
      {"second hello", true, hello},
      {"name longer than its body", true,
       withBody(header(MessageType::kCreate, 16), {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0})},
  };

  // This read stays pending through all the cases and is the witness that other connections are
  // left alone.
  HANDLE device = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  Overlapped read;
  ASSERT_FALSE(ReadFile(device, buffer, sizeof buffer, nullptr, &read));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A sequenced-packet socket keeps message boundaries, so each send arrives as one packet and a
    // 3-byte message stays short.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, host_.socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{10, 0};
    // If the host keeps the connection open, recv fails after 10 seconds with -1, and the test
    // reports it where it would otherwise hang.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::vector<uint8_t> answer(hostlink::kPacketSize);
    if (c.afterHello) {
      // Cases that need a greeted connection complete the hello first, so that the host judges the
      // message itself and not the missing hello.
      ASSERT_EQ(send(fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
      ASSERT_GT(recv(fd, answer.data(), answer.size(), 0), 0);  // the hello reply
    }
    ASSERT_EQ(send(fd, c.message.data(), c.message.size(), 0), static_cast<ssize_t>(c.message.size()));
    ssize_t n;
    // Skips any reply sent before the close. Only a result of 0 means that the host ended the
    // connection in order.
    while ((n = recv(fd, answer.data(), answer.size(), 0)) > 0) {
    }
    EXPECT_EQ(n, 0) << "the host did not close the connection";
    close(fd);
    EXPECT_EQ(WaitForSingleObject(read.hEvent, 0), WAIT_TIMEOUT);
  }
  // Only this process's own connection may remain, and the host may need a moment to drop the last
  // raw one.
  EXPECT_TRUE(TestHost::WaitFor([&] { return host_.host().ConnectionCount() == 1; }));
  EXPECT_TRUE(host_.LogContains("closed:"));

  HANDLE writer = Open();
  DWORD done = 0;
  // Completes the read that was pending all along, proving that the handle still works from end to
  // end.
  EXPECT_TRUE(WriteFile(writer, "still", 5, &done, nullptr));
  EXPECT_TRUE(GetOverlappedResult(device, &read, &done, TRUE));
  EXPECT_STREQ(buffer, "still");
  CloseHandle(writer);
  CloseHandle(device);
}

}  // namespace
