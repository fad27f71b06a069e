// Devices of the machine host, reached over the wire: one connection per open handle.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

#include "errors.h"
#include "hostlink/client.h"
#include "hostlink/paths.h"
#include "io.h"

namespace win32 {
namespace {

// QUILL_POINTER_BITS=32 makes this process declare itself a 32-bit client to the host.
unsigned DeclaredPointerBits() {
  // Only the exact text "32" selects 32; an unset variable or any other text gives 64.
  const char* bits = std::getenv("QUILL_POINTER_BITS");
  return bits && std::strcmp(bits, "32") == 0 ? 32 : 64;
}

// Read, Write and Control each wrap their channel call in an Issue and hand it to Run, which picks
// the synchronous or the overlapped path by how the handle was opened. Requests in flight are
// listed in outstanding_ under lock_, where Cancel finds their ids.
class Device final : public IoObject {
 public:
  Device(std::unique_ptr<hostlink::DeviceChannel> channel, bool overlapped)
      : overlapped_(overlapped), channel_(std::move(channel)) {}

  void OnHandleClosed() override { channel_->Close(); }

  BOOL Read(void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) override {
    const uint64_t offset = OffsetOf(overlapped);
    return Run(done, overlapped, [&](uint64_t id, bool wait, hostlink::DeviceChannel::Done finished) {
      return channel_->Read(id, buffer, length, offset, wait, std::move(finished));
    });
  }

  BOOL Write(const void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) override {
    const uint64_t offset = OffsetOf(overlapped);
    return Run(done, overlapped, [&](uint64_t id, bool wait, hostlink::DeviceChannel::Done finished) {
      return channel_->Write(id, buffer, length, offset, wait, std::move(finished));
    });
  }

  BOOL Control(DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength, DWORD* done,
               OVERLAPPED* overlapped) override {
    return Run(done, overlapped, [&](uint64_t id, bool wait, hostlink::DeviceChannel::Done finished) {
      return channel_->Control(id, code, input, inputLength, output, outputLength, wait, std::move(finished));
    });
  }

  BOOL Cancel(bool anyThread, OVERLAPPED* overlapped) override {
    const DWORD self = GetCurrentThreadId();
    std::vector<uint64_t> ids;
    {
      std::lock_guard guard(lock_);
      for (const Outstanding& request : outstanding_) {
        // Without anyThread only the calling thread's requests match; a null overlapped matches
        // whatever OVERLAPPED the request carries.
        if ((anyThread || request.thread == self) && (!overlapped || request.overlapped == overlapped)) {
          ids.push_back(request.id);
        }
      }
    }
    // Cancelled after lock_ is released, because a completion calls Untrack, which takes the same
    // lock.
    for (uint64_t id : ids) channel_->Cancel(id);
    // Finding nothing is an error only for the anyThread form.
    return ids.empty() && anyThread ? Fail(ERROR_NOT_FOUND) : TRUE;
  }

 private:
  struct Outstanding {
    uint64_t id;
    DWORD thread;
    OVERLAPPED* overlapped;
  };

  using Issue = std::function<NTSTATUS(uint64_t id, bool wait, hostlink::DeviceChannel::Done finished)>;

