// Threads, events, the event pool and critical sections.
#include <CCriticalSection.h>
#include <CEvent.h>
#include <CThread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

TEST(SpindlexEvents, ManualResetEventWaitsAndTimesOut) {
  CEvent event;
  ASSERT_EQ(event.dwCreate(TRUE, FALSE), 0u);
  EXPECT_EQ(event.dwWait(1), DWORD(WAIT_TIMEOUT));
  event.Set();
  EXPECT_EQ(event.dwWait(0), 0u);
  EXPECT_EQ(event.dwWait(0), 0u);  // manual reset: stays signalled
  event.Reset();
  EXPECT_EQ(event.dwWait(0), DWORD(WAIT_TIMEOUT));
  // An event that was never created must not answer 0, because callers take 0 to mean signalled.
  CEvent none;
  EXPECT_NE(none.dwWait(0), 0u);
}

TEST(SpindlexEvents, PoolGivesThePositionOfTheSignalledEvent) {
  CEvent stop, io;
  ASSERT_EQ(stop.dwCreate(TRUE, FALSE), 0u);
  ASSERT_EQ(io.dwCreate(TRUE, FALSE), 0u);
  CEventPool pool;
  ASSERT_EQ(pool.dwAdd(&stop), 0u);
  ASSERT_EQ(pool.dwAdd(&io), 0u);
  CEvent unmade;
  EXPECT_EQ(pool.dwAdd(&unmade), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(pool.dwWait(0, 1), DWORD(WAIT_TIMEOUT));
  io.Set();
  // The result is the position in order of adding: stop is 0 and io is 1. The refused event took
  // no part.
  EXPECT_EQ(pool.dwWait(0, INFINITE), 1u);
  stop.Set();
  // Both events are manual reset, so io is still signalled here and the pool has to choose between
  // two.
  EXPECT_EQ(pool.dwWait(0, INFINITE), 0u);  // the first added wins
}

// State shared by the two counting threads. The counter is a plain long, so it may only be touched
// inside the lock while they run.
struct Shared {
  CCriticalSection lock;
  CEvent go;
  long counter = 0;
};

DWORD WINAPI Count(LPVOID context) {
  auto* shared = static_cast<Shared*>(context);
  // The gate holds both threads here until the test calls Set, so its checks on active threads
  // cannot race with their end.
  shared->go.dwWait(INFINITE);
  for (int i = 0; i < 10000; ++i) {
    shared->lock.Enter();
    shared->lock.Enter();  // recursive
    ++shared->counter;
    // Two Enters need two Leaves; with one fewer the other thread would wait forever.
    shared->lock.Leave();
    shared->lock.Leave();
  }
  return 0;
}

TEST(SpindlexThreads, ThreadsRunUnderTheLockUntilTheyEnd) {
  Shared shared;
  ASSERT_EQ(shared.go.dwCreate(TRUE, FALSE), 0u);
  CThread a, b;
  ASSERT_EQ(a.dwCreate(Count, &shared, 0), 0u);
  ASSERT_EQ(b.dwCreate(Count, &shared, 0), 0u);
  EXPECT_NE(a.dwIsActive(), 0u);
  // A running thread's object refuses a second start, so Count runs just twice and the total is 2
  // * 10000 = 20000.
  EXPECT_EQ(a.dwCreate(Count, &shared, 0), DWORD(ERROR_BUSY));
  shared.go.Set();
  // Both threads must end before the counter is read and before the shared object on this stack
  // goes away.
  WaitForSingleObject(a.hGetHandle(), INFINITE);
  WaitForSingleObject(b.hGetHandle(), INFINITE);
  EXPECT_EQ(shared.counter, 20000);
  EXPECT_EQ(a.dwIsActive(), 0u);
  a.Close();
  EXPECT_EQ(a.hGetHandle(), nullptr);
}

DWORD WINAPI LateWorker(LPVOID context) {
  auto* release = static_cast<CEvent*>(context);
  release->dwWait(INFINITE);
  Sleep(20);
  return 0;
}

DWORD WINAPI Releaser(LPVOID context) {
  Sleep(20);
  static_cast<CEvent*>(context)->Set();
  return 0;
}

TEST(SpindlexThreads, TerminateWaitsForALateThreadInsteadOfKillingIt) {
  CEvent release;
  ASSERT_EQ(release.dwCreate(TRUE, FALSE), 0u);
  CThread late, releaser;
  ASSERT_EQ(late.dwCreate(LateWorker, &release, 0), 0u);
  ASSERT_EQ(releaser.dwCreate(Releaser, &release, 0), 0u);
  // The releaser signals after about 20 ms and the worker sleeps 20 ms more, so the worker is
  // still running when the limit of 1 passed here is used up.
  late.Terminate(1);
  EXPECT_EQ(late.dwIsActive(), 0u);
  // Starting from 99 shows that the 0 was really fetched.
  DWORD code = 99;
  ASSERT_TRUE(GetExitCodeThread(late.hGetHandle(), &code));
  EXPECT_EQ(code, 0u);  // it ended on its own
  // The releaser holds a pointer to the local event, so it must end before that event is
  // destroyed.
  WaitForSingleObject(releaser.hGetHandle(), INFINITE);
}

// A thread that never ends by itself: Terminate reports it and returns, and the thread runs on.
TEST(SpindlexThreads, TerminateLeavesAThreadThatNeverEndsAndReturns) {
  CEvent release;
  ASSERT_EQ(release.dwCreate(TRUE, FALSE), 0u);
  CThread stuck;
  ASSERT_EQ(stuck.dwCreate(LateWorker, &release, 0), 0u);
  testing::internal::CaptureStderr();
  stuck.Terminate(1);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(stuck.dwIsActive(), 0u);
  EXPECT_NE(report.find("still runs; it is left to end on its own"), std::string::npos) << report;
  release.Set();  // only so that the test leaves no thread behind
  EXPECT_EQ(WaitForSingleObject(stuck.hGetHandle(), INFINITE), WAIT_OBJECT_0);
}

}  // namespace
