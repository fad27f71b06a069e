// The client's side of the wire: one open device handle of this process, as one connection
// to the machine host. Requests may overlap. A caller waiting for its answer takes the host's
// answers itself while no other thread does, and passes on those of other calls; the receiver
// thread takes them while only calls nobody waits for are left, and at close.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ntdef.h"

namespace hostlink {

constexpr NTSTATUS kStatusPending = 0x103;
constexpr NTSTATUS kStatusCancelled = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS kStatusNoSuchDevice = static_cast<NTSTATUS>(0xC0000034);  // no host, or no such name
constexpr NTSTATUS kStatusHostGone = static_cast<NTSTATUS>(0xC00002B6);      // the host dropped the connection

struct DeviceOpen {
  std::string socketPath;  // HostSocketPath() for programs
  std::u16string name;     // "\\.\NAME"
  uint32_t desiredAccess = 0;
  uint32_t shareAccess = 0;
  unsigned pointerBits = 64;
};

class DeviceChannel {
 public:
  // Runs when the request completes, after the output was copied: `status` and `information`
  // are the driver's; `pended` tells whether the host had reported the request pending.
  using Done = std::function<void(NTSTATUS status, uint64_t information, bool pended)>;

  // Connects, says hello, lets the host reach this process's memory, and opens the device.
  static NTSTATUS Open(const DeviceOpen& request, std::unique_ptr<DeviceChannel>* channel);
  ~DeviceChannel();
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;

  // A fresh id for the next request, so that the caller can record it before issuing.
  uint64_t NewRequestId();
  // Each request returns once the host answered: kStatusPending when the driver pended it
  // (`done` runs later, on the thread that takes its answer), otherwise its final status
  // (`done` already ran). With `wait` it returns only at completion. Answers are taken, and
  // their `done` run, one at a time in the order the host sent them.
  NTSTATUS Read(uint64_t id, void* buffer, uint32_t length, uint64_t offset, bool wait, Done done);
  NTSTATUS Write(uint64_t id, const void* data, uint32_t length, uint64_t offset, bool wait, Done done);
  NTSTATUS Control(uint64_t id, uint32_t code, const void* input, uint32_t inputLength, void* output,
                   uint32_t outputLength, bool wait, Done done);
  void Cancel(uint64_t id);
  // Closes the handle: the host cancels what is still pending, completes it, and drops the
  // connection; requests it never answered complete here as cancelled.
  void Close();

  pid_t hostPid() const { return hostPid_; }

 private:
  struct Call;

  explicit DeviceChannel(int fd);
  NTSTATUS Hello(unsigned pointerBits);
  NTSTATUS Submit(const std::vector<uint8_t>& message, uint64_t id, void* output, uint32_t outputLimit, bool wait,
                  Done done);
  NTSTATUS Exchange(const std::vector<uint8_t>& message, std::vector<uint8_t>* reply);
  // The receiver thread: takes answers while ReceiverDue, until the connection ends.
  void Receive();
  bool ReceiverDue() const;
  // Takes and hands on one answer with `guard` released; at the end of the connection every
  // call fails. The caller holds `guard` and no other thread is taking answers.
  void TakeOneAnswer(std::unique_lock<std::mutex>& guard);
  bool ReceiveOne();  // false at the end of the connection or on an answer out of protocol
  void FailAll(NTSTATUS status);

  int fd_;
  pid_t hostPid_ = 0;
  std::mutex sendLock_;
  std::mutex lock_;
  std::condition_variable answered_;      // callers: an answer was handed on, or the taking is free
  std::condition_variable receiverWake_;  // the receiver thread: ReceiverDue, or the end
  std::map<uint64_t, std::shared_ptr<Call>> calls_;
  uint64_t nextId_ = 1;
  bool broken_ = false;
  bool closing_ = false;
  bool receiving_ = false;         // a thread is taking answers
  std::vector<uint8_t> message_;  // the answer being taken, by the thread taking answers
  std::thread receiver_;
};

}  // namespace hostlink
