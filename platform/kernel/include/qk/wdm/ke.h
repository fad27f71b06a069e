// Kernel executive: spin locks, fast mutexes, dispatcher objects and waits, DPCs,
// interrupt objects, time, processes and threads.
#pragma once

#include "qk/wdm/base.h"

// Declares the synchronisation, waiting, deferral and timing primitives that drivers build on.
// Events, semaphores and timers each begin with a DISPATCHER_HEADER, which is how the wait
// functions can accept them as plain PVOIDs. A timer can carry a DPC that is queued on expiry, and
// interrupt routines use DPCs to put off work to a lower IRQL. Locks come in acquire and release
// pairs that must match, since the IRQL to restore is held by the caller or in the lock's handle.
// The K and E thread pointers are the same type, as are the process ones, so they mix without
// casts.
typedef struct _KTHREAD* PKTHREAD;
typedef struct _KTHREAD* PETHREAD;
typedef struct _EPROCESS* PEPROCESS;
typedef struct _EPROCESS* PKPROCESS;
typedef struct _KINTERRUPT* PKINTERRUPT;

// Spin locks. A KSPIN_LOCK holds its owner's token while held.
typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;

typedef struct _KSPIN_LOCK_QUEUE {
  struct _KSPIN_LOCK_QUEUE* volatile Next;
  PKSPIN_LOCK volatile Lock;
} KSPIN_LOCK_QUEUE, *PKSPIN_LOCK_QUEUE;

// Supplied by the caller, usually on its stack, and must stay in place until release: the release
// call receives just this handle and finds both the lock and the IRQL to restore in it.
typedef struct _KLOCK_QUEUE_HANDLE {
  KSPIN_LOCK_QUEUE LockQueue;
  KIRQL OldIrql;
} KLOCK_QUEUE_HANDLE, *PKLOCK_QUEUE_HANDLE;

// Dispatcher objects.
typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;

typedef struct _DISPATCHER_HEADER {
  UCHAR Type;  // EVENT_TYPE for events; 5 semaphore
  UCHAR Signalling;
  UCHAR Size;
  UCHAR Reserved1;
  // Above zero means signalled. For a semaphore it is the remaining count, which each satisfied
  // wait lowers by one.
  LONG SignalState;
  LIST_ENTRY WaitListHead;
} DISPATCHER_HEADER;

typedef struct _KEVENT {
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KSEMAPHORE {
  DISPATCHER_HEADER Header;
  LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

// Does not begin with a DISPATCHER_HEADER, so it cannot be passed to the wait functions; use the
// ExAcquire and ExRelease calls.
typedef struct _FAST_MUTEX {
  LONG Count;  // 1 free, 0 held
  PVOID Owner;
  ULONG Contention;
  KEVENT Event;
  ULONG OldIrql;
} FAST_MUTEX, *PFAST_MUTEX;

typedef enum _KWAIT_REASON { Executive = 0, FreePage, PageIn, PoolAllocation, DelayExecution, Suspended,
                             UserRequest } KWAIT_REASON;
// WaitAll is 0, so a zeroed argument asks for all objects, not any one.
typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;
typedef LONG KPRIORITY;
#define IO_NO_INCREMENT 0
#define IO_DISK_INCREMENT 1
#define IO_KEYBOARD_INCREMENT 6
#define IO_SERIAL_INCREMENT 2
#define IO_SOUND_INCREMENT 8
#define EVENT_INCREMENT 1
#define SEMAPHORE_INCREMENT 1

// Deferred procedure calls.
struct _KDPC;
typedef VOID KDEFERRED_ROUTINE(struct _KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                               PVOID SystemArgument2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

typedef struct _KDPC {
  UCHAR Type;
  UCHAR Importance;
  USHORT Number;
  // A single entry, so a DPC can sit in one queue at a time.
  LIST_ENTRY DpcListEntry;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  // Both arguments come from the KeInsertQueueDpc call that queued the DPC. An insert while it is
  // already queued returns FALSE and its arguments are dropped.
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  PVOID volatile DpcData;  // non-null while queued
  PVOID Owner;             // the driver that initialised it
} KDPC, *PKDPC, *PRKDPC;

// The values are not in order of urgency: MediumHighImportance is 3 but ranks below HighImportance
// at 2, so do not compare them numerically.
typedef enum _KDPC_IMPORTANCE { LowImportance, MediumImportance, HighImportance,
                                MediumHighImportance } KDPC_IMPORTANCE;

// Interrupts.
typedef enum _KINTERRUPT_MODE { LevelSensitive, Latched } KINTERRUPT_MODE;
// Returns TRUE if the device raised the interrupt and FALSE otherwise, which lets devices sharing
// a vector be tried in turn.
typedef BOOLEAN KSERVICE_ROUTINE(PKINTERRUPT Interrupt, PVOID ServiceContext);
typedef KSERVICE_ROUTINE* PKSERVICE_ROUTINE;
typedef BOOLEAN KSYNCHRONIZE_ROUTINE(PVOID SynchronizeContext);
typedef KSYNCHRONIZE_ROUTINE* PKSYNCHRONIZE_ROUTINE;

// Timers.
typedef struct _KTIMER {
  DISPATCHER_HEADER Header;
  ULARGE_INTEGER DueTime;
  ULONG_PTR TimerId;  // the clock's schedule id while set
  PKDPC Dpc;
  // In milliseconds, unlike the due time, which is in 100 ns units. A due time of -10,000,000 with
  // a period of 1000 fires after one second and then every second; a period of 0 fires once.
  LONG Period;
} KTIMER, *PKTIMER, *PRKTIMER;

typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;

extern "C" {

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock);
// For callers already at DISPATCH_LEVEL: it leaves the IRQL alone and returns none to restore, so
// pair it with KeReleaseSpinLockFromDpcLevel, not KeReleaseSpinLock.
VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);
BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
VOID KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
VOID KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle);
VOID KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
VOID KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle);

