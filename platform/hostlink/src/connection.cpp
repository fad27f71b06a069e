/*
 * Serves one client's messages in order on the thread that calls Serve: receive, decode, then a
 * handler that checks the phase and calls the kernel. The phase moves from hello through create to
 * open, and reads, writes, controls and cancels are refused before the last one. A handler that
 * returns false ends the loop, and Teardown then undoes what was set up. Completions take a
 * separate path through the shared Channel, on whatever thread the kernel runs them.
 */
#include "connection.h"

#include <unistd.h>

#include "hostlink/packet_io.h"

namespace hostlink {
namespace {

constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
// How long a closed handle's cancelled requests get to complete before the connection goes.
constexpr std::chrono::milliseconds kDrainTimeout{2000};

// Merges the lambdas into one visitor for std::visit, so a request type without a matching lambda
// does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The log function is copied into log_ before it is moved into the channel; this relies on log_
// being declared ahead of channel_.
Connection::Connection(int fd, const ucred& peer, ProcessTable& processes, LogFn log)
    : peer_(peer), processes_(processes), log_(log), channel_(std::make_shared<Channel>(fd, std::move(log))) {}

void Connection::Serve() {
  std::vector<uint8_t> message;
  std::string error;
  for (;;) {
    // Interrupt shuts down the receiving side of the socket, which makes this return kClosed.
    ReceiveResult result = ReceiveMessage(channel_->fd(), &message, &error);
    if (result == ReceiveResult::kClosed) break;
    if (result == ReceiveResult::kMalformed) {
      Refuse(error);
      break;
    }
    // Write and control data in the decoded request are views into message, valid until the next
    // receive overwrites it.
    auto request = DecodeRequest(message, &error);
    if (!request) {
      Refuse(error);
      break;
    }
    if (!OnRequest(*request)) break;
  }
  Teardown();
}

bool Connection::OnRequest(const Request& request) {
  const uint64_t id = request.id;
  return std::visit(Overloaded{
                        [&](const Hello& m) { return OnHello(id, m); },
                        [&](const Create& m) { return OnCreate(id, m); },
                        [&](const Read& m) { return OnRead(id, m); },
                        [&](const Write& m) { return OnWrite(id, m); },
                        [&](const Control& m) { return OnControl(id, m); },
                        [&](const Cancel& m) { return OnCancel(m); },
                        [&](const Close&) { return false; },
                    },
                    request.body);
}

bool Connection::OnHello(uint64_t id, const Hello& hello) {
  if (phase_ != Phase::kHello) return Refuse("second hello");
  const auto hostPid = static_cast<int32_t>(getpid());
  if (hello.version != kProtocolVersion) {
    // Refuse just logs and returns false, so the answer is queued first; the channel still sends
    // it when Teardown closes it.
    channel_->Send(EncodeResponse({id, HelloReply{kProtocolVersion, kStatusNotSupported, hostPid}}));
    return Refuse("protocol version " + std::to_string(hello.version));
  }
  std::string refusal;
  process_ = processes_.Attach(peer_.pid, peer_.uid, hello.pointerBits, &refusal);
  if (!process_) {
    channel_->Send(EncodeResponse({id, HelloReply{kProtocolVersion, kStatusInvalidParameter, hostPid}}));
    return Refuse(refusal);
  }
  channel_->Send(EncodeResponse({id, HelloReply{kProtocolVersion, 0, hostPid}}));
  phase_ = Phase::kCreate;
  return true;
}

bool Connection::OnCreate(uint64_t id, const Create& create) {
  if (phase_ != Phase::kCreate) return Refuse("create out of turn");
  NTSTATUS status = qk::UserCreate(process_, create.name, create.desiredAccess, create.shareAccess, &file_);
  if (!NT_SUCCESS(status)) file_ = nullptr;
  channel_->Send(EncodeResponse({id, Completion{status, 0, {}}}));
  // After a failed create the phase stays at kCreate, so the client may try another create on the
  // same connection.
  if (file_) phase_ = Phase::kOpen;
  return true;
}

bool Connection::Issue(uint64_t id, uint32_t dataLimit, const std::function<void(qk::UserCompletionFn)>& call) {
  if (phase_ != Phase::kOpen) return Refuse("request before the handle is open");
  // Registered before the kernel call, since the completion may run inside that call and looks the
  // id up.
  if (!channel_->Begin(id, dataLimit)) return Refuse("request id " + std::to_string(id) + " already in flight");
  // The completion holds a reference to the channel and not to the connection, which may be gone
  // by the time it runs.
  std::shared_ptr<Channel> channel = channel_;
  call([channel, id](qk::UserCompletion&& completion) { channel->Complete(id, std::move(completion)); });
  channel_->Dispatched(id);
  return true;
}

bool Connection::OnRead(uint64_t id, const Read& read) {
  return Issue(id, read.length,
               [&](qk::UserCompletionFn done) { qk::UserRead(file_, id, read.length, read.offset, std::move(done)); });
}

bool Connection::OnWrite(uint64_t id, const Write& write) {
  return Issue(id, 0, [&](qk::UserCompletionFn done) {
    qk::UserWrite(file_, id, write.data, write.offset, std::move(done));
  });
}

bool Connection::OnControl(uint64_t id, const Control& control) {
  return Issue(id, control.outputLength, [&](qk::UserCompletionFn done) {
    qk::UserControl(file_, id, control.code, control.input, control.outputLength, std::move(done));
  });
}

bool Connection::OnCancel(const Cancel& cancel) {
  if (phase_ != Phase::kOpen) return Refuse("cancel before the handle is open");
  qk::UserCancel(file_, cancel.targetId);
  return true;
}

bool Connection::Refuse(const std::string& why) {
  log_("hostlink: connection of process " + std::to_string(peer_.pid) + " closed: " + why);
  return false;
}

void Connection::Teardown() {
  // The file is closed while the channel can still send, so completions of cancelled requests
  // reach the client. A request that outlasts the wait finds the channel closed, and its message
  // is dropped. The process is released after its file.
  if (file_) {
    qk::UserClose(file_);
    file_ = nullptr;
    if (!channel_->WaitIdle(kDrainTimeout)) {
      log_("hostlink: process " + std::to_string(peer_.pid) + " handle closed with requests still pending");
    }
  }
  channel_->Close();
  if (process_) processes_.Release(peer_.pid);
  process_ = nullptr;
}

}  // namespace hostlink
