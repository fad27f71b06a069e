/*
 * Runs a Host inside the test process and keeps its log lines for the test to search. Start makes
 * the folder, sets the environment variable and then starts the host; Stop undoes this but keeps
 * host_ and lines_, so reports and log can still be read afterwards. The variable belongs to the
 * whole process, so a second TestHost started meanwhile would redirect it.
 */
#include "quillhost/testhost.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "qk/clock.h"

namespace quillhost {

TestHost::~TestHost() { Stop(); }

bool TestHost::Start(const TestHostOptions& options, std::string* error) {
  char pattern[] = "/tmp/quill-host-XXXXXX";
  if (!mkdtemp(pattern)) {
    *error = "cannot make a temporary folder";
    return false;
  }
  folder_ = pattern;
  socketPath_ = folder_ + "/host.sock";
  setenv("QUILL_HOST_SOCKET", socketPath_.c_str(), 1);
  const char* echo = std::getenv("QUILL_TEST_LOG");
  echo_ = options.echoLog || (echo && std::string_view(echo) == "1");
  HostOptions host;
  host.clock = ClockKind::kVirtual;
  host.driver = options.driver;
  host.machine = options.machine;
  host.socketPath = socketPath_;
  host.controlSocket = options.controlSocket;
  host.stopOnViolation = false;
  host.log = [this](const std::string& line) { OnLog(line); };
  host_ = std::make_unique<Host>(std::move(host));
  if (host_->Start(error)) return true;
  // Removes the folder and the variable again, as a failed start leaves both behind.
  Stop();
  return false;
}

ShutdownReport TestHost::Stop() {
  ShutdownReport report;
  if (host_) report = host_->Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    unsetenv("QUILL_HOST_SOCKET");
    // An empty folder_ marks the cleanup as done, so the destructor's Stop after TearDown skips
    // it.
    folder_.clear();
  }
  return report;
}

void TestHost::Advance(std::chrono::nanoseconds time) { qk::ClockAdvance(time.count()); }

bool TestHost::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so it runs at least once, even with a timeout of
  // zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TestHost::OnLog(const std::string& line) {
  if (echo_) std::cerr << "[host] " << line << '\n';
  std::lock_guard guard(lock_);
  lines_.push_back(line);
}

std::vector<qk::VerifierReport> TestHost::Violations() const {
  return host_ ? host_->Violations() : std::vector<qk::VerifierReport>{};
}

std::vector<std::string> TestHost::LogLines() const {
  // Flush before locking: lines arriving meanwhile pass through OnLog, which needs the same mutex.
  if (host_) host_->FlushLog();
  std::lock_guard guard(lock_);
  return lines_;
}

bool TestHost::LogContains(std::string_view text) const {
  for (const std::string& line : LogLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void HostTest::SetUp() {
  std::string error;
  ASSERT_TRUE(host_.Start(options_, &error)) << error;
}

void HostTest::TearDown() {
  host_.Stop();
  // Read after Stop, so that reports made during shutdown count too. ADD_FAILURE doesn't return,
  // so each report is listed, and HasFailure below then sees them.
  for (const qk::VerifierReport& report : host_.Violations()) ADD_FAILURE() << report.Text();
  if (HasFailure()) {
    for (const std::string& line : host_.LogLines()) std::cerr << "[host] " << line << '\n';
  }
}

}  // namespace quillhost
