// The machine host's life: start with a linked or loaded driver and a machine, clean
// shutdown (handles closed, IRP_MJ_SHUTDOWN, boards removed, driver unloaded, leaks
// reported), the driver's log hook, and the console through the control socket.
#include <windows.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "qhdrv.h"
#include "quill/device_names.h"
#include "quillhost/control.h"
#include "quillhost/testhost.h"

namespace {

using quillhost::TestHost;
using quillhost::TestHostOptions;

// The same driver in two forms: kLinked passes an entry function linked into the test program,
// kModule names a module file to be loaded.
const quillhost::DriverSpec kLinked{.entry = QhDriverEntry, .service = u"QhDrv"};
const quillhost::DriverSpec kModule{.modulePath = QH_DRIVER_MODULE, .service = u"QhDrv"};

HANDLE Open() {
  return CreateFileA(kQhUserName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Host, ShutdownClosesHandlesRemovesBoardsAndUnloads) {
  TestHost host;
  std::string error;
  ASSERT_TRUE(host.Start({.driver = kLinked, .machine = qboard::DefaultMachine()}, &error)) << error;
  // Taken before the stop, to show that both boards of the default machine were added and started.
  // The counts after the stop must match these two.
  const QhLifetime started = QhLifetimeCounts();
  EXPECT_EQ(started.boardsAdded, 2u);
  EXPECT_EQ(started.boardsStarted, 2u);
  HANDLE device = Open();  // left open: the shutdown closes it
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Copied while the host is running, because the path is needed after Stop to look for the file.
  const std::string socket = host.socketPath();

  quillhost::ShutdownReport report = host.Stop();
  EXPECT_TRUE(report.clean()) << report.violations;
  EXPECT_TRUE(host.Violations().empty());
  const QhLifetime stopped = QhLifetimeCounts();
  EXPECT_EQ(stopped.shutdowns, 1u);
  EXPECT_EQ(stopped.boardsQueried, 2u);
  EXPECT_EQ(stopped.boardsRemoved, 2u);
  EXPECT_TRUE(host.LogContains("board 0 (QuillMX 0x"));
  EXPECT_TRUE(host.LogContains("shut down cleanly"));
  struct stat info;
  // A failing stat is the wanted result, as it means the socket file is gone. The text is printed
  // only when the file still exists.
  EXPECT_NE(stat(socket.c_str(), &info), 0) << "the socket stays behind";
  CloseHandle(device);
}

TEST(Host, LeakAtUnloadIsReported) {
  TestHost host;
  std::string error;
  ASSERT_TRUE(host.Start({.driver = kLinked}, &error)) << error;
  HANDLE device = Open();
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(device, IOCTL_QH_LEAK, nullptr, 0, nullptr, 0, &returned, nullptr));
  // The handle is closed before the stop, so the leak that the control code caused is the one
  // irregularity left for the verifier to count.
  CloseHandle(device);
  quillhost::ShutdownReport report = host.Stop();
  EXPECT_EQ(report.violations, 1u);
  std::vector<qk::VerifierReport> reports = host.Violations();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].check, qk::VerifierCheck::PoolLeak);
  EXPECT_TRUE(host.LogContains("the verifier reported 1 violations"));
}

TEST(Host, ModuleDriverLogsThroughItsHook) {
  TestHost host;
  std::string error;
  ASSERT_TRUE(host.Start({.driver = kModule}, &error)) << error;
  HANDLE device = Open();
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
  // The macro is a string literal joined to its neighbours at compile time, so the status text
  // must name the module by exactly the path that was given to the host.
  EXPECT_NE(host.host().StatusText().find("driver: module " QH_DRIVER_MODULE ", log hooked"), std::string::npos)
      << host.host().StatusText();
  EXPECT_TRUE(host.LogContains("QhDrv: loaded"));
  EXPECT_TRUE(host.Stop().clean());
  // The unload message is written during Stop, so it can be checked only afterwards; the captured
  // log stays readable once the host has stopped.
  EXPECT_TRUE(host.LogContains("QhDrv: unloading"));
}

