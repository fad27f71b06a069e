/*
 * Serves same-user clients on a Unix-domain socket, giving each accepted connection its own
 * thread. Start binds the socket and launches the accept thread, which sleeps on the listener and
 * an eventfd together. Stop signals that eventfd, joins the accept thread, and only then closes
 * the descriptors and ends the connections. The accept thread and outside callers share the slot
 * list, so it is touched only under the mutex.
 */
#include "hostlink/server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>

#include "connection.h"
#include "hostlink/paths.h"
#include "hostlink/unix_socket.h"

namespace hostlink {
namespace {

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // The root needs its own case: for "/host.sock" the slash is at 0 and substr would give an empty
  // string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

struct Server::State {
  // One connection and the thread serving it. The thread keeps a reference to its slot, so slots
  // live in a std::list, whose elements never move.
  struct Slot {
    std::unique_ptr<Connection> connection;
    std::thread thread;
    // Set as the thread's last step, so joining a slot marked done hardly waits.
    std::atomic<bool> done{false};
  };

  ServerOptions options;
  std::string path;
  // Doubles as the running flag: Start and Stop test it, and -1 means not listening.
  int listener = -1;
  int wake = -1;
  std::thread acceptor;
  mutable std::mutex lock;
  std::list<Slot> slots;
  ProcessTable processes;

  void Log(const std::string& line) const {
    if (options.log) {
      options.log(line);
    } else {
      std::cerr << line << '\n';
    }
  }

  bool Listen(std::string* error);
  void AcceptLoop();
  void Admit(int fd);
  // The caller must hold the lock.
  void ReapFinished();
};

bool Server::State::Listen(std::string* error) {
  const bool defaultPlace = path == RuntimeDirectory() + "/host.sock";
  const std::string folder = ParentFolder(path);
  if (!(defaultPlace ? EnsureRuntimeDirectory(folder, error) : EnsureFolder(folder, error))) return false;
  sockaddr_un address;
  // bind fails on a path that already exists, so a leftover socket file has to go first.
  if (!hostlink::FillSocketAddress(path, &address, error) || !hostlink::ClearStaleSocket(path, address, error)) return false;
  listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    *error = ErrnoText("socket");
    return false;
  }
  // The mode set on the unbound socket is the mode bind gives the file: never wider than 0600.
  fchmod(listener, 0600);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(listener, 128) != 0) {
    *error = ErrnoText("cannot listen on " + path);
    close(listener);
    // Back to -1, so that a later Start tries again instead of reporting success.
    listener = -1;
    return false;
  }
  wake = eventfd(0, EFD_CLOEXEC);
  return true;
}

void Server::State::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Log(ErrnoText("hostlink: poll"));
      return;
    }
    // Checked before the listener, so a stop wins over waiting clients. The eventfd is never read
    // and therefore stays readable.
    if (fds[1].revents) return;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Admit(fd);
  }
}

void Server::State::Admit(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel supplies these credentials, not the client. peer starts zeroed, so the log line has
  // defined values even when the lookup fails.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
    Log("hostlink: refused a connection of user " + std::to_string(peer.uid) + " (process " +
        std::to_string(peer.pid) + ")");
    close(fd);
    return;
  }
  std::lock_guard guard(lock);
  // Finished threads are collected here, on the next admission, rather than when they end.
  ReapFinished();
  Slot& slot = slots.emplace_back();
  slot.connection = std::make_unique<Connection>(fd, peer, processes, [this](const std::string& line) { Log(line); });
  // Started last, because the thread uses slot.connection at once. The slot is erased only after
  // this thread is joined.
  slot.thread = std::thread([&slot] {
    slot.connection->Serve();
    slot.done = true;
  });
}

void Server::State::ReapFinished() {
  for (auto it = slots.begin(); it != slots.end();) {
    if (it->done) {
      it->thread.join();
      it = slots.erase(it);
    } else {
      ++it;
    }
  }
}

Server::Server(ServerOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->path = state_->options.socketPath.empty() ? HostSocketPath() : state_->options.socketPath;
}

Server::~Server() { Stop(); }

bool Server::Start(std::string* error) {
  if (state_->listener >= 0) return true;
  if (!state_->Listen(error)) return false;
  state_->acceptor = std::thread([state = state_.get()] { state->AcceptLoop(); });
  return true;
}

void Server::Stop() {
  State& s = *state_;
  if (s.listener < 0) return;
  const uint64_t one = 1;
  (void)!write(s.wake, &one, sizeof one);
  // The accept thread polls both descriptors and adds slots, so it must be gone before they are
  // closed and the list is taken.
  s.acceptor.join();
  close(s.listener);
  close(s.wake);
  s.listener = s.wake = -1;
  unlink(s.path.c_str());
  std::list<State::Slot> slots;
  {
    std::lock_guard guard(s.lock);
    // Swapping moves the list nodes without relocating the slots, so the threads' references stay
    // valid, and the joins below run without the lock.
    slots.swap(s.slots);
  }
  // All connections are interrupted before the first join, so they can wind down side by side.
  for (auto& slot : slots) slot.connection->Interrupt();
  for (auto& slot : slots) slot.thread.join();
}

const std::string& Server::socketPath() const { return state_->path; }

size_t Server::ConnectionCount() const {
  std::lock_guard guard(state_->lock);
  size_t live = 0;
  // Slots that are done but not yet reaped are left out.
  for (const auto& slot : state_->slots) live += slot.done ? 0 : 1;
  return live;
}

}  // namespace hostlink
