// IRPs: allocation with stack locations, IoCallDriver, and completion up the stack.
// Each IRP carries a hidden header with its state and references, so that completing
// it twice is recognised and it is never freed while a dispatch routine still runs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "kernel.h"

namespace qk {
namespace {

// Builds IRPs, sends them down a chain of stack locations and completes them back up. One
// allocation holds a private header, the IRP and its locations. A builder fills the next location,
// IoCallDriver steps down into it and runs the dispatch routine, and IoCompleteRequest walks up
// again, running completion routines until one keeps the IRP or the top is passed and `finish`
// runs. Calls in progress hold their own references, so the last release, wherever it happens,
// destroys the IRP. Destroyed IRPs wait in a quarantine where their state can still be read.
constexpr uint32_t kIrpMagic = 0x49727031;  // "Irp1"
// Destroying one more IRP than this frees the oldest one, so a stale pointer is recognised for the
// next 256 destructions and no longer.
constexpr size_t kQuarantine = 256;

// Active lasts until completion passes the top location, also while a completion routine holds the
// IRP. IoReuseIrp leads from Completed back to Active.
enum class IrpState : uint8_t { Active, Completed, Freed };

struct IrpPrivate {
  uint32_t magic = kIrpMagic;
  // Starts at one for the allocation itself, dropped by `finish` or IoFreeIrp.
  std::atomic<int> refs{1};
  std::atomic<IrpState> state{IrpState::Active};
  // Kept outside the stack location because completion clears the location's Control, possibly
  // before the dispatch routine has returned and IoCallDriver looks.
  uint64_t pendingMarks = 0;  // bit n: IoMarkIrpPending at stack location n
  std::function<void(PIRP)> finish;
  _EPROCESS* process = nullptr;
};

// Rounds up to a multiple of 16 so that the IRP behind the header keeps that alignment: a 72-byte
// header would take 80 bytes, since 87 with the low four bits cleared is 80.
constexpr size_t HeaderSize() { return (sizeof(IrpPrivate) + 15) & ~size_t{15}; }

IrpPrivate* PrivateOf(PIRP irp) {
  return reinterpret_cast<IrpPrivate*>(reinterpret_cast<char*>(irp) - HeaderSize());
}

// The mutex and the queue are allocated once and never deleted, so IRPs released during static
// destruction still find them.
std::mutex& QuarantineMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::deque<IrpPrivate*>& Quarantine() {
  static auto* q = new std::deque<IrpPrivate*>;
  return *q;
}

void Destroy(IrpPrivate* p) {
  Live().irps--;
  p->state = IrpState::Freed;
  p->finish = nullptr;
  IrpPrivate* oldest = nullptr;
  {
    std::lock_guard lock(QuarantineMutex());
    Quarantine().push_back(p);
    if (Quarantine().size() > kQuarantine) {
      oldest = Quarantine().front();
      Quarantine().pop_front();
    }
  }
  if (oldest) {
    oldest->~IrpPrivate();
    free(oldest);
  }
}

// Indexed by major function code, so the order must follow the IRP_MJ_ values from 0 to
// IRP_MJ_MAXIMUM_FUNCTION.
const char* const kMajorNames[] = {
    "IRP_MJ_CREATE dispatch", "IRP_MJ_CREATE_NAMED_PIPE dispatch", "IRP_MJ_CLOSE dispatch",
    "IRP_MJ_READ dispatch", "IRP_MJ_WRITE dispatch", "IRP_MJ_QUERY_INFORMATION dispatch",
    "IRP_MJ_SET_INFORMATION dispatch", "IRP_MJ_QUERY_EA dispatch", "IRP_MJ_SET_EA dispatch",
    "IRP_MJ_FLUSH_BUFFERS dispatch", "IRP_MJ_QUERY_VOLUME_INFORMATION dispatch",
    "IRP_MJ_SET_VOLUME_INFORMATION dispatch", "IRP_MJ_DIRECTORY_CONTROL dispatch",
    "IRP_MJ_FILE_SYSTEM_CONTROL dispatch", "IRP_MJ_DEVICE_CONTROL dispatch",
    "IRP_MJ_INTERNAL_DEVICE_CONTROL dispatch", "IRP_MJ_SHUTDOWN dispatch", "IRP_MJ_LOCK_CONTROL dispatch",
    "IRP_MJ_CLEANUP dispatch", "IRP_MJ_CREATE_MAILSLOT dispatch", "IRP_MJ_QUERY_SECURITY dispatch",
    "IRP_MJ_SET_SECURITY dispatch", "IRP_MJ_POWER dispatch", "IRP_MJ_SYSTEM_CONTROL dispatch",
    "IRP_MJ_DEVICE_CHANGE dispatch", "IRP_MJ_QUERY_QUOTA dispatch", "IRP_MJ_SET_QUOTA dispatch",
    "IRP_MJ_PNP dispatch"};

}  // namespace

const char* IrpMajorName(UCHAR major) {
  return major <= IRP_MJ_MAXIMUM_FUNCTION ? kMajorNames[major] : "dispatch";
}

PIRP IrpAllocate(CCHAR stackSize) {
  if (stackSize < 1) stackSize = 1;
  size_t total = HeaderSize() + sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(stackSize);
  void* memory = calloc(1, total);
  if (!memory) return nullptr;
  new (memory) IrpPrivate;
  Live().irps++;
  PIRP irp = reinterpret_cast<PIRP>(static_cast<char*>(memory) + HeaderSize());
  irp->Type = IO_TYPE_IRP;
  irp->Size = static_cast<USHORT>(sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(stackSize));
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
  InitializeListHead(&irp->ThreadListEntry);
  return irp;
}

void IrpSetFinish(PIRP irp, std::function<void(PIRP)> finish) { PrivateOf(irp)->finish = std::move(finish); }

void IrpAddRef(PIRP irp) { PrivateOf(irp)->refs.fetch_add(1); }

void IrpRelease(PIRP irp) {
  IrpPrivate* p = PrivateOf(irp);
  if (p->refs.fetch_sub(1) == 1) Destroy(p);
}

void IrpSetProcess(PIRP irp, _EPROCESS* process) { PrivateOf(irp)->process = process; }

_EPROCESS* IrpProcess(PIRP irp) { return PrivateOf(irp)->process; }

// Waits whether the driver completes at once or later, so IoCallDriver's return value is not
// needed. It replaces any `finish` set earlier.
IO_STATUS_BLOCK IrpSendSync(PDEVICE_OBJECT device, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  // Capturing the local event by reference works because this function does not return before the
  // event is set. Unlike the builders' `finish`, this one releases nothing.
  IrpSetFinish(irp, [&done](PIRP) { KeSetEvent(&done, IO_NO_INCREMENT, FALSE); });
  IrpAddRef(irp);
  IoCallDriver(device, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  IO_STATUS_BLOCK result = irp->IoStatus;
  // One release for the reference taken above and one for the allocation, both after the status
  // was copied out.
  IrpRelease(irp);
  IrpRelease(irp);
  return result;
}

// Completes the IRP itself, as a dispatch routine must, and returns the same status it stored. The
// IRP may be gone after IoCompleteRequest, so the constant is returned rather than read back.
NTSTATUS IrpInvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

}  // namespace qk

using namespace qk;

extern "C" {

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
  if (VerifierIrqlAbove(DISPATCH_LEVEL, "IoAllocateIrp", QK_CALLER)) return nullptr;
  return IrpAllocate(StackSize);
}

VOID IoFreeIrp(PIRP Irp) {
  IrpPrivate* p = PrivateOf(Irp);
  // Works on a freed IRP because the quarantine keeps its header readable.
  if (p->magic != kIrpMagic || p->state == IrpState::Freed) {
    VerifierReportViolation(VerifierCheck::PoolDoubleFree, "IoFreeIrp", QK_CALLER, "the IRP is already freed");
    return;
  }
  // Drops a reference rather than freeing: a completion routine may call this while
  // IoCompleteRequest and IoCallDriver still hold theirs, and the last of them destroys the IRP.
  IrpRelease(Irp);
}

// Resets the IRP to its freshly allocated form with the given status. The header lies before the
// cleared range, so the references, `finish` and the process survive.
VOID IoReuseIrp(PIRP Irp, NTSTATUS Iostatus) {
  IrpPrivate* p = PrivateOf(Irp);
  p->state = IrpState::Active;
  p->pendingMarks = 0;
  CCHAR stackSize = Irp->StackCount;
  USHORT size = Irp->Size;
  memset(Irp, 0, size);
  Irp->Type = IO_TYPE_IRP;
  Irp->Size = size;
  Irp->StackCount = stackSize;
  Irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  Irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(Irp + 1) + stackSize;
  InitializeListHead(&Irp->ThreadListEntry);
  Irp->IoStatus.Status = Iostatus;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  VerifierIrqlAbove(DISPATCH_LEVEL, "IoCallDriver", QK_CALLER);
  IoSetNextIrpStackLocation(Irp);
  if (Irp->CurrentLocation <= 0) {
    // Steps back to the caller's location, so that completion starts with the driver that made the
    // call and not at location 0, which does not exist.
    IoSkipCurrentIrpStackLocation(Irp);
    VerifierReportViolation(VerifierCheck::IrpNoStackLocation, "IoCallDriver", QK_CALLER,
                            "the IRP was passed to a device deeper than its stack size");
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_STATE;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_STATE;
  }
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(Irp);
  sp->DeviceObject = DeviceObject;
  PDRIVER_OBJECT driver = DeviceObject->DriverObject;
  PDRIVER_DISPATCH dispatch =
      sp->MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION ? driver->MajorFunction[sp->MajorFunction] : nullptr;
  // Covers both a major function out of range and an entry the driver set to null.
  if (!dispatch) dispatch = IrpInvalidDeviceRequest;
  // Saved now because completion during the dispatch routine moves CurrentLocation up.
  CHAR location = Irp->CurrentLocation;
  IrpPrivate* p = PrivateOf(Irp);
  // The dispatch routine may complete the IRP and so drop its last other reference, yet the
  // pending marks and the major function are read afterwards.
  IrpAddRef(Irp);
  NTSTATUS status;
  {
    DriverCall call(driver, IrpMajorName(sp->MajorFunction));
    status = dispatch(DeviceObject, Irp);
    // Checked inside the DriverCall scope, while the thread still records this driver as the
    // running one.
    if (status == STATUS_PENDING && !(p->pendingMarks & (uint64_t{1} << location))) {
      VerifierReportViolation(VerifierCheck::PendingNotMarked, IrpMajorName(sp->MajorFunction), nullptr,
                              "the dispatch routine returned STATUS_PENDING without calling IoMarkIrpPending");
    }
  }
  IrpRelease(Irp);
  return status;
}

VOID IoMarkIrpPending(PIRP Irp) {
  IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED;
  if (Irp->CurrentLocation >= 0 && Irp->CurrentLocation < 64)
    PrivateOf(Irp)->pendingMarks |= uint64_t{1} << Irp->CurrentLocation;
}

VOID IoCompleteRequest(PIRP Irp, CCHAR) {
  // A wrong IRQL is reported but completion goes on; stopping here would leave the sender waiting.
  VerifierIrqlAbove(DISPATCH_LEVEL, "IoCompleteRequest", QK_CALLER);
  IrpPrivate* p = PrivateOf(Irp);
  if (p->magic != kIrpMagic || p->state != IrpState::Active) {
    VerifierReportViolation(VerifierCheck::IrpCompletedTwice, "IoCompleteRequest", QK_CALLER,
                            p->state == IrpState::Freed ? "the IRP was completed and freed already"
                                                        : "the IRP was completed already");
    return;
  }
  // IoCancelIrp may exchange the routine at the same moment: read it the way it is written.
  if (IoSetCancelRoutine(Irp, nullptr)) {
    VerifierReportViolation(VerifierCheck::IrpCancelRoutineSet, "IoCompleteRequest", QK_CALLER,
                            "clear the cancel routine (IoSetCancelRoutine(Irp, NULL)) before completing");
  }
  // Keeps the IRP alive through the loop even if a completion routine frees it.
  IrpAddRef(Irp);
  // Each pass handles one location, from the current one up to StackCount. After
  // MORE_PROCESSING_REQUIRED a later IoCompleteRequest resumes at the location above the routine
  // that stopped it.
  while (Irp->CurrentLocation <= Irp->StackCount) {
    PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(Irp);
    Irp->PendingReturned = (sp->Control & SL_PENDING_RETURNED) != 0;
    // Read before the location is cleared. MajorFunction is left in place, as IoCallDriver may
    // still read it for a report.
    PIO_COMPLETION_ROUTINE routine = sp->CompletionRoutine;
    PVOID context = sp->Context;
    UCHAR control = sp->Control;
    sp->MinorFunction = 0;
    sp->Flags = 0;
    sp->Control = 0;
    sp->CompletionRoutine = nullptr;
    sp->Context = nullptr;
    // Moves up before the routine runs, so the routine sees the location of the driver that set it
    // as current.
    IoSkipCurrentIrpStackLocation(Irp);
    // Read again on each pass because a completion routine may have changed the status.
    NTSTATUS status = Irp->IoStatus.Status;
    bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                              (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                              (Irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
    if (invoke) {
      PDEVICE_OBJECT upper =
          Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
      NTSTATUS result;
      {
        DriverCall call(upper ? upper->DriverObject : Self().driver, "completion routine");
        result = routine(upper, Irp, context);
      }
      if (result == STATUS_MORE_PROCESSING_REQUIRED) {
        // The routine has taken over the IRP: the state stays Active and `finish` does not run.
        IrpRelease(Irp);
        return;
      }
    } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
      // No routine ran to pass the pending mark on, so it is copied to the next location up.
      IoMarkIrpPending(Irp);
    }
  }
  p->state = IrpState::Completed;
  if (p->finish) {
    // Moved out first so that it runs once, and so that its captures live until the call returns.
    auto finish = std::move(p->finish);
    p->finish = nullptr;
    finish(Irp);
  }
  IrpRelease(Irp);
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest", QK_CALLER)) return nullptr;
  PIRP irp = IrpAllocate(DeviceObject->StackSize);
  if (!irp) return nullptr;
  ULONG method = METHOD_FROM_CTL_CODE(IoControlCode);
  void* system = nullptr;
  if (method == METHOD_BUFFERED) {
    // The one buffer serves both directions: 16 bytes in and 64 out allocate 64. Zero lengths
    // still allocate a byte, so that null means failure.
    size_t size = InputBufferLength > OutputBufferLength ? InputBufferLength : OutputBufferLength;
    system = calloc(1, size ? size : 1);
    if (!system) {
      IrpRelease(irp);
      return nullptr;
    }
    if (InputBuffer && InputBufferLength) memcpy(system, InputBuffer, InputBufferLength);
    irp->AssociatedIrp.SystemBuffer = system;
    irp->Flags = IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (OutputBufferLength ? IRP_INPUT_OPERATION : 0);
  } else {
    // The caller's pointers go through uncopied, so both buffers must stay valid until completion.
    irp->AssociatedIrp.SystemBuffer = InputBuffer;
    irp->UserBuffer = OutputBuffer;
  }
  irp->RequestorMode = KernelMode;
  irp->UserIosb = IoStatusBlock;
  irp->UserEvent = Event;
  // Nothing has been sent yet, so the next location is the top one, which the first IoCallDriver
  // makes current.
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  sp->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
  sp->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
  sp->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
  sp->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
  IrpSetFinish(irp, [system, OutputBuffer, OutputBufferLength](PIRP done) {
    if (system) {
      // Caps what the driver reports: Information of 100 with a 64-byte output buffer copies 64.
      size_t n = done->IoStatus.Information < OutputBufferLength ? done->IoStatus.Information : OutputBufferLength;
      // NT_ERROR lets warnings through, so a partial result such as STATUS_BUFFER_OVERFLOW is
      // still copied out.
      if (!NT_ERROR(done->IoStatus.Status) && OutputBuffer && n) memcpy(OutputBuffer, system, n);
      free(system);
    }
    if (done->UserIosb) *done->UserIosb = done->IoStatus;
    // Signalled after the data and status are written, because the waiter may read them, or let
    // them go out of scope, as soon as it wakes.
    if (done->UserEvent) KeSetEvent(done->UserEvent, IO_NO_INCREMENT, FALSE);
    IrpRelease(done);
  });
  return irp;
}

PIRP IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                  PLARGE_INTEGER StartingOffset, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoBuildSynchronousFsdRequest", QK_CALLER)) return nullptr;
  PIRP irp = IrpAllocate(DeviceObject->StackSize);
  if (!irp) return nullptr;
  void* system = nullptr;
  bool isRead = MajorFunction == IRP_MJ_READ;
  // Other major functions, such as a flush, carry no buffer, length or offset.
  if ((MajorFunction == IRP_MJ_READ || MajorFunction == IRP_MJ_WRITE) && Buffer) {
    if (DeviceObject->Flags & DO_BUFFERED_IO) {
      system = calloc(1, Length ? Length : 1);
      if (!system) {
        IrpRelease(irp);
        return nullptr;
      }
      if (!isRead) memcpy(system, Buffer, Length);
      irp->AssociatedIrp.SystemBuffer = system;
      irp->Flags = IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (isRead ? IRP_INPUT_OPERATION : 0);
    } else {
      irp->UserBuffer = Buffer;
    }
  }
  irp->RequestorMode = KernelMode;
  irp->UserIosb = IoStatusBlock;
  irp->UserEvent = Event;
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->MajorFunction = static_cast<UCHAR>(MajorFunction);
  if (MajorFunction == IRP_MJ_READ || MajorFunction == IRP_MJ_WRITE) {
    // Serves writes too: Parameters.Read and Parameters.Write share the same layout.
    sp->Parameters.Read.Length = Length;
    if (StartingOffset) sp->Parameters.Read.ByteOffset = *StartingOffset;
  }
  IrpSetFinish(irp, [system, Buffer, Length, isRead](PIRP done) {
    if (system) {
      size_t n = done->IoStatus.Information < Length ? done->IoStatus.Information : Length;
      // Buffer needs no null test, since a system buffer is allocated only when Buffer is given.
      if (isRead && !NT_ERROR(done->IoStatus.Status) && n) memcpy(Buffer, system, n);
      free(system);
    }
    if (done->UserIosb) *done->UserIosb = done->IoStatus;
    if (done->UserEvent) KeSetEvent(done->UserEvent, IO_NO_INCREMENT, FALSE);
    IrpRelease(done);
  });
  return irp;
}

}  // extern "C"
