// Processes and threads as drivers see them, and access to a process's memory.
#include "process.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "kernel.h"

namespace qk {

// Gives drivers process and thread identities and copies bytes to and from a process's address
// space. A null process pointer stands for one system object, built on first use with the host's
// own pid, so the pid, pointer-width and transfer helpers all accept null. ProcessRead and
// ProcessWrite share one copy loop, while the exported calls take their process from Self() or
// from the IRP.
_EPROCESS* ProcessSystem() {
  static _EPROCESS* system = [] {
    auto* p = new _EPROCESS;
    p->pid = getpid();
    p->uid = getuid();
    p->pointerBits = 64;
    p->isSystem = true;
    return p;
  }();
  return system;
}

pid_t ProcessPid(_EPROCESS* process) { return (process ? process : ProcessSystem())->pid; }

unsigned ProcessPointerBits(_EPROCESS* process) { return (process ? process : ProcessSystem())->pointerBits; }

namespace {

// Loops because process_vm_readv and process_vm_writev may move only part of a range. A false
// result can therefore follow a partial copy. For writes, remote is the destination despite its
// const type.
template <typename Op>
bool Transfer(pid_t pid, void* local, const void* remote, size_t length, Op op) {
  auto* l = static_cast<char*>(local);
  auto r = reinterpret_cast<uintptr_t>(remote);
  // Refuses a range that wraps: r = 0xFFFFFFFFFFFFF000 with length 0x2000 sums to 0x1000, which is
  // below r.
  if (r + length < r) return false;
  while (length > 0) {
    iovec liov{l, length};
    iovec riov{reinterpret_cast<void*>(r), length};
    ssize_t n = op(pid, &liov, 1, &riov, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero progress counts as failure too, otherwise the loop would never end.
    if (n <= 0) return false;
    l += n;
    r += static_cast<size_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ProcessRead(_EPROCESS* process, const void* address, void* buffer, size_t length) {
  if (length == 0) return true;
  if (!address) return false;
  return Transfer(ProcessPid(process), buffer, address, length, process_vm_readv);
}

bool ProcessWrite(_EPROCESS* process, void* address, const void* data, size_t length) {
  if (length == 0) return true;
  if (!address) return false;
  return Transfer(ProcessPid(process), const_cast<void*>(data), address, length, process_vm_writev);
}

}  // namespace qk

using namespace qk;

namespace {
struct _KTHREAD_PLACEHOLDER {
  int unused;
};
}  // namespace

extern "C" {

PKTHREAD KeGetCurrentThread(void) {
  // Only the address has meaning, as a distinct identity for each live thread; callers must not
  // read fields through it.
  thread_local _KTHREAD_PLACEHOLDER thread;
  return reinterpret_cast<PKTHREAD>(&thread);
}

PETHREAD PsGetCurrentThread(void) { return KeGetCurrentThread(); }

HANDLE PsGetCurrentThreadId(void) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(gettid())); }

PEPROCESS PsGetCurrentProcess(void) { return Self().process ? Self().process : ProcessSystem(); }

PEPROCESS IoGetCurrentProcess(void) { return PsGetCurrentProcess(); }

HANDLE PsGetProcessId(PEPROCESS Process) {
  // Id 4 is what Windows reports for its System process, so the host pid stays hidden here.
  if (!Process || Process->isSystem) return reinterpret_cast<HANDLE>(uintptr_t{4});
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(Process->pid));
}

HANDLE PsGetCurrentProcessId(void) { return PsGetProcessId(PsGetCurrentProcess()); }

ULONG KeGetCurrentProcessorNumber(void) { return 0; }

PEPROCESS IoGetRequestorProcess(PIRP Irp) {
  _EPROCESS* p = IrpProcess(Irp);
  return p ? p : ProcessSystem();
}

ULONG IoGetRequestorProcessId(PIRP Irp) {
  return static_cast<ULONG>(reinterpret_cast<uintptr_t>(PsGetProcessId(IoGetRequestorProcess(Irp))));
}

BOOLEAN IoIs32bitProcess(PIRP Irp) {
  _EPROCESS* p = Irp ? IrpProcess(Irp) : Self().process;
  return ProcessPointerBits(p) == 32;
}

}  // extern "C"
