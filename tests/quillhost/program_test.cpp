// The quillhost program as an operator runs it: options, a host in the foreground with
// its console and log, `--command` to a running host, the daemon, and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "spawn.h"

namespace {

using namespace std::chrono_literals;

// True for a path of any kind, sockets included. Every stat failure counts as absent.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Polls up to 10000 times with a 1 ms sleep, so it gives up after ten seconds or a little more.
// The condition is evaluated once more for the result, so it must bear being called repeatedly.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 10000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  return condition();
}

// A file that cannot be opened reads as empty text, which lets a WaitFor condition look into a log
// that does not exist yet.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Program : public ::testing::Test {
 protected:
  // Each test gets its own folder, so sockets and logs of one test cannot meet those of another.
  // mkdtemp writes the final name into pattern.
  void SetUp() override {
    char pattern[] = "/tmp/quill-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    socket_ = folder_ + "/host.sock";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Runs quillhost to its end; its exit status and everything it printed.
  static std::pair<int, std::string> Run(std::vector<std::string> args) {
    args.insert(args.begin(), QH_QUILLHOST);
    qhtest::Child child = qhtest::Spawn(args, {}, true);
    // The output is read before the wait, since a child that fills the pipe would block and never
    // exit. Reading ends only when every holder of the write end has closed it, so a process left
    // in the background must let go of its output too.
    std::string output = qhtest::ReadAll(child);
    return {qhtest::Wait(child), output};
  }

  std::string folder_;
  std::string socket_;
};

TEST_F(Program, HelpAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string contains;
  };
  // Status 2 stands for a command line that cannot be parsed, status 1 for good options whose work
  // failed.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "--socket PATH"},
      {{"--bogus"}, 2, "unknown option --bogus (try --help)"},
      {{"--foreground", "--socket", socket_, "--machine", folder_ + "/none"}, 1, "cannot read the machine file"},
      {{"--foreground", "--socket", socket_, "--driver", folder_ + "/none.so"}, 1,
       "no driver module at " + folder_ + "/none.so"},
      {{"--socket", socket_, "--command", "status"}, 1, "no host answers on " + socket_ + ".ctl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto [status, output] = Run(c.args);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(output.find(c.contains), std::string::npos) << output;
  }
}

TEST_F(Program, ForegroundHostServesItsConsoleAndStopsOnSignal) {
  const std::string log = folder_ + "/host.log";
  qhtest::Child host = qhtest::Spawn(
      {QH_QUILLHOST, "--foreground", "--socket", socket_, "--driver", QH_DRIVER_MODULE, "--log", log}, {}, true);
  ASSERT_GT(host.pid, 0);
  // The control socket is what --command talks to, so its appearance marks the host as ready for
  // the calls below.
  ASSERT_TRUE(WaitFor([&] { return Exists(socket_ + ".ctl"); }));

  auto [status, output] = Run({"--socket", socket_, "--command", "status"});
  EXPECT_EQ(status, 0);
  EXPECT_NE(output.find("driver: module " QH_DRIVER_MODULE ", log hooked"), std::string::npos) << output;
  EXPECT_NE(output.find("board 0: QuillMX"), std::string::npos) << output;
  auto [unknownStatus, unknown] = Run({"--socket", socket_, "--command", "frobnicate"});
  EXPECT_EQ(unknownStatus, 1);
  EXPECT_NE(unknown.find("unknown command 'frobnicate'"), std::string::npos) << unknown;

  // The second line is there to end the reading loop: its answer starts with "error: ", while help
  // has no end mark of its own.
  const std::string typed = "help\nbogus\n";
  ASSERT_EQ(write(host.in, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string help;  // the help lines in name order, up to the answer to the next line
  std::string line;
  while (!(line = qhtest::ReadLine(host.out)).empty() && line.rfind("error: ", 0) != 0) help += line.substr(0, 13) + "|";
  // Each help line is cut to 13 characters, so "help" shows up with nine spaces of padding. The
  // list pins the whole command set and its order, and a new command needs its piece here.
  EXPECT_EQ(help,
            "answer BOARD |break BOARD z|busy BOARD LI|cut BOARD LIN|digits BOARD |e1-answer BOA|e1-busy BOARD|"
            "e1-dchannel B|e1-digits BOA|e1-hangup BOA|e1-lines BOAR|e1-restart-fa|e1-ring BOARD|e1-sync BOARD|"
            "flash BOARD L|hangup BOARD |"
            "help         |irq BOARD stu|isdnm-replay |isdnm-setup B|lines BOARD  |quit         |receipts BOAR|"
            "reverse BOARD|ring BOARD LI|status       |");
  EXPECT_EQ(line, "error: unknown command 'bogus' (try 'help')");

  ASSERT_EQ(kill(host.pid, SIGTERM), 0);
  // Status 0 shows that the host handled the signal and left normally. Ended by SIGTERM itself, it
  // would give 128 + 15 = 143.
  EXPECT_EQ(qhtest::Wait(host), 0);
  EXPECT_FALSE(Exists(socket_));
  EXPECT_FALSE(Exists(socket_ + ".ctl"));
  const std::string text = FileText(log);
  EXPECT_NE(text.find("QhDrv: loaded"), std::string::npos) << text;
  EXPECT_NE(text.find("Terminated, shutting down"), std::string::npos) << text;
  EXPECT_NE(text.find("QhDrv: unloading"), std::string::npos) << text;
  EXPECT_NE(text.find("shut down cleanly"), std::string::npos) << text;
}

TEST_F(Program, DaemonDetachesAndQuitsOnCommand) {
  auto [status, output] = Run({"--socket", socket_, "--driver", QH_DRIVER_MODULE});
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("serving " + socket_), std::string::npos) << output;
  // There is no polling here: the socket must already exist when the starting process has exited.
  ASSERT_TRUE(Exists(socket_));

  auto [quitStatus, quit] = Run({"--socket", socket_, "--command", "quit"});
  EXPECT_EQ(quitStatus, 0);
  EXPECT_NE(quit.find("shutting down"), std::string::npos);
  // The answer to quit may arrive before the shutdown is over, so the sockets and the last log
  // line are polled for. Without --log, the log is looked for beside the socket.
  EXPECT_TRUE(WaitFor([&] { return !Exists(socket_) && !Exists(socket_ + ".ctl"); }));
  EXPECT_TRUE(WaitFor([&] { return FileText(socket_ + ".log").find("shut down cleanly") != std::string::npos; }));
}

TEST_F(Program, DaemonReportsWhyItDidNotStart) {
  // An ordinary file takes the socket's place. The reason for the failure must come back through
  // the starting process, in both its output and its status.
  std::ofstream(socket_) << "not a socket";
  auto [status, output] = Run({"--socket", socket_, "--driver", QH_DRIVER_MODULE});
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find(socket_ + " exists and is not a socket"), std::string::npos) << output;
}

}  // namespace
