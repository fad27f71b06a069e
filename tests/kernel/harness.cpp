/*
 * Sets up and tears down the environment of each kernel test and turns callback-based requests
 * into calls a test can wait on. A request hands its completion to a Result, which stores it under
 * a mutex and wakes the waiter. Control and Write block until that happens, while Read returns the
 * Result at once so that a test can watch a request pend. Verifier reports collect under a
 * separate lock, and those left at teardown fail the test.
 */
#include "harness.h"

#include <chrono>

namespace tk {

// The callback holds a plain pointer, so the Result must outlive the request. Notifying under the
// lock keeps a waiter from returning and destroying the Result while notify_all is still using it.
qk::UserCompletionFn Result::Callback() {
  return [this](qk::UserCompletion&& c) {
    std::lock_guard lock(mutex);
    completion = std::move(c);
    done = true;
    cv.notify_all();
  };
}

bool Result::Done() {
  std::lock_guard lock(mutex);
  return done;
}

qk::UserCompletion Result::Wait() {
  std::unique_lock lock(mutex);
  // The predicate covers a completion that arrived before the wait as well as spurious wakeups.
  bool ok = cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
  EXPECT_TRUE(ok) << "request did not complete";
  return completion;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void KernelTest::SetUp() {
  // Clock, DPC mode and report handler are in place before the driver loads, so its entry routine
  // already runs under them.
  qk::ClockUseVirtual();
  qk::DpcSetManual(true);
  previous_ = qk::VerifierSetHandler([this](const qk::VerifierReport& report) {
    std::lock_guard lock(reportsMutex_);
    reports_.push_back(report);
  });
  ASSERT_EQ(qk::LoadDriver(TkDriverEntry, u"TkDrv", &driver_), STATUS_SUCCESS);
  process_ = qk::UserAttachProcess(getpid(), getuid(), 64);
  ASSERT_NE(process_, nullptr);
}

void KernelTest::TearDown() {
  // The order matters: detaching closes the handles left open, the drain runs DPCs while the
  // driver's code is still loaded, and reports are checked last to include those from unloading.
  if (process_) qk::UserDetachProcess(process_);
  qk::DpcDrain();
  if (driver_) qk::UnloadDriver(driver_);
  if (expectCleanUnload_) {
    for (const auto& r : Reports()) ADD_FAILURE() << r.Text();
  }
  qk::VerifierSetHandler(previous_);
  qk::DpcSetManual(false);
}

qk::UserFile* KernelTest::Open(const std::u16string& name, uint32_t access, qk::UserProcess* process) {
  qk::UserFile* file = nullptr;
  NTSTATUS status = qk::UserCreate(process ? process : process_, name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &file);
  EXPECT_EQ(status, STATUS_SUCCESS);
  return file;
}

qk::UserCompletion KernelTest::Control(qk::UserFile* file, uint32_t code, const std::vector<uint8_t>& input,
                                       uint32_t outputLength) {
  Result result;
  qk::UserControl(file, 1, code, input, outputLength, result.Callback());
  return result.Wait();
}

TkStats KernelTest::Stats(qk::UserFile* file) {
  TkStats stats{};
  qk::UserCompletion c = Control(file, IOCTL_TK_STATS, {}, sizeof stats);
  EXPECT_EQ(c.status, STATUS_SUCCESS);
  // On a size mismatch the copy is skipped and the caller gets zeroed statistics.
  if (c.data.size() == sizeof stats) memcpy(&stats, c.data.data(), sizeof stats);
  return stats;
}

std::shared_ptr<Result> KernelTest::Read(qk::UserFile* file, uint64_t id, uint32_t length) {
  auto result = std::make_shared<Result>();
  // The lambda shares ownership, so the Result survives a pending read even if the test drops its
  // pointer.
  qk::UserRead(file, id, length, 0, [result](qk::UserCompletion&& c) { result->Callback()(std::move(c)); });
  return result;
}

qk::UserCompletion KernelTest::Write(qk::UserFile* file, const std::string& text) {
  Result result;
  std::vector<uint8_t> data = Bytes(text);
  qk::UserWrite(file, 2, data, 0, result.Callback());
  return result.Wait();
}

std::vector<qk::VerifierReport> KernelTest::Reports() {
  std::lock_guard lock(reportsMutex_);
  return reports_;
}

void KernelTest::ClearReports() {
  std::lock_guard lock(reportsMutex_);
  reports_.clear();
}

}  // namespace tk
