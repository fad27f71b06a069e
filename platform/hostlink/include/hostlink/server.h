// The machine host's side of the wire: listens on the host socket and turns each client
// connection (one open handle) into calls of the kernel's user-request entry points
// (qk::UserAttachProcess ... qk::UserDetachProcess, platform/kernel/include/qk/userio.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace hostlink {

struct ServerOptions {
  std::string socketPath;                         // empty: HostSocketPath()
  std::function<void(const std::string&)> log;    // empty: standard error
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Creates the socket (0600, its folder 0700 when created here) and starts serving.
  bool Start(std::string* error);
  // Stops accepting, ends every connection (each handle is closed and each process
  // detached in the kernel) and removes the socket.
  void Stop();

  const std::string& socketPath() const;
  size_t ConnectionCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hostlink
