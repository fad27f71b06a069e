// User-mode requests entering the kernel: the machine host's wire server calls these
// for each message of a client, and gets each request's completion back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ntdef.h"

namespace qk {

struct UserProcess;  // a client process as the kernel sees it
struct UserFile;     // one open handle

struct UserCompletion {
  NTSTATUS status;
  uint64_t information;
  std::vector<uint8_t> data;  // read data or control output, `information` bytes at most
};
// Called once per request, from whatever thread completes it (dispatch, DPC, cancel),
// inside IoCompleteRequest and so possibly at DISPATCH_LEVEL: it must not block or call
// back into the kernel; hand the completion to another thread.
using UserCompletionFn = std::function<void(UserCompletion&&)>;

// The process identity comes from the socket's peer credentials; pointerBits (32 or 64)
// is what the client declared and what IoIs32bitProcess answers (null for other widths).
// User pointers inside its requests are reached with process_vm_readv/writev, which
// needs ptrace access to the client (same user; under Yama ptrace_scope 1 the client
// must allow the host, e.g. prctl(PR_SET_PTRACER, ...)).
UserProcess* UserAttachProcess(pid_t pid, uid_t uid, unsigned pointerBits);
// The process has gone: every handle it still holds gets CLEANUP and CLOSE.
void UserDetachProcess(UserProcess* process);

// Opens a device by a user-mode name ("\\.\QUILLMX") through the symbolic links, or a
// device interface by its "\\?\..." name. Exclusive devices refuse a second open with
// STATUS_ACCESS_DENIED; generic rights are mapped to file rights, and READ, WRITE and
// control codes with FILE_READ_ACCESS/FILE_WRITE_ACCESS need the matching right.
NTSTATUS UserCreate(UserProcess* process, const std::u16string& name, uint32_t desiredAccess,
                    uint32_t shareAccess, UserFile** file);
// Each request carries the client's request id, which UserCancel names. READ and WRITE
// IRPs carry IRP_DEFER_IO_COMPLETION (0x800); buffers follow the device's I/O method.
void UserRead(UserFile* file, uint64_t requestId, uint32_t length, uint64_t offset, UserCompletionFn done);
void UserWrite(UserFile* file, uint64_t requestId, std::span<const uint8_t> data, uint64_t offset,
               UserCompletionFn done);
void UserControl(UserFile* file, uint64_t requestId, uint32_t code, std::span<const uint8_t> input,
                 uint32_t outputLength, UserCompletionFn done);
void UserCancel(UserFile* file, uint64_t requestId);
// CLEANUP (pending requests of the handle are cancelled) then CLOSE once none remain.
void UserClose(UserFile* file);

}  // namespace qk
