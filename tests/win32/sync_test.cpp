// Events, semaphores, mutexes, critical sections and the wait functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Checks the waitable objects and critical sections through their visible results: wait codes,
// last errors and which thread gets through. Handle closes a non-null handle at the end of its
// scope, so a failed assertion does not leak it. Many checks use a zero timeout, which asks for
// the state without blocking, but a successful wait also changes an auto-reset event, semaphore or
// mutex. The order of the lines within a test is therefore part of the test.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE value) : h(value) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

TEST(Events, ManualResetStaysSignalledAutoResetWakesOneWaiter) {
  Handle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle autoReset(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(manual.h));
  EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_OBJECT_0);
  // The second wait shows that the first one did not reset the event.
  EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual.h));
  EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(autoReset.h, 0), WAIT_OBJECT_0);  // initially signalled
  EXPECT_EQ(WaitForSingleObject(autoReset.h, 0), WAIT_TIMEOUT);   // and consumed
}

TEST(Events, AutoResetSetReleasesExactlyOneOfSeveralWaiters) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event.h, 2000) == WAIT_OBJECT_0) ++woken;
    });
  }
  // Gives the four threads time to block, so that a single SetEvent meets several waiters.
  Sleep(50);
  SetEvent(event.h);
  Sleep(100);
  EXPECT_EQ(woken.load(), 1);
  // The pauses matter: setting an auto-reset event that is still signalled adds nothing, so sets
  // in quick succession could release fewer than the three remaining waiters.
  for (int i = 0; i < 3; ++i) SetEvent(event.h), Sleep(20);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(Waits, WaitAnyGivesTheLowestSignalledIndexAndConsumesOnlyIt) {
  Handle a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle b(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  Handle c(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  HANDLE list[] = {a.h, b.h, c.h};
  // b and c are both signalled. The first call returns index 1 and resets b alone, the second
  // finds c at index 2, and the third finds nothing left.
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Waits, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
  Handle a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  Handle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  HANDLE list[] = {a.h, b.h};
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a.h, 0), WAIT_OBJECT_0);  // a was not consumed by the failed wait
  // The single wait above consumed a, so it is set again before the next wait for both.
  SetEvent(a.h);
  std::thread setter([&] {
    Sleep(30);
    SetEvent(b.h);
  });
  // Blocks until b is set about 30 ms later, then takes both events in one step, as the two
  // timeouts below show.
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 2000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(a.h, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_TIMEOUT);
}

TEST(Waits, SixtyFourHandlesAndArgumentErrors) {
  std::vector<HANDLE> events;
  // One event more than the limit of 64, so the same array serves both the largest accepted count
  // and the first refused one.
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i) events.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  SetEvent(events[63]);
  EXPECT_EQ(WaitForMultipleObjects(64, events.data(), FALSE, 0), WAIT_OBJECT_0 + 63);
  EXPECT_EQ(WaitForMultipleObjects(65, events.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The same handle twice is refused when waiting for all.
  HANDLE twice[] = {events[0], events[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (HANDLE h : events) CloseHandle(h);
  // The vector still holds the old handle values after closing, which gives a handle that was
  // valid once.
  HANDLE closed[] = {events[0]};
  EXPECT_EQ(WaitForMultipleObjects(1, closed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Waits, TimeoutElapsesRoughlyAsAsked) {
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(event.h, 60), WAIT_TIMEOUT);
  // Unsigned subtraction stays right if the tick count wraps. The bound is 59 and not 60 to allow
  // for millisecond rounding.
  EXPECT_GE(GetTickCount() - start, 59u);
}

TEST(Semaphores, CountAndMaximum) {
  // The count goes from 1 to 0 with the first wait, then to 2 with the release. One more would
  // pass the maximum of 2, so that release fails.
  Handle semaphore(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  EXPECT_EQ(WaitForSingleObject(semaphore.h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.h, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore.h, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.h, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
}

TEST(Mutexes, RecursiveOwnershipAndReleaseByOwnerOnly) {
  // Created as owned, so the wait below raises the ownership depth to 2. That is why two releases
  // succeed and the third fails.
  Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex.h, 0), WAIT_OBJECT_0);  // owner re-enters
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(mutex.h, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex.h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex.h));
  EXPECT_TRUE(ReleaseMutex(mutex.h));
  EXPECT_FALSE(ReleaseMutex(mutex.h));
  std::thread taker([&] { EXPECT_EQ(WaitForSingleObject(mutex.h, 0), WAIT_OBJECT_0); });
  taker.join();  // ends owning it
  // The thread ended without releasing, so the wait reports abandonment but still grants
  // ownership. After the release the next wait is an ordinary one.
  EXPECT_EQ(WaitForSingleObject(mutex.h, 0), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex.h));
  EXPECT_EQ(WaitForSingleObject(mutex.h, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex.h);
}

TEST(NamedObjects, SecondCreateOpensTheFirstAndKindsShareOneNamespace) {
  Handle first(CreateEventA(nullptr, TRUE, FALSE, "quill-test-event"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  Handle second(CreateEventW(nullptr, TRUE, FALSE, u"quill-test-event"));
  // The last error is the only sign that an existing object was opened, so it is read before any
  // other call can change it.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetEvent(first.h);
  EXPECT_EQ(WaitForSingleObject(second.h, 0), WAIT_OBJECT_0);
  // The name already belongs to an event, so creating a semaphore under it fails instead of
  // opening it.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "quill-test-event"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CriticalSections, ExcludeOtherThreadsAndNest) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Entered twice and left once, the section still belongs to this thread, so the other thread's
  // try must fail.
  LeaveCriticalSection(&section);
  std::thread other([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
  other.join();
  LeaveCriticalSection(&section);

  // A plain long on purpose: the total of 4 times 10000 is only assured if the section keeps the
  // increments apart.
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&section);
}

TEST(Handles, CloseTwiceFailsAndHandlesAreNotReused) {
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // With a fresh value for the new event, the stale handle cannot reach it, and SetEvent on it
  // fails.
  EXPECT_NE(first, second);
  EXPECT_FALSE(SetEvent(first));
  CloseHandle(second);
}

}  // namespace
