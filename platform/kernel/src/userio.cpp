// User-mode requests: handles as file objects, IRPs with buffered (or direct) buffers,
// the defer-completion flag on reads and writes, request ids for cancel, CLEANUP and
// CLOSE when a handle closes or its process goes.
#include "qk/userio.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "kernel.h"
#include "process.h"

namespace qk {

// Turns a user process's opens, transfers, controls, cancels and closes into IRPs for a device
// stack. Transfers pair an IRP with a Request and pass both to Issue, which files the IRP under
// its request id; Finish later unfiles it, frees the buffers and runs the callback. UserClose bars
// new requests, cancels pending ones and sends CLEANUP, and CLOSE follows once CLEANUP has
// returned and nothing is pending. An opened UserFile lives until SendClose deletes it, and it
// holds a reference on its process.
struct UserProcess : _EPROCESS {
  std::mutex mutex;
  std::set<UserFile*> files;
  // Starts at one for the attachment, and each file adds one. Whoever drops the last reference
  // deletes the object, so it can outlive UserDetachProcess.
  std::atomic<long> refs{1};
  bool detached = false;
};

struct UserFile {
  FILE_OBJECT object{};  // first: the driver's FileObject is the UserFile
  UserProcess* process = nullptr;
  // The device found by name, which carries the open counts; target is the top of its stack at
  // open time and receives the IRPs.
  PDEVICE_OBJECT named = nullptr;
  PDEVICE_OBJECT target = nullptr;
  ACCESS_MASK granted = 0;
  std::u16string fileName;
  std::mutex mutex;
  // A multimap because callers choose the ids and may repeat them. Guarded by mutex, as are the
  // three flags below.
  std::multimap<uint64_t, PIRP> pending;
  bool closing = false;
  bool cleanupDone = false;
  // Claimed under the mutex by either UserClose or Finish, so that only one of them sends CLOSE.
  bool closeSent = false;
};

namespace {

constexpr ACCESS_MASK kMaximumAllowed = 0x02000000;

// Replaces generic rights with the file rights they stand for, so later checks need only test bits
// such as FILE_READ_DATA. A maximum-allowed request gets full access.
ACCESS_MASK MapGenericAccess(ACCESS_MASK desired) {
  ACCESS_MASK granted = desired & 0x00FFFFFF & ~kMaximumAllowed;
  if (desired & GENERIC_READ) granted |= FILE_GENERIC_READ;
  if (desired & GENERIC_WRITE) granted |= FILE_GENERIC_WRITE;
  if (desired & GENERIC_EXECUTE) granted |= FILE_GENERIC_EXECUTE;
  if (desired & (GENERIC_ALL | kMaximumAllowed)) granted |= FILE_ALL_ACCESS;
  return granted;
}

void ReleaseProcess(UserProcess* process) {
  // fetch_sub returns the earlier value, so 1 means this was the last reference.
  if (process->refs.fetch_sub(1) == 1) delete process;
}

// One request in flight: its buffers and where its completion goes.
struct Request {
  UserFile* file;
  uint64_t id;
  UCHAR major;
  // Caps the byte count reported to the caller; for writes it holds the size of the data.
  uint32_t outputLength = 0;
  void* buffer = nullptr;  // system buffer, or the kernel copy of the output for direct/neither I/O
  void* input = nullptr;   // kernel copy of the input for direct/neither controls
  bool outputInBuffer = false;
  UserCompletionFn done;
};

PIRP BuildIrp(UserFile* file, UCHAR major) {
  PIRP irp = IrpAllocate(file->target->StackSize);
  if (!irp) return nullptr;
  irp->RequestorMode = UserMode;
  irp->Tail.Overlay.OriginalFileObject = &file->object;
  irp->Tail.Overlay.Thread = KeGetCurrentThread();
  IrpSetProcess(irp, file->process);
  // Fills the next stack location, since that is the one the first driver sees once IoCallDriver
  // advances the IRP.
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->MajorFunction = major;
  sp->FileObject = &file->object;
  return irp;
}

void SendClose(UserFile* file);

// Ends a request, whether a driver completed it or it failed before being sent. It consumes both
// the Request and the caller's hold on the IRP.
void Finish(Request* request, PIRP irp) {
  UserFile* file = request->file;
  UserCompletion completion{irp->IoStatus.Status, irp->IoStatus.Information, {}};
  uint32_t limit = request->outputLength;
  // Bounds the driver's count by the buffer: a reported 100 for a 64-byte output becomes 64, so
  // the copy below cannot overrun.
  if (completion.information > limit) completion.information = limit;
  // Tests for error rather than success, so warning statuses such as STATUS_BUFFER_OVERFLOW still
  // deliver their partial data.
  if (!NT_ERROR(completion.status) && request->outputInBuffer && completion.information) {
    auto* data = static_cast<const uint8_t*>(request->buffer);
    completion.data.assign(data, data + completion.information);
  }
  if (irp->MdlAddress) {
    // The MDL describes request->buffer, so it goes first.
    IoFreeMdl(irp->MdlAddress);
    irp->MdlAddress = nullptr;
  }
  free(request->buffer);
  free(request->input);
  bool needClose = false;
  {
    std::lock_guard lock(file->mutex);
    auto range = file->pending.equal_range(request->id);
    for (auto it = range.first; it != range.second; ++it) {
      // Matches the IRP itself, because another request may share the id.
      if (it->second == irp) {
        file->pending.erase(it);
        break;
      }
    }
    // The last request to finish after CLEANUP triggers CLOSE. Once this lock is dropped, file may
    // be used only if needClose is set; otherwise UserClose on another thread may already have
    // deleted it.
    if (file->closing && file->cleanupDone && file->pending.empty() && !file->closeSent) {
      file->closeSent = true;
      needClose = true;
    }
  }
  UserCompletionFn done = std::move(request->done);
  delete request;
  IrpRelease(irp);
  // Runs without the file mutex and after the request is gone, so the callback can issue further
  // calls on the file.
  done(std::move(completion));
  // Handed to a worker because SendClose sends an IRP synchronously, while this code may be
  // running inside a driver's completion call.
  if (needClose) WorkerQueue([file] { SendClose(file); });
}

void Fail(UserCompletionFn& done, NTSTATUS status) { done(UserCompletion{status, 0, {}}); }

void Issue(UserFile* file, PIRP irp, Request* request) {
  bool closing;
  {
    std::lock_guard lock(file->mutex);
    // The test and the insertion share one lock: either UserClose finds this IRP in pending and
    // cancels it, or this call sees closing and refuses.
    closing = file->closing;
    if (!closing) file->pending.emplace(request->id, irp);
  }
  if (closing) {
    irp->IoStatus.Status = STATUS_INVALID_HANDLE;
    irp->IoStatus.Information = 0;
    request->outputInBuffer = false;
    // The IRP was never sent, so it is finished directly, with no output data.
    Finish(request, irp);
    return;
  }
  IrpSetFinish(irp, [request](PIRP done) { Finish(request, done); });
  ProcessScope scope(file->process);
  // The driver may complete the IRP before this returns, and Finish then frees both objects;
  // neither irp nor request may be used afterwards.
  IoCallDriver(file->target, irp);
}

// Gives the IRP the buffers of the target device's I/O method.
bool AttachBuffer(PIRP irp, UserFile* file, Request* request, size_t length, bool isInput) {
  // One byte stands in for an empty buffer, since calloc may return null for size zero. Zeroing
  // means bytes the driver counts but never writes reach the caller as zeros.
  request->buffer = calloc(1, length ? length : 1);
  if (!request->buffer) return false;
  ULONG flags = file->target->Flags;
  if (flags & DO_BUFFERED_IO) {
    irp->AssociatedIrp.SystemBuffer = request->buffer;
    // The input flag marks data flowing back to the caller, hence true for reads and false for
    // writes.
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (isInput ? IRP_INPUT_OPERATION : 0);
  } else if (flags & DO_DIRECT_IO) {
    // An empty direct transfer carries no MDL.
    if (length) {
      irp->MdlAddress = IoAllocateMdl(request->buffer, static_cast<ULONG>(length), FALSE, FALSE, nullptr);
      if (!irp->MdlAddress) return false;
      MmBuildMdlForNonPagedPool(irp->MdlAddress);
    }
  } else {
    // This is a kernel-side copy, not an address in the user's process.
    irp->UserBuffer = request->buffer;
  }
  return true;
}

NTSTATUS SendFileIrp(UserFile* file, UCHAR major) {
  PIRP irp = BuildIrp(file, major);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  ProcessScope scope(file->process);
  return IrpSendSync(file->target, irp).Status;
}

void SendClose(UserFile* file) {
  SendFileIrp(file, IRP_MJ_CLOSE);
  {
    std::lock_guard lock(ObjectMutex());
    file->named->ReferenceCount--;
  }
  DeviceDereference(file->named);
  UserProcess* process = file->process;
  {
    std::lock_guard lock(process->mutex);
    process->files.erase(file);
  }
  delete file;
  Live().files--;
  ReleaseProcess(process);
}

}  // namespace

UserProcess* UserAttachProcess(pid_t pid, uid_t uid, unsigned pointerBits) {
  if (pointerBits != 32 && pointerBits != 64) return nullptr;
  auto* process = new UserProcess;
  process->pid = pid;
  process->uid = uid;
  process->pointerBits = pointerBits;
  return process;
}

void UserDetachProcess(UserProcess* process) {
  std::set<UserFile*> files;
  {
    std::lock_guard lock(process->mutex);
    process->detached = true;
    // Works on a copy taken under the lock: UserClose can reach SendClose, which locks the same
    // mutex and erases from the original set.
    files = process->files;
  }
  for (UserFile* file : files) UserClose(file);
  ReleaseProcess(process);
}

NTSTATUS UserCreate(UserProcess* process, const std::u16string& name, uint32_t desiredAccess, uint32_t shareAccess,
                    UserFile** file) {
  *file = nullptr;
  if (!process) return STATUS_INVALID_PARAMETER;
  auto* f = new UserFile;
  {
    std::lock_guard lock(ObjectMutex());
    f->named = ObjectResolve(name, &f->fileName);
    NTSTATUS refused = STATUS_SUCCESS;
    if (!f->named) refused = STATUS_OBJECT_NAME_NOT_FOUND;
    else if (DeviceIsDeleted(f->named) || (f->named->Flags & DO_DEVICE_INITIALIZING)) refused = STATUS_NO_SUCH_DEVICE;
    else if ((f->named->Flags & DO_EXCLUSIVE) && f->named->ReferenceCount != 0) refused = STATUS_ACCESS_DENIED;
    if (refused != STATUS_SUCCESS) {
      delete f;
      return refused;
    }
    f->named->ReferenceCount++;
    DeviceReference(f->named);
  }
  f->target = IoGetAttachedDevice(f->named);
  f->process = process;
  f->granted = MapGenericAccess(desiredAccess);
  f->object.Type = IO_TYPE_FILE;
  f->object.Size = sizeof(FILE_OBJECT);
  f->object.DeviceObject = f->named;
  f->object.ReadAccess = (f->granted & (FILE_READ_DATA | FILE_EXECUTE)) != 0;
  f->object.WriteAccess = (f->granted & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  f->object.SharedRead = (shareAccess & FILE_SHARE_READ) != 0;
  f->object.SharedWrite = (shareAccess & FILE_SHARE_WRITE) != 0;
  f->object.SharedDelete = (shareAccess & FILE_SHARE_DELETE) != 0;
  f->object.FileName.Buffer = f->fileName.data();
  f->object.FileName.Length = static_cast<USHORT>(f->fileName.size() * sizeof(WCHAR));
  f->object.FileName.MaximumLength = f->object.FileName.Length;
  KeInitializeEvent(&f->object.Lock, SynchronizationEvent, FALSE);
  KeInitializeEvent(&f->object.Event, NotificationEvent, FALSE);
  process->refs.fetch_add(1);

  IO_SECURITY_CONTEXT security{nullptr, nullptr, f->granted, 0};
  PIRP irp = BuildIrp(f, IRP_MJ_CREATE);
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (irp) {
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->Parameters.Create.SecurityContext = &security;
    sp->Parameters.Create.Options = 1u << 24;  // FILE_OPEN
    sp->Parameters.Create.ShareAccess = static_cast<USHORT>(shareAccess);
    irp->Flags = IRP_CREATE_OPERATION | IRP_SYNCHRONOUS_API;
    ProcessScope scope(process);
    status = IrpSendSync(f->target, irp).Status;
  }
  if (!NT_SUCCESS(status)) {
    {
      std::lock_guard lock(ObjectMutex());
      f->named->ReferenceCount--;
    }
    DeviceDereference(f->named);
    delete f;
    ReleaseProcess(process);
    return status;
  }
  {
    std::lock_guard lock(process->mutex);
    process->files.insert(f);
  }
  Live().files++;
  *file = f;
  return status;
}

// The callback may run before this call returns, on an early failure or when the driver completes
// at once.
void UserRead(UserFile* file, uint64_t requestId, uint32_t length, uint64_t offset, UserCompletionFn done) {
  if (!(file->granted & FILE_READ_DATA)) return Fail(done, STATUS_ACCESS_DENIED);
  PIRP irp = BuildIrp(file, IRP_MJ_READ);
  auto* request = new Request{file, requestId, IRP_MJ_READ, length, nullptr, nullptr, true, std::move(done)};
  if (!irp || !AttachBuffer(irp, file, request, length, true)) {
    // The callback is moved out before its request is deleted. The IRP was not yet in pending, so
    // cleanup is done here rather than in Finish.
    UserCompletionFn fn = std::move(request->done);
    if (irp) {
      if (irp->MdlAddress) IoFreeMdl(irp->MdlAddress);
      IrpRelease(irp);
    }
    free(request->buffer);
    delete request;
    return Fail(fn, STATUS_INSUFFICIENT_RESOURCES);
  }
  // Uses |= to keep the buffer flags AttachBuffer has already set.
  irp->Flags |= IRP_READ_OPERATION | IRP_DEFER_IO_COMPLETION;
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->Parameters.Read.Length = length;
  sp->Parameters.Read.ByteOffset.QuadPart = static_cast<LONGLONG>(offset);
  Issue(file, irp, request);
}

void UserWrite(UserFile* file, uint64_t requestId, std::span<const uint8_t> data, uint64_t offset,
               UserCompletionFn done) {
  if (!(file->granted & (FILE_WRITE_DATA | FILE_APPEND_DATA))) return Fail(done, STATUS_ACCESS_DENIED);
  if (data.size() > UINT32_MAX) return Fail(done, STATUS_INVALID_PARAMETER);
  PIRP irp = BuildIrp(file, IRP_MJ_WRITE);
  // The false turns off copying data back, so a write completion carries only status and count.
  auto* request = new Request{file, requestId, IRP_MJ_WRITE, static_cast<uint32_t>(data.size()), nullptr, nullptr,
                              false, std::move(done)};
  if (!irp || !AttachBuffer(irp, file, request, data.size(), false)) {
    UserCompletionFn fn = std::move(request->done);
    if (irp) {
      if (irp->MdlAddress) IoFreeMdl(irp->MdlAddress);
      IrpRelease(irp);
    }
    free(request->buffer);
    delete request;
    return Fail(fn, STATUS_INSUFFICIENT_RESOURCES);
  }
  // Copied before the IRP is sent, so the caller's span need not outlive this call.
  if (!data.empty()) memcpy(request->buffer, data.data(), data.size());
  irp->Flags |= IRP_WRITE_OPERATION | IRP_DEFER_IO_COMPLETION;
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->Parameters.Write.Length = static_cast<ULONG>(data.size());
  sp->Parameters.Write.ByteOffset.QuadPart = static_cast<LONGLONG>(offset);
  Issue(file, irp, request);
}

void UserControl(UserFile* file, uint64_t requestId, uint32_t code, std::span<const uint8_t> input,
                 uint32_t outputLength, UserCompletionFn done) {
  // Bits 14 and 15 of the code name the rights needed: 0x0022E004 >> 14 is 0x8B, and its low two
  // bits are 3, so both read and write access are required. Zero requires neither.
  uint32_t access = (code >> 14) & 3;
  if (((access & FILE_READ_ACCESS) && !(file->granted & FILE_READ_DATA)) ||
      ((access & FILE_WRITE_ACCESS) && !(file->granted & FILE_WRITE_DATA)))
    return Fail(done, STATUS_ACCESS_DENIED);
  if (input.size() > UINT32_MAX) return Fail(done, STATUS_INVALID_PARAMETER);
  auto inputLength = static_cast<uint32_t>(input.size());
  PIRP irp = BuildIrp(file, IRP_MJ_DEVICE_CONTROL);
  if (!irp) return Fail(done, STATUS_INSUFFICIENT_RESOURCES);
  auto* request = new Request{file, requestId, IRP_MJ_DEVICE_CONTROL, outputLength, nullptr, nullptr, true,
                              std::move(done)};
  ULONG method = METHOD_FROM_CTL_CODE(code);
  // Buffered controls use one buffer for both directions, sized for the larger: 16 bytes in and 64
  // out need 64. The driver's reply overwrites the input.
  size_t bufferSize = method == METHOD_BUFFERED ? std::max(inputLength, outputLength) : outputLength;
  request->buffer = calloc(1, bufferSize ? bufferSize : 1);
  if (method != METHOD_BUFFERED) request->input = calloc(1, inputLength ? inputLength : 1);
  bool ok = request->buffer && (method == METHOD_BUFFERED || request->input);
  if (ok && method == METHOD_BUFFERED) {
    if (inputLength) memcpy(request->buffer, input.data(), inputLength);
    irp->AssociatedIrp.SystemBuffer = request->buffer;
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (outputLength ? IRP_INPUT_OPERATION : 0);
  } else if (ok) {
    if (inputLength) memcpy(request->input, input.data(), inputLength);
    if (method == METHOD_NEITHER) {
      irp->UserBuffer = request->buffer;
    } else {
      // Both direct methods pass the input through SystemBuffer and describe only the output with
      // an MDL.
      irp->AssociatedIrp.SystemBuffer = inputLength ? request->input : nullptr;
      if (outputLength) {
        irp->MdlAddress = IoAllocateMdl(request->buffer, outputLength, FALSE, FALSE, nullptr);
        ok = irp->MdlAddress != nullptr;
        if (ok) MmBuildMdlForNonPagedPool(irp->MdlAddress);
      }
    }
  }
  if (!ok) {
    irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
    request->outputInBuffer = false;
    {
      std::lock_guard lock(file->mutex);
      file->pending.emplace(requestId, irp);
    }
    // Finish copes with partly built requests, since freeing a null buffer does nothing and the
    // MDL is tested first.
    Finish(request, irp);
    return;
  }
  PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
  sp->Parameters.DeviceIoControl.IoControlCode = code;
  sp->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  sp->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  sp->Parameters.DeviceIoControl.Type3InputBuffer = method == METHOD_NEITHER ? request->input : nullptr;
  Issue(file, irp, request);
}

// Cancels every pending request with this id; an unknown id does nothing.
void UserCancel(UserFile* file, uint64_t requestId) {
  std::vector<PIRP> irps;
  {
    std::lock_guard lock(file->mutex);
    auto range = file->pending.equal_range(requestId);
    for (auto it = range.first; it != range.second; ++it) {
      // The extra reference keeps the IRP alive if it completes on another thread after the lock
      // is dropped.
      IrpAddRef(it->second);
      irps.push_back(it->second);
    }
  }
  for (PIRP irp : irps) {
    // Called outside the lock because cancelling can complete the IRP at once, and Finish takes
    // the same mutex.
    IoCancelIrp(irp);
    IrpRelease(irp);
  }
}

void UserClose(UserFile* file) {
  std::vector<PIRP> irps;
  {
    std::lock_guard lock(file->mutex);
    if (file->closing) return;
    // Set under the same lock as the snapshot, so no request can slip in between and escape
    // cancellation.
    file->closing = true;
    for (auto& [id, irp] : file->pending) {
      IrpAddRef(irp);
      irps.push_back(irp);
    }
  }
  for (PIRP irp : irps) {
    IoCancelIrp(irp);
    IrpRelease(irp);
  }
  // Cancelled requests may still be pending here; a driver is free to finish them during or after
  // CLEANUP.
  SendFileIrp(file, IRP_MJ_CLEANUP);
  bool closeNow = false;
  {
    std::lock_guard lock(file->mutex);
    // Set only after the CLEANUP IRP has returned, so a request finishing meanwhile cannot send
    // CLOSE ahead of it.
    file->cleanupDone = true;
    if (file->pending.empty() && !file->closeSent) {
      file->closeSent = true;
      closeNow = true;
    }
  }
  // Deletes the file, so nothing may touch it afterwards. If requests remain, the last Finish does
  // this instead.
  if (closeNow) SendClose(file);
}

}  // namespace qk
