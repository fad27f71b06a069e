// One client connection of the host: one open handle of one client process.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

#include "channel.h"
#include "hostlink/protocol.h"
#include "process_table.h"

namespace hostlink {

class Connection {
 public:
  Connection(int fd, const ucred& peer, ProcessTable& processes, LogFn log);

  // Serves messages until the client closes, misbehaves or is interrupted; then closes the
  // handle in the kernel and releases the process.
  void Serve();
  void Interrupt() { channel_->Shutdown(); }

 private:
  enum class Phase { kHello, kCreate, kOpen };

  bool OnRequest(const Request& request);
  bool OnHello(uint64_t id, const Hello& hello);
  bool OnCreate(uint64_t id, const Create& create);
  bool OnRead(uint64_t id, const Read& read);
  bool OnWrite(uint64_t id, const Write& write);
  bool OnControl(uint64_t id, const Control& control);
  bool OnCancel(const Cancel& cancel);
  // Starts a request in the kernel with its completion routed back to this connection.
  bool Issue(uint64_t id, uint32_t dataLimit, const std::function<void(qk::UserCompletionFn)>& call);
  bool Refuse(const std::string& why);
  void Teardown();

  const ucred peer_;
  ProcessTable& processes_;
  const LogFn log_;
  std::shared_ptr<Channel> channel_;
  Phase phase_ = Phase::kHello;
  qk::UserProcess* process_ = nullptr;
  qk::UserFile* file_ = nullptr;
};

}  // namespace hostlink