  static uint64_t OffsetOf(const OVERLAPPED* overlapped) {
    // The high half is widened before the shift: OffsetHigh 1 and Offset 0x10 give 0x100000010.
    // Without an OVERLAPPED the offset is 0.
    return overlapped ? (static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset : 0;
  }

  BOOL Run(DWORD* done, OVERLAPPED* overlapped, const Issue& issue) {
    if (!overlapped_) return RunSynchronous(done, overlapped, issue);
    // A handle opened as overlapped has no synchronous path, so a request without an OVERLAPPED is
    // refused before anything is sent.
    if (!overlapped) return Fail(ERROR_INVALID_PARAMETER);
    return RunOverlapped(done, overlapped, issue);
  }

  // A synchronous handle runs one request at a time, as Windows serialises its I/O.
  BOOL RunSynchronous(DWORD* done, OVERLAPPED* overlapped, const Issue& issue) {
    // Held for the whole request. Cancel takes only lock_, so another thread can still cancel the
    // request that is blocking here.
    std::lock_guard serial(synchronous_);
    uint64_t information = 0;
    const uint64_t id = Track(overlapped);
    // The callback writes to this frame's locals by reference, so it must have run before issue
    // returns; wait is true for that reason.
    NTSTATUS status = issue(id, true, [&](NTSTATUS, uint64_t info, bool) {
      information = info;
      Untrack(id);
    });
    // Covers a request that ended without its callback; removing an id that is already gone does
    // nothing.
    Untrack(id);
    if (overlapped) CompleteOverlapped(overlapped, status, information, EventOf(overlapped));
    return Finish(status, information, done);
  }

  // Returns once the driver has taken the request: pending (ERROR_IO_PENDING) or done.
  BOOL RunOverlapped(DWORD* done, OVERLAPPED* overlapped, const Issue& issue) {
    auto event = EventOf(overlapped);
    // Prepared before the request is issued, since the completion may run before issue returns.
    BeginOverlapped(overlapped, event);
    const uint64_t id = Track(overlapped);
    // Captured by value, because a pending request completes after this frame is gone.
    NTSTATUS status = issue(id, false, [this, id, overlapped, event](NTSTATUS result, uint64_t info, bool pended) {
      Untrack(id);
      // A request the driver failed at once signals nothing, as on Windows.
      const bool signal = pended || !IsError(result);
      CompleteOverlapped(overlapped, result, info, signal ? event : nullptr);
    });
    // The request stays tracked so that Cancel can find it; its completion removes it.
    if (status == kStatusPending) return Fail(ERROR_IO_PENDING);
    Untrack(id);
    // The callback gives the byte count to CompleteOverlapped and not to this frame, so it is read
    // back from the OVERLAPPED.
    return Finish(status, std::atomic_ref(overlapped->InternalHigh).load(), done);
  }

  // The top two bits hold the severity: 0xC0000022 gives 3, an error, while 0x80000005 gives 2, a
  // warning.
  static bool IsError(NTSTATUS status) { return (static_cast<uint32_t>(status) >> 30) == 3; }

  static BOOL Finish(NTSTATUS status, uint64_t information, DWORD* done) {
    // Written on failure too, so a warning such as 0x80000005 (ERROR_MORE_DATA) still reports how
    // many bytes arrived.
    if (done) *done = static_cast<DWORD>(information);
    return NT_SUCCESS(status) ? TRUE : Fail(NtStatusToWin32(status));
  }

  uint64_t Track(OVERLAPPED* overlapped) {
    const uint64_t id = channel_->NewRequestId();
    std::lock_guard guard(lock_);
    // The issuing thread is recorded for Cancel's own-thread form.
    outstanding_.push_back({id, GetCurrentThreadId(), overlapped});
    return id;
  }

  void Untrack(uint64_t id) {
    std::lock_guard guard(lock_);
    outstanding_.remove_if([id](const Outstanding& request) { return request.id == id; });
  }

  const bool overlapped_;
  std::mutex synchronous_;
  std::mutex lock_;
  std::list<Outstanding> outstanding_;
  // Last: destroyed first, so that no completion runs once the other members are gone.
  std::unique_ptr<hostlink::DeviceChannel> channel_;
};

}  // namespace

HANDLE OpenDevice(const std::u16string& name, DWORD access, DWORD share, DWORD flags) {
  hostlink::DeviceOpen request{hostlink::HostSocketPath(), name, access, share, DeclaredPointerBits()};
  std::unique_ptr<hostlink::DeviceChannel> channel;
  NTSTATUS status = hostlink::DeviceChannel::Open(request, &channel);
  if (!NT_SUCCESS(status)) {
    SetLastError(NtStatusToWin32(status));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<Device>(std::move(channel), (flags & FILE_FLAG_OVERLAPPED) != 0));
}

}  // namespace win32
