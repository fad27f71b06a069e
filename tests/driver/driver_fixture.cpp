/*
 * Loads the driver into the test process, attaches a client process for each test, and turns the
 * asynchronous user requests into calls that wait for their completion. The clock and the DPC
 * queue come under test control before the driver loads. Teardown detaches the clients, drains the
 * DPCs and only then unloads, so that nothing queued outlives the driver. Verifier reports gather
 * in a list under its own lock and become test failures at the end.
 */
#include "driver_fixture.h"

#include <chrono>

#include <qk/clock.h>
#include <qk/dpc.h>
#include <qk/loader.h>

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace qmx {

// The returned function holds a bare pointer to this object, so the Pending must live until the
// request completes.
qk::UserCompletionFn Pending::Callback() {
  return [this](qk::UserCompletion&& completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
    done_ = true;
    cv_.notify_all();
  };
}

bool Pending::Done() {
  std::lock_guard lock(mutex_);
  return done_;
}

qk::UserCompletion Pending::Wait() {
  std::unique_lock lock(mutex_);
  // The predicate makes a completion that came before the call count at once. EXPECT is used
  // because the function has to return a value: after a timeout that is the zeroed completion_.
  const bool ok = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; });
  EXPECT_TRUE(ok) << "request did not complete";
  return completion_;
}

void DriverTest::SetUp() {
  qk::ClockUseVirtual();
  qk::DpcSetManual(true);
  // The handler points at this fixture, so TearDown has to put previous_ back before the fixture
  // goes.
  previous_ = qk::VerifierSetHandler([this](const qk::VerifierReport& report) {
    std::lock_guard lock(reportsMutex_);
    reports_.push_back(report);
  });
  ASSERT_EQ(qk::LoadDriver(DriverEntry, u"QuillMX", &driver_), STATUS_SUCCESS);
  process_ = qk::UserAttachProcess(getpid(), getuid(), 64);
  ASSERT_NE(process_, nullptr);
}

void DriverTest::TearDown() {
  for (qk::UserProcess* process : extraProcesses_) {
    qk::UserDetachProcess(process);
  }
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so process_ and driver_ can
  // still be null here.
  if (process_ != nullptr) {
    qk::UserDetachProcess(process_);
  }
  qk::DpcDrain();
  if (driver_ != nullptr) {
    qk::UnloadDriver(driver_);
  }
  EXPECT_EQ(g_lpMainExt, nullptr);
  // Read after the unload, so that reports raised by the unload itself also fail the test.
  for (const qk::VerifierReport& report : Reports()) {
    ADD_FAILURE() << report.Text();
  }
  qk::VerifierSetHandler(previous_);
  qk::DpcSetManual(false);
}

qk::UserProcess* DriverTest::NewProcess() {
  qk::UserProcess* process = qk::UserAttachProcess(getpid(), getuid(), 64);
  extraProcesses_.push_back(process);
  return process;
}

NTSTATUS DriverTest::Open(const std::u16string& name, qk::UserFile** file, qk::UserProcess* process) {
  return qk::UserCreate(process != nullptr ? process : process_, name, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, file);
}

qk::UserFile* DriverTest::OpenOk(const std::u16string& name, qk::UserProcess* process) {
  qk::UserFile* file = nullptr;
  EXPECT_EQ(Open(name, &file, process), STATUS_SUCCESS);
  return file;
}

void DriverTest::Close(qk::UserFile* file) { qk::UserClose(file); }

qk::UserCompletion DriverTest::Control(qk::UserFile* file, uint32_t code, const std::vector<uint8_t>& input,
                                       uint32_t outputLength) {
  Pending pending;
  qk::UserControl(file, 1, code, input, outputLength, pending.Callback());
  return pending.Wait();
}

std::shared_ptr<Pending> DriverTest::Read(qk::UserFile* file, uint32_t length, uint64_t requestId) {
  auto pending = std::make_shared<Pending>();
  // The lambda shares ownership, so the Pending stays valid even if the test drops its pointer
  // before the read completes.
  qk::UserRead(file, requestId, length, 0, [pending](qk::UserCompletion&& c) { pending->Callback()(std::move(c)); });
  return pending;
}

qk::UserCompletion DriverTest::Write(qk::UserFile* file, const std::vector<uint8_t>& data) {
  Pending pending;
  qk::UserWrite(file, 2, data, 0, pending.Callback());
  return pending.Wait();
}

TProcessContext* DriverTest::ContextOf(qk::UserProcess* process) {
  // A client process is the kernel's process object of its requests.
  for (TProcessContext& context : MainExt()->ProcessContexts) {
    // Without the null test, a null process would match the first unused context.
    if (context.lpProcess != nullptr && context.lpProcess == reinterpret_cast<PEPROCESS>(process)) {
      return &context;
    }
  }
  return nullptr;
}

void DriverTest::FakeOpenBoard(ULONG slot, std::vector<qk::UserProcess*> processes, ULONG isdnmLines) {
  TBoard& board = MainExt()->Boards[slot];
  board.dwState = BOARD_STATE_RUNNING;
  board.lpMainExt = MainExt();
  board.dwMaxLines = 4;
  board.dwIsdnmLines = isdnmLines;
  ASSERT_NE(dwOpenMemBlock(&board.mbDpcTmsQueue, COMMAND_RING_SIZE), 0u);
  ASSERT_NE(dwOpenMemBlock(&board.mbIoctlTmsQueue, COMMAND_RING_SIZE), 0u);
  ASSERT_NE(dwOpenMemBlock(&board.Lines[0].mbRecLineBuf, LINE_RING_SIZE), 0u);
  // A process's position picks both its place in lpProcess and the line it owns: the second one
  // gets lpProcess[1] and Lines[1]. Each must already have a context.
  for (size_t i = 0; i < processes.size(); ++i) {
    TProcessContext* context = ContextOf(processes[i]);
    ASSERT_NE(context, nullptr);
    board.lpProcess[i] = context;
    board.Lines[i].lpOwner = context;
  }
  board.dwHandle = slot;
}

std::vector<qk::VerifierReport> DriverTest::Reports() {
  std::lock_guard lock(reportsMutex_);
  return reports_;
}

}  // namespace qmx
