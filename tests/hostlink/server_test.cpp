// The host's server and the client channel, over a real socket, with a stand-in kernel.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "child_process.h"
#include "fake_kernel.h"
#include "hostlink/client.h"
#include "hostlink/protocol.h"
#include "hostlink/server.h"

namespace hostlink {
namespace {

class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quill-wire-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Not created here: the server makes it when it starts, and a test below checks the mode it
    // gets.
    folder_ = root_ + "/run";
    fake::ResetStats();
    server_ = std::make_unique<Server>(ServerOptions{folder_ + "/host.sock", [this](const std::string& line) {
                                                       // Lines can arrive from the server's threads while
                                                       // the test searches the log.
                                                       std::lock_guard guard(logLock_);
                                                       log_.push_back(line);
                                                     }});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override {
    // The server must go first: `logLock_` and `log_` are declared after it and would be destroyed
    // before it, while its log callback still uses them.
    server_.reset();
    std::system(("rm -rf " + root_).c_str());
  }

  NTSTATUS Open(const char16_t* name, std::unique_ptr<DeviceChannel>* channel, unsigned bits = 64) {
    return DeviceChannel::Open({server_->socketPath(), name, 0xC0000000u, 0, bits}, channel);
  }

  // Connects without DeviceChannel, so a test can send bytes the client would not. A
  // SOCK_SEQPACKET socket keeps message boundaries: one send is one message. The caller closes the
  // descriptor.
  int RawConnect() {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, server_->socketPath().c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  bool LogMentions(const std::string& text) {
    std::lock_guard guard(logLock_);
    for (const auto& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string root_, folder_;
  std::unique_ptr<Server> server_;
  std::mutex logLock_;
  std::vector<std::string> log_;
};

// Records the completion of a request issued without waiting.
struct Outcome {
  std::promise<std::pair<NTSTATUS, uint64_t>> promise;
  // The callback holds a pointer to this object, which must outlive the request. A promise can be
  // set once, so each request needs an Outcome of its own.
  DeviceChannel::Done Done() {
    return [this](NTSTATUS status, uint64_t information, bool) { promise.set_value({status, information}); };
  }
};

void Ignore(NTSTATUS, uint64_t, bool) {}

TEST_F(Wire, SocketAndFolderArePrivate) {
  struct stat info;
  ASSERT_EQ(stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(server_->socketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Wire, ControlsReadsAndWritesRoundTrip) {
  std::unique_ptr<DeviceChannel> device;
  ASSERT_EQ(Open(u"\\\\.\\ECHO", &device), 0);
  EXPECT_EQ(device->hostPid(), getpid());

  char out[8] = {};
  Outcome echo;
  // A waiting call returns the final status and also runs its callback, which supplies the byte
  // count checked next.
  EXPECT_EQ(device->Control(device->NewRequestId(), fake::kEchoControl, "hello", 5, out, sizeof out, true, echo.Done()),
            0);
  EXPECT_EQ(echo.promise.get_future().get().second, 5u);
  EXPECT_STREQ(out, "hello");

  fake::ProcessInfo who{};
  device->Control(device->NewRequestId(), fake::kWhoAmI, nullptr, 0, &who, sizeof who, true, Ignore);
  EXPECT_EQ(who.pid, getpid());  // from the socket's credentials
  EXPECT_EQ(who.pointerBits, 64u);

  char in[16] = {};
  Outcome read;
  const uint64_t readId = device->NewRequestId();
  // The read goes first and finds nothing queued, so it stays pending until the write below feeds
  // it.
  EXPECT_EQ(device->Read(readId, in, sizeof in, 0, false, read.Done()), kStatusPending);
  EXPECT_EQ(device->Write(device->NewRequestId(), "data!", 5, 0, true, Ignore), 0);
  // The write's return does not prove that the read's completion has arrived, so this waits for
  // it.
  auto [status, information] = read.promise.get_future().get();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(information, 5u);
  EXPECT_STREQ(in, "data!");

  // A driver's overlong completion reaches the client cut to what it asked for.
  char small[4];
  // For these 4 bytes the driver returns 4 + 16 = 20, which would overrun `small` if copied whole.
  EXPECT_EQ(device->Control(device->NewRequestId(), fake::kOversizeControl, nullptr, 0, small, sizeof small, true,
                            Ignore),
            0);
  EXPECT_TRUE(LogMentions("more than 4"));
}

// A request and its answer longer than a packet go over in several packets and arrive whole,
// after a short message through the same buffers.
TEST_F(Wire, MessagesOfSeveralPacketsArriveWhole) {
  std::unique_ptr<DeviceChannel> device;
  ASSERT_EQ(Open(u"\\\\.\\ECHO", &device), 0);
  char small[8] = {};
  ASSERT_EQ(device->Control(device->NewRequestId(), fake::kEchoControl, "hi", 3, small, sizeof small, true, Ignore), 0);
  std::vector<uint8_t> input(2 * hostlink::kPacketSize + 123);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::vector<uint8_t> output(input.size());
  EXPECT_EQ(device->Control(device->NewRequestId(), fake::kEchoControl, input.data(), static_cast<uint32_t>(input.size()),
                            output.data(), static_cast<uint32_t>(output.size()), true, Ignore),
            0);
  EXPECT_EQ(output, input);
}

TEST_F(Wire, CancelAndCloseEndPendingReads) {
  std::unique_ptr<DeviceChannel> device;
  ASSERT_EQ(Open(u"\\\\.\\ECHO", &device), 0);
  char in[4];
  Outcome first;
  const uint64_t id = device->NewRequestId();
  ASSERT_EQ(device->Read(id, in, sizeof in, 0, false, first.Done()), kStatusPending);
  Outcome second;
  EXPECT_EQ(device->Read(device->NewRequestId(), in, sizeof in, 0, false, second.Done()),
            static_cast<NTSTATUS>(0x80000011));  // one pending read per file in this driver
  // The refused second read did not replace the first, so the first one's id still finds it.
  device->Cancel(id);
  EXPECT_EQ(first.promise.get_future().get().first, kStatusCancelled);

  Outcome third;
  ASSERT_EQ(device->Read(device->NewRequestId(), in, sizeof in, 0, false, third.Done()), kStatusPending);
  device->Close();
  EXPECT_EQ(third.promise.get_future().get().first, kStatusCancelled);
  auto stats = fake::GetStats();
  // One from the explicit cancel and one from closing with the third read pending; the refused
  // read does not count.
  EXPECT_EQ(stats.cancelled, 2);
  EXPECT_EQ(stats.closed, 1);
}

TEST_F(Wire, ProcessIsAttachedOnceAndDetachedWithItsLastConnection) {
  std::unique_ptr<DeviceChannel> a, b, c;
  ASSERT_EQ(Open(u"\\\\.\\ECHO", &a), 0);
  ASSERT_EQ(Open(u"\\\\.\\SLOW", &b), 0);
  // The pointer width belongs to the process, not to the connection, so a later open cannot change
  // it.
  EXPECT_NE(Open(u"\\\\.\\ECHO", &c, 32), 0);  // the process already said 64
  // This one fails only at the device name, so it adds neither to `attached` nor to `opened`.
  EXPECT_EQ(Open(u"\\\\.\\NOPE", &c), static_cast<NTSTATUS>(0xC0000034));
  EXPECT_EQ(fake::GetStats().attached, 1);
  a.reset();
  // The second channel still holds the process.
  EXPECT_EQ(fake::GetStats().detached, 0);
  b.reset();
  // The detach may come after the channel is gone, so this polls for up to 200 * 5 ms, one second.
  for (int i = 0; i < 200 && fake::GetStats().detached == 0; ++i) usleep(5000);
  EXPECT_EQ(fake::GetStats().detached, 1);
  EXPECT_EQ(fake::GetStats().opened, 2);
}

// In a second process: declares 32-bit pointers and checks what the kernel was told.
QUILL_CHILD_ROLE(ThirtyTwoBitClient) {
  std::unique_ptr<DeviceChannel> device;
  // Zeroed, so a control that fails yields exit status 1 and not a chance match.
  fake::ProcessInfo who{};
  if (DeviceChannel::Open({std::getenv("QUILL_TEST_SOCKET"), u"\\\\.\\ECHO", 0, 0, 32}, &device) != 0) return 2;
  device->Control(device->NewRequestId(), fake::kWhoAmI, nullptr, 0, &who, sizeof who, true, Ignore);
  return who.pointerBits == 32 && who.pid == getpid() ? 0 : 1;
}

TEST_F(Wire, PointerWidthIsTheClientsDeclaration) {
  // The name must equal the registered role exactly; otherwise the copy finds no role to run and
  // goes on into main.
  EXPECT_EQ(RunChildRole("ThirtyTwoBitClient", {{"QUILL_TEST_SOCKET", server_->socketPath()}}), 0);
  // The test process opens nothing itself here, so the one attach is the child's.
  EXPECT_EQ(fake::GetStats().attached, 1);
}

TEST_F(Wire, OverlappingRequestsOnOneHandleCompleteIndependently) {
  std::unique_ptr<DeviceChannel> device;
  ASSERT_EQ(Open(u"\\\\.\\SLOW", &device), 0);
  constexpr int kCount = 8;
  Outcome outcomes[kCount];
  uint32_t outputs[kCount];
  for (uint32_t i = 0; i < kCount; ++i) {
    // The input is the loop variable, which changes on the next turn, so its bytes must be taken
    // before the call returns.
    EXPECT_EQ(device->Control(device->NewRequestId(), fake::kEchoControl, &i, 4, &outputs[i], 4, false,
                              outcomes[i].Done()),
              kStatusPending);
  }
  // Each control sleeps in its own thread and they may finish in any order; an output is read only
  // after its own completion, and must hold its own number.
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(outcomes[i].promise.get_future().get().first, 0);
    EXPECT_EQ(outputs[i], i);
  }
}

TEST_F(Wire, MalformedMessageClosesOnlyItsConnection) {
  std::unique_ptr<DeviceChannel> device;
  ASSERT_EQ(Open(u"\\\\.\\ECHO", &device), 0);

  auto expectClosed = [&](const std::vector<uint8_t>& message) {
    int fd = RawConnect();
    ASSERT_EQ(send(fd, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    char buffer[64];
    // Zero is an orderly close and -1 a reset; both count. The call blocks until the host acts.
    EXPECT_LE(recv(fd, buffer, sizeof buffer, 0), 0);  // the host hung up
    close(fd);
  };
  // Three bytes are less than a header, and the next message is larger than a packet may be.
  expectClosed({1, 2, 3});
  expectClosed(std::vector<uint8_t>(kPacketSize + 100, 0));
  expectClosed(EncodeRequest({1, Read{4, 0}}));  // before hello
  std::vector<uint8_t> hello = EncodeRequest({1, Hello{kProtocolVersion, 64}});
  // The same offset as in the protocol tests: 16 bytes of header, then 4 to the pointer width. Its
  // lowest byte comes first, so one byte changes 64 to 48.
  hello[16 + 4] = 48;  // no such pointer width
  expectClosed(hello);
  EXPECT_TRUE(LogMentions("closed"));

  char out[4] = {};
  // The length of 3 includes the terminating zero. This channel was open all along and must still
  // be served.
  EXPECT_EQ(device->Control(device->NewRequestId(), fake::kEchoControl, "ok", 3, out, sizeof out, true, Ignore), 0);
  EXPECT_STREQ(out, "ok");
}

// In a second process, as another user: 1 when it cannot connect, 4 when the host hangs
// up after its hello, 0 when it connected and was told to stop there.
QUILL_CHILD_ROLE(OtherUserClient) {
  // Must come before the connect, since the kernel records a peer's credentials at that moment.
  if (setuid(65534) != 0) return 3;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, std::getenv("QUILL_TEST_SOCKET"));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  if (!std::getenv("QUILL_TEST_HELLO")) return 0;
  auto hello = EncodeRequest({1, Hello{kProtocolVersion, 64}});
  // The host may have hung up already; without the flag SIGPIPE would kill this process and the
  // test would see -1 instead of 4.
  send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
  char buffer[64];
  return recv(fd, buffer, sizeof buffer, 0) <= 0 ? 4 : 5;  // hung up, or reset
}

TEST_F(Wire, OtherUsersCannotConnect) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const std::string socket = server_->socketPath();
  EXPECT_EQ(RunChildRole("OtherUserClient", {{"QUILL_TEST_SOCKET", socket}}), 1);  // kept out by the modes
  // All three are needed: connecting takes search permission on both folders and write permission
  // on the socket.
  chmod(root_.c_str(), 0755);
  chmod(folder_.c_str(), 0755);
  chmod(socket.c_str(), 0666);
  // Past the modes, the peer check refuses it.
  EXPECT_EQ(RunChildRole("OtherUserClient", {{"QUILL_TEST_SOCKET", socket}, {"QUILL_TEST_HELLO", "1"}}), 4);
  EXPECT_TRUE(LogMentions("refused a connection of user 65534"));
}

TEST_F(Wire, StopEndsConnectionsAndRemovesTheSocket) {
  std::unique_ptr<DeviceChannel> device;
  ASSERT_EQ(Open(u"\\\\.\\ECHO", &device), 0);
  char in[4];
  Outcome read;
  // A read is left pending so that stopping has something to end.
  ASSERT_EQ(device->Read(device->NewRequestId(), in, sizeof in, 0, false, read.Done()), kStatusPending);
  EXPECT_EQ(server_->ConnectionCount(), 1u);
  server_->Stop();
  EXPECT_EQ(read.promise.get_future().get().first, kStatusCancelled);
  EXPECT_EQ(access(server_->socketPath().c_str(), F_OK), -1);
  // Even a waiting call must return at once when the host is gone, not block for an answer.
  EXPECT_EQ(device->Read(device->NewRequestId(), in, sizeof in, 0, true, Ignore), kStatusHostGone);
  // Checked without polling: the detach must be done by the time Stop returns.
  EXPECT_EQ(fake::GetStats().detached, 1);
  std::unique_ptr<DeviceChannel> again;
  EXPECT_EQ(Open(u"\\\\.\\ECHO", &again), kStatusNoSuchDevice);
}

TEST_F(Wire, StaleSocketIsReplacedAndLiveOneIsKept) {
  // Uses the path of the fixture's running server, so it must find that one and refuse to start.
  Server second(ServerOptions{server_->socketPath(), [](const std::string&) {}});
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("another host"), std::string::npos);

  const std::string stale = folder_ + "/stale.sock";
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  // Binding creates the socket file; without a listen, a connect to it is refused, which tells it
  // from a live one.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the file stays, nobody listens
  // Destroyed at the end of the test body, before TearDown removes the folder its socket is in.
  Server third(ServerOptions{stale, [](const std::string&) {}});
  EXPECT_TRUE(third.Start(&error)) << error;
}

}  // namespace
}  // namespace hostlink