#ifdef QH_QUILLMX_MODULE
// The QuillMX driver itself on the default machine: loaded, serving, unloaded without leaks.
TEST(Host, QuillMxModuleRunsTheDefaultMachine) {
  TestHost host;
  std::string error;
  ASSERT_TRUE(host.Start({.driver = {.modulePath = QH_QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}, &error))
      << error;
  EXPECT_NE(host.host().StatusText().find("log hooked"), std::string::npos);
  HANDLE device = CreateFileA(QUILLMX_WIN32_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
  quillhost::ShutdownReport report = host.Stop();
  EXPECT_TRUE(report.clean());
  // Turns each verifier report into a failure with its own text, so that a broken run says what
  // was wrong and not only that the shutdown was not clean.
  for (const qk::VerifierReport& r : host.Violations()) ADD_FAILURE() << r.Text();
}
#endif

TEST(Host, StartFailuresAreClearAndLeaveNothingRunning) {
  struct Case {
    const char* what;
    TestHostOptions options;
    const char* error;
  };
  qboard::MachineDesc tooMany;
  // One board above the limit: 17 where 16 are allowed, the smallest description that must be
  // refused for its size.
  tooMany.boards.resize(qboard::kMaxBoards + 1);
  // The cases fail at different stages. The first path cannot be loaded at all, the second is a
  // library that loads but lacks the entry point, and the third has a good driver with a bad
  // machine.
  const Case cases[] = {
      {"missing module", {.driver = {.modulePath = "/nonexistent/quillmx.so"}}, "cannot load the driver module"},
      {"module without DriverEntry", {.driver = {.modulePath = QH_WIN32_LIB}}, "has no DriverEntry"},
      {"bad machine", {.driver = kLinked, .machine = tooMany}, "bad machine description: more than 16 boards"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so each failed host is destroyed before the next one starts.
    TestHost host;
    std::string error;
    EXPECT_FALSE(host.Start(c.options, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(host.host().running());
    EXPECT_TRUE(host.Violations().empty());
  }
  // The kernel is fit for the next host.
  TestHost host;
  std::string error;
  EXPECT_TRUE(host.Start({.driver = kLinked}, &error)) << error;
}

class Console : public quillhost::HostTest {
 protected:
  // The control socket has to be asked for in the options; Send below depends on it.
  Console() : HostTest({.driver = kLinked, .machine = qboard::DefaultMachine(), .controlSocket = true}) {}

  quillhost::CommandReply Send(const std::string& line) {
    quillhost::CommandReply reply;
    std::string error;
    // Checks only that the exchange over the socket worked. Whether the command succeeded is in
    // the reply, so a refused command still passes here and the caller looks at its ok value. If
    // the exchange fails, the caller gets a default reply.
    EXPECT_TRUE(quillhost::SendControlCommand(host_.host().controlSocketPath(), line, &reply, &error)) << error;
    return reply;
  }
};

TEST_F(Console, CommandsAnswerOverTheControlSocket) {
  quillhost::Console& console = host_.host().console();
  // The arguments include the command name, so one line argument makes two entries. A bare "chime"
  // still answers with text but reports failure, which the table below uses to see both parts of a
  // reply cross the socket.
  EXPECT_TRUE(console.Register("chime", "chime LINE", "chimes a line", [](std::span<const std::string> args) {
    return quillhost::CommandReply{args.size() == 2, "chiming " + (args.size() > 1 ? args[1] : "")};
  }));
  EXPECT_FALSE(console.Register("chime", "chime", "again", [](std::span<const std::string>) {
    return quillhost::CommandReply{};
  }));

  struct Case {
    const char* line;
    bool ok;
    const char* contains;
  };
  const Case cases[] = {
      {"help", true, "chimes a line"},
      {"help", true, "ring BOARD LINE"},
      {"help", true, "isdnm-replay BOARD LINE FILE"},
      {"irq 0 normal", true, "board 0: interrupt normal"},
      {"isdnm-setup 1 61 0x60", true, "board 1 line 61: its group set up for protocol 0x60"},
      {"isdnm-replay 1 60 /nonexistent/x.txt", false, "board 1 line 60: nothing replayed: /nonexistent/x.txt: cannot read"},
      {"isdnm-replay 1 59 /nonexistent/x.txt", false, "line 59 is not an ISDNM line (lines 60-67 are)"},
      {"status", true, "board 1: QuillNX"},
      {"status", true, "socket: "},
      {"chime \"line 3\"", true, "chiming line 3"},
      {"chime", false, "chiming"},
      {"nosuch", false, "unknown command 'nosuch'"},
      {"chime \"open", false, "unclosed quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    quillhost::CommandReply reply = Send(c.line);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_NE(reply.text.find(c.contains), std::string::npos) << reply.text;
  }
  // None of the commands above may ask for a stop, so the request seen after "quit" comes from
  // that command.
  EXPECT_FALSE(host_.host().StopRequested());
  EXPECT_TRUE(Send("quit").ok);
  EXPECT_TRUE(host_.host().StopRequested());
}

// The figure before `what` on the status's kernel line ("kernel: 3 pool blocks (...), 0 IRPs, ...").
long KernelFigure(const std::string& status, const std::string& what) {
  const size_t line = status.find("\nkernel: ");
  const size_t end = status.find(" " + what, line);
  if (line == std::string::npos || end == std::string::npos) return -1;
  const size_t start = status.find_last_of(" (", end - 1) + 1;
  return std::stol(status.substr(start, end - start));
}

TEST_F(Console, StatusCountsWhatAnOpenHandleHoldsUntilItCloses) {
  const std::string before = Send("status").text;
  const long files = KernelFigure(before, "file objects");
  ASSERT_GE(files, 0) << before;
  const long irps = KernelFigure(before, "IRPs");
  const long pool = KernelFigure(before, "pool blocks");
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(KernelFigure(Send("status").text, "file objects"), files + 1);
  CloseHandle(device);
  EXPECT_TRUE(TestHost::WaitFor([&] { return KernelFigure(Send("status").text, "file objects") == files; }));
  const std::string after = Send("status").text;
  EXPECT_EQ(KernelFigure(after, "IRPs"), irps) << after;
  EXPECT_EQ(KernelFigure(after, "pool blocks"), pool) << after;
}

TEST_F(Console, MalformedControlRequestsAreRefused) {
  struct stat info;
  ASSERT_EQ(stat(host_.host().controlSocketPath().c_str(), &info), 0);
  // The mode also holds the file type, which the mask removes. What remains must be read and write
  // for the owner and nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Takes the claimed length apart from the text, so that a header can contradict the bytes that
  // follow it.
  auto request = [](uint32_t version, uint32_t length, const std::string& text) {
    quillhost::ControlRequestHeader header{version, length};
    std::string packet(reinterpret_cast<const char*>(&header), sizeof header);
    return packet + text;
  };
  // The fourth request gives its length as 7 explicitly, because a plain literal would stop at the
  // NUL and fail for its length instead. The last one states its true length, so the command
  // limit, passed by one byte, is all that is wrong with it.
  const std::string cases[] = {
      "abc",                                                 // shorter than the header
      request(7, 6, "status"),                               // another version
      request(quillhost::kControlVersion, 99, "status"),     // length past the packet
      request(quillhost::kControlVersion, 7, std::string("stat\0us", 7)),
      request(quillhost::kControlVersion, quillhost::kMaxControlCommand + 1,
              std::string(quillhost::kMaxControlCommand + 1, 'x')),
  };
  for (const std::string& packet : cases) {
    // This socket type keeps message boundaries, so one send arrives as one request. Each case
    // opens its own connection because the host closes it on a malformed request.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(address.sun_path, host_.host().controlSocketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
    char answer[64];
    // Zero means the host closed the connection without sending any reply, not even an error text.
    EXPECT_EQ(recv(fd, answer, sizeof answer, 0), 0);
    close(fd);
  }
  EXPECT_TRUE(host_.LogContains("control: malformed request"));
  // A well-formed command must still be answered after all the refused ones.
  EXPECT_TRUE(Send("status").ok);
}

}  // namespace
