// Threads: start, exit codes, waits on threads, suspension.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Checks thread creation, exit codes, suspension and waiting on thread handles. The small thread
// procedures each end in a recognisable way: returning their parameter, leaving through
// ExitThread, or blocking until a stop event is set. The tests start them, wait on the handle and
// compare the exit code. Data passed by pointer lives on the test's stack, so it has to last as
// long as the thread uses it.
DWORD WINAPI ReturnParameter(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)); }

DWORD WINAPI ExitEarly(LPVOID parameter) {
  auto* reached = static_cast<std::atomic<bool>*>(parameter);
  ExitThread(77);
  reached->store(true);  // never runs
  return 0;
}

// The test creates and closes stop. The id is atomic because the new thread writes it while the
// test may read it; zero means the thread has not got that far.
struct StopFlags {
  HANDLE stop;
  std::atomic<DWORD> id{0};
};

DWORD WINAPI RunUntilStopped(LPVOID parameter) {
  auto* flags = static_cast<StopFlags*>(parameter);
  flags->id = GetCurrentThreadId();
  // Exit code 5 means the stop event ended the wait, 6 that the wait itself failed.
  return WaitForSingleObject(flags->stop, INFINITE) == WAIT_OBJECT_0 ? 5 : 6;
}

TEST(Threads, ExitCodeIsStillActiveUntilTheThreadReturns) {
  StopFlags flags{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunUntilStopped, &flags, 0, &id);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  // While the thread runs, the call succeeds and gives STILL_ACTIVE as the code.
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  SetEvent(flags.stop);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 5u);
  // The id handed out by CreateThread must match the one the thread saw for itself.
  EXPECT_EQ(flags.id.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(thread);
  CloseHandle(flags.stop);
}

TEST(Threads, ExitThreadEndsTheThreadWithItsCode) {
  std::atomic<bool> reached{false};
  HANDLE thread = CreateThread(nullptr, 0, ExitEarly, &reached, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 77u);
  EXPECT_FALSE(reached.load());
  CloseHandle(thread);
}

TEST(Threads, SuspendedThreadStartsOnResumeAndWaitAllCoversThreads) {
  HANDLE threads[3];
  for (uintptr_t i = 0; i < 3; ++i) {
    // The parameter is a number carried in the pointer, so the exit codes are 10, 11 and 12 and
    // show which thread is which.
    threads[i] = CreateThread(nullptr, 64 * 1024, ReturnParameter, reinterpret_cast<LPVOID>(i + 10), CREATE_SUSPENDED,
                              nullptr);
  }
  EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, 30), WAIT_TIMEOUT);
  // ResumeThread returns the previous suspend count: 1 means this call lets the thread start.
  for (HANDLE t : threads) EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, 5000), WAIT_OBJECT_0);
  for (uintptr_t i = 0; i < 3; ++i) {
    DWORD code = 0;
    GetExitCodeThread(threads[i], &code);
    EXPECT_EQ(code, i + 10);
    CloseHandle(threads[i]);
  }
}

TEST(Threads, HandleOutlivesTheThreadAndTheThreadOutlivesItsHandle) {
  StopFlags flags{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, RunUntilStopped, &flags, 0, nullptr);
  HANDLE done = CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr);
  Sleep(20);
  // A finished thread's handle stays signalled until it is closed.
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  CloseHandle(done);
  CloseHandle(thread);  // still running; it goes on
  while (flags.id.load() == 0) Sleep(1);
  SetEvent(flags.stop);
  Sleep(20);
  CloseHandle(flags.stop);
}

}  // namespace