VOID ExInitializeFastMutex(PFAST_MUTEX FastMutex);
VOID ExAcquireFastMutex(PFAST_MUTEX FastMutex);
VOID ExReleaseFastMutex(PFAST_MUTEX FastMutex);
BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX FastMutex);
// The Unsafe pair does not change the IRQL, so the caller must already have normal kernel APCs
// blocked.
VOID ExAcquireFastMutexUnsafe(PFAST_MUTEX FastMutex);
VOID ExReleaseFastMutexUnsafe(PFAST_MUTEX FastMutex);

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
// Returns the previous state; KeClearEvent does the same reset without reporting it.
LONG KeResetEvent(PRKEVENT Event);
VOID KeClearEvent(PRKEVENT Event);
LONG KeReadStateEvent(PRKEVENT Event);
VOID KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit);
// Raises an exception if Adjustment would take the count above Limit.
LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait);
LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore);
// Timeout: null waits forever; negative is relative, positive absolute (100 ns units).
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                               BOOLEAN Alertable, PLARGE_INTEGER Timeout);
// With WaitAny, success is STATUS_WAIT_0 plus the index of the object that satisfied the wait.
NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON WaitReason,
                                  KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                  PVOID WaitBlockArray);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);
VOID KeStallExecutionProcessor(ULONG MicroSeconds);

VOID KeInitializeTimer(PKTIMER Timer);
VOID KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc);
// TRUE means the timer was still set. FALSE can mean it has expired and its DPC is queued or
// running, so call KeFlushQueuedDpcs before freeing memory that the DPC uses.
BOOLEAN KeCancelTimer(PKTIMER Timer);
BOOLEAN KeReadStateTimer(PKTIMER Timer);

VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc);
VOID KeSetImportanceDpc(PRKDPC Dpc, KDPC_IMPORTANCE Importance);
VOID KeFlushQueuedDpcs(void);

// Runs the routine at the interrupt's synchronize IRQL with its spin lock held, so it cannot
// overlap the service routine.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext);
KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt);
VOID KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql);

// Time: performance counter at 10 MHz; system time in 100 ns since 1601; ticks of 15.625 ms.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
VOID KeQueryTickCount(PLARGE_INTEGER TickCount);
// In 100 ns units per tick, so ticks times this gives elapsed time: 64 ticks * 156,250 =
// 10,000,000, or one second.
ULONG KeQueryTimeIncrement(void);
ULONGLONG KeQueryInterruptTime(void);

PKTHREAD KeGetCurrentThread(void);
PETHREAD PsGetCurrentThread(void);
HANDLE PsGetCurrentThreadId(void);
HANDLE PsGetCurrentProcessId(void);
PEPROCESS PsGetCurrentProcess(void);
PEPROCESS IoGetCurrentProcess(void);
HANDLE PsGetProcessId(PEPROCESS Process);
ULONG KeGetCurrentProcessorNumber(void);
// The argument is discarded unevaluated, so a structure passed through p is not filled in.
#define KeGetCurrentProcessorNumberEx(p) KeGetCurrentProcessorNumber()

}  // extern "C"
