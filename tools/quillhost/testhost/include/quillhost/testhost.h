// The machine host inside a test process, for whole-stack tests: a temporary socket
// folder (0700) whose host.sock QUILL_HOST_SOCKET names for the Win32 layer, the virtual
// clock, a given driver (entry point or module) and machine. Verifier reports are
// collected, never fatal; the fixture fails the test for each one left at the end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quillhost/host.h"

namespace quillhost {

struct TestHostOptions {
  DriverSpec driver{};
  qboard::MachineDesc machine{};  // no boards unless given
  bool controlSocket = false;
  bool echoLog = false;         // also print every log line (QUILL_TEST_LOG=1 does too)
};

class TestHost {
 public:
  TestHost() = default;
  ~TestHost();  // stops
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  bool Start(const TestHostOptions& options, std::string* error);
  // Stops the host, removes the temporary folder and QUILL_HOST_SOCKET.
  ShutdownReport Stop();

  Host& host() { return *host_; }
  const std::string& folder() const { return folder_; }
  const std::string& socketPath() const { return socketPath_; }

  // Moves the virtual clock on, running the timers that fall due.
  void Advance(std::chrono::nanoseconds time);
  // Waits in real time (up to `timeout`) for a condition that another thread makes true.
  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The verifier's reports so far (none before Start).
  std::vector<qk::VerifierReport> Violations() const;

  std::vector<std::string> LogLines() const;
  // Whether a log line written so far contains `text` (the log is flushed first).
  bool LogContains(std::string_view text) const;

 private:
  void OnLog(const std::string& line);

  std::unique_ptr<Host> host_;
  std::string folder_;
  std::string socketPath_;
  bool echo_ = false;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// A fixture: the host runs for each test. Construct it with the test's options:
//   class Calls : public quillhost::HostTest {
//    protected:
//     Calls() : HostTest({.driver = {.entry = MyDriverEntry, .service = u"MyDrv"}}) {}
//   };
class HostTest : public ::testing::Test {
 protected:
  explicit HostTest(TestHostOptions options) : options_(std::move(options)) {}
  void SetUp() override;
  // Stops the host; each verifier report not taken fails the test, and a failed test
  // prints the host's log.
  void TearDown() override;

  TestHostOptions options_;
  TestHost host_;
};

}  // namespace quillhost
