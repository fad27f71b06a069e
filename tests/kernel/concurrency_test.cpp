// Locks, waits and the DPC thread across threads.
#include <thread>
#include <vector>

#include "harness.h"
#include "qk/dpc.h"

namespace tk {
namespace {

class ConcurrencyTest : public KernelTest {};

// Four threads make 20,000 rounds each, so both plain counters must reach 80,000. They are not
// atomic, so a lock that let two threads in could lose increments and leave a lower count.
TEST_F(ConcurrencyTest, SpinLocksAndFastMutexesExcludeEachOther) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  FAST_MUTEX mutex;
  ExInitializeFastMutex(&mutex);
  long spinCount = 0, mutexCount = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // The handle is the lock's queue entry, so every acquisition needs its own, kept until the
        // release.
        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&lock, &handle);
        ++spinCount;
        KeReleaseInStackQueuedSpinLock(&handle);
        ExAcquireFastMutex(&mutex);
        ++mutexCount;
        ExReleaseFastMutex(&mutex);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(spinCount, 80000);
  EXPECT_EQ(mutexCount, 80000);
}

TEST_F(ConcurrencyTest, UntimedWaitEndsWhenAnotherThreadSetsTheEvent) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // The setter may run before or after the wait begins. A notification event keeps its signal, so
  // both orders end the wait.
  std::thread setter([&] { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); });
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  setter.join();
  EXPECT_EQ(KeReadStateEvent(&event), 1) << "a notification event stays set";
}

// The fields have no lock of their own; the test reads them only after KeFlushQueuedDpcs has
// returned.
struct DpcProbe {
  std::thread::id thread;
  KIRQL irql = 0;
  int runs = 0;
};

VOID RecordDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* p = static_cast<DpcProbe*>(context);
  p->thread = std::this_thread::get_id();
  p->irql = KeGetCurrentIrql();
  p->runs++;
}

TEST_F(ConcurrencyTest, DpcsRunOnTheDpcThreadAtDispatchLevel) {
  // SetUp chose manual DPCs; this hands them to the DPC thread instead.
  qk::DpcSetManual(false);
  DpcProbe probe;
  KDPC dpc;
  KeInitializeDpc(&dpc, RecordDpc, &probe);
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
  // Waits until the queued DPC has run, as both the probe and the KDPC are locals.
  KeFlushQueuedDpcs();
  EXPECT_EQ(probe.runs, 1);
  EXPECT_NE(probe.thread, std::this_thread::get_id());
  EXPECT_EQ(probe.irql, DISPATCH_LEVEL);
}

TEST_F(ConcurrencyTest, PendingReadCompletedFromTheDpcThread) {
  qk::DpcSetManual(false);
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  // No data has been written yet, so the read pends. The write then queues the DPC, and without a
  // DpcDrain here only the DPC thread can complete the read.
  auto read = Read(file, 1, 8);
  EXPECT_EQ(Write(file, "late").status, STATUS_SUCCESS);
  qk::UserCompletion c = read->Wait();
  EXPECT_EQ(c.status, STATUS_SUCCESS);
  EXPECT_EQ(Text(c.data), "late");
  qk::UserClose(file);
}

TEST_F(ConcurrencyTest, RealTimeTimersRunOnTheTimerThread) {
  qk::ClockUseReal();
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  qk::ClockSchedule(1'000'000, [&] { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); });
  LARGE_INTEGER timeout;
  // 5 s in real time, merely an upper bound: the callback is due after 1 ms.
  timeout.QuadPart = -50'000'000;
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  // Goes back to the virtual clock that SetUp selected before the fixture tears down.
  qk::ClockUseVirtual();
}

}  // namespace
}  // namespace tk
