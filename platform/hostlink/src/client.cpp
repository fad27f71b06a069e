#include "hostlink/client.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "hostlink/packet_io.h"
#include "hostlink/protocol.h"

namespace hostlink {
namespace {

constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
// How long Close waits for the host to finish the handle before dropping the connection.
constexpr std::chrono::seconds kCloseTimeout{5};

int Connect(const std::string& path) {
  sockaddr_un address{};
  // The terminating zero must fit as well, so a path of exactly the array's size is refused.
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct DeviceChannel::Call {
  void* output;
  uint32_t outputLimit;
  Done done;
  bool waited = true;  // its caller is still inside Submit, taking answers itself when it can
  bool pended = false;
  bool completed = false;
  NTSTATUS status = kStatusPending;
};

DeviceChannel::DeviceChannel(int fd) : fd_(fd) {}

DeviceChannel::~DeviceChannel() { Close(); }

NTSTATUS DeviceChannel::Open(const DeviceOpen& request, std::unique_ptr<DeviceChannel>* channel) {
  if (request.name.empty() || request.name.size() > kMaxNameChars) return kStatusInvalidParameter;
  int fd = Connect(request.socketPath);
  if (fd < 0) return kStatusNoSuchDevice;
  std::unique_ptr<DeviceChannel> opened(new DeviceChannel(fd));
  NTSTATUS status = opened->Hello(request.pointerBits);
  // On this and the next early return the destructor closes the socket. No receiver thread exists
  // yet, so Close skips the close message and the wait.
  if (!NT_SUCCESS(status)) return status;
  std::vector<uint8_t> reply;
  status = opened->Exchange(EncodeRequest({0, Create{request.desiredAccess, request.shareAccess, request.name}}),
                            &reply);
  if (!NT_SUCCESS(status)) return status;
  // The thread works on a raw pointer, so Close, which the destructor calls, joins it before the
  // object goes.
  opened->receiver_ = std::thread([raw = opened.get()] { raw->Receive(); });
  *channel = std::move(opened);
  return status;
}

// One request and its one answer, before the receiver thread runs.
NTSTATUS DeviceChannel::Exchange(const std::vector<uint8_t>& message, std::vector<uint8_t>* reply) {
  std::string error;
  if (!SendMessage(fd_, message) || ReceiveMessage(fd_, reply, &error) != ReceiveResult::kMessage) {
    return kStatusHostGone;
  }
  auto response = DecodeResponse(*reply, &error);
  if (!response) return kStatusHostGone;
  if (auto* hello = std::get_if<HelloReply>(&response->body)) {
    hostPid_ = hello->hostPid;
    return hello->status;
  }
  if (auto* completion = std::get_if<Completion>(&response->body)) return completion->status;
  return kStatusHostGone;
}

NTSTATUS DeviceChannel::Hello(unsigned pointerBits) {
  std::vector<uint8_t> reply;
  NTSTATUS status = Exchange(EncodeRequest({0, hostlink::Hello{kProtocolVersion, pointerBits}}), &reply);
  // The host reads and writes the memory that pointers inside requests name.
  if (NT_SUCCESS(status) && hostPid_ != getpid()) prctl(PR_SET_PTRACER, static_cast<unsigned long>(hostPid_));
  return status;
}

uint64_t DeviceChannel::NewRequestId() {
  std::lock_guard guard(lock_);
  return nextId_++;
}

NTSTATUS DeviceChannel::Read(uint64_t id, void* buffer, uint32_t length, uint64_t offset, bool wait, Done done) {
  if (length > kMaxTransfer) return kStatusInvalidParameter;
  return Submit(EncodeRequest({id, hostlink::Read{length, offset}}), id, buffer, length, wait, std::move(done));
}

NTSTATUS DeviceChannel::Write(uint64_t id, const void* data, uint32_t length, uint64_t offset, bool wait,
                              Done done) {
  if (length > kMaxTransfer) return kStatusInvalidParameter;
  auto bytes = std::span(static_cast<const uint8_t*>(data), length);
  // A write passes no output buffer and a limit of 0, so an answer that carries data is rejected
  // in Receive before anything is copied.
  return Submit(EncodeRequest({id, hostlink::Write{offset, bytes}}), id, nullptr, 0, wait, std::move(done));
}

NTSTATUS DeviceChannel::Control(uint64_t id, uint32_t code, const void* input, uint32_t inputLength, void* output,
                                uint32_t outputLength, bool wait, Done done) {
  if (inputLength > kMaxTransfer || outputLength > kMaxTransfer) return kStatusInvalidParameter;
  auto bytes = std::span(static_cast<const uint8_t*>(input), inputLength);
  return Submit(EncodeRequest({id, hostlink::Control{code, outputLength, bytes}}), id, output, outputLength, wait,
                std::move(done));
}

NTSTATUS DeviceChannel::Submit(const std::vector<uint8_t>& message, uint64_t id, void* output, uint32_t outputLimit,
                               bool wait, Done done) {
  auto call = std::make_shared<Call>(Call{output, outputLimit, std::move(done)});
  {
    std::lock_guard guard(lock_);
    if (broken_) return kStatusHostGone;
    calls_.emplace(id, call);
  }
  bool sent;
  {
    std::lock_guard guard(sendLock_);
    sent = SendMessage(fd_, message);
  }
  std::unique_lock guard(lock_);
  if (!sent && calls_.erase(id)) return kStatusHostGone;
  // The caller takes the answers itself while no other thread does, so that an answer needs
  // no hand-over from the receiver thread; otherwise it waits for the taker to pass it on.
  while (!call->completed && (wait || !call->pended)) {
    if (receiving_ || broken_) {
      answered_.wait(guard);
      continue;
    }
    TakeOneAnswer(guard);
  }
  call->waited = false;
  if (ReceiverDue()) receiverWake_.notify_one();  // a call left pending is the receiver thread's now
  return call->completed ? call->status : kStatusPending;
}

void DeviceChannel::Cancel(uint64_t id) {
  // This merely asks: the call stays in the map until its own completion arrives, and the cancel
  // message itself gets no answer to wait for.
  std::lock_guard guard(sendLock_);
  SendMessage(fd_, EncodeRequest({0, hostlink::Cancel{id}}));
}

bool DeviceChannel::ReceiverDue() const {
  if (receiving_ || broken_) return false;
  if (closing_) return true;
  for (const auto& [id, call] : calls_)
    if (!call->waited) return true;
  return false;
}

void DeviceChannel::Receive() {
  std::unique_lock guard(lock_);
  for (;;) {
    receiverWake_.wait(guard, [this] { return broken_ || ReceiverDue(); });
    if (broken_) return;
    TakeOneAnswer(guard);
  }
}

void DeviceChannel::TakeOneAnswer(std::unique_lock<std::mutex>& guard) {
  receiving_ = true;
  guard.unlock();
  const bool open = ReceiveOne();
  if (!open) {
    bool closing;
    {
      std::lock_guard relock(lock_);
      broken_ = true;
      closing = closing_;
    }
    FailAll(closing ? kStatusCancelled : kStatusHostGone);
  }
  guard.lock();
  receiving_ = false;
  answered_.notify_all();
  if (broken_ || ReceiverDue()) receiverWake_.notify_one();
}

bool DeviceChannel::ReceiveOne() {
  std::string error;
  if (ReceiveMessage(fd_, &message_, &error) != ReceiveResult::kMessage) return false;
  auto response = DecodeResponse(message_, &error);
  if (!response) return false;
  if (std::holds_alternative<Pending>(response->body)) {
    std::lock_guard guard(lock_);
    auto it = calls_.find(response->id);
    if (it != calls_.end()) it->second->pended = true;
    answered_.notify_all();
    return true;
  }
  auto* completion = std::get_if<Completion>(&response->body);
  if (!completion) return false;  // a second hello reply: the host is not speaking the protocol
  std::shared_ptr<Call> call;
  {
    std::lock_guard guard(lock_);
    auto it = calls_.find(response->id);
    if (it == calls_.end()) return true;
    call = it->second;
    if (completion->data.size() > call->outputLimit) return false;
    calls_.erase(it);
  }
  if (!completion->data.empty()) std::memcpy(call->output, completion->data.data(), completion->data.size());
  call->done(completion->status, completion->information, call->pended);
  std::lock_guard guard(lock_);
  call->status = completion->status;
  call->completed = true;
  answered_.notify_all();
  return true;
}

void DeviceChannel::FailAll(NTSTATUS status) {
  std::map<uint64_t, std::shared_ptr<Call>> calls;
  {
    std::lock_guard guard(lock_);
    // The swap takes the calls out of reach of other threads, so the callbacks below can run
    // without the lock, and each before its call is marked completed.
    calls.swap(calls_);
  }
  for (auto& [id, call] : calls) call->done(status, 0, true);
  std::lock_guard guard(lock_);
  for (auto& [id, call] : calls) {
    call->status = status;
    call->completed = true;
  }
  answered_.notify_all();
}

void DeviceChannel::Close() {
  {
    std::lock_guard guard(lock_);
    if (closing_) return;
    closing_ = true;  // the receiver thread takes the answers to the end of the connection
    receiverWake_.notify_one();
  }
  if (receiver_.joinable()) {
    {
      std::lock_guard guard(sendLock_);
      SendMessage(fd_, EncodeRequest({0, hostlink::Close{}}));
    }
    {
      std::unique_lock guard(lock_);
      answered_.wait_for(guard, kCloseTimeout, [this] { return broken_; });
    }
    shutdown(fd_, SHUT_RDWR);
    receiver_.join();
  }
  close(fd_);
}

}  // namespace hostlink
