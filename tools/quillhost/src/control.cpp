/*
 * Carries console commands over a Unix socket that keeps packets whole, one request and one reply
 * per connection, each a fixed header followed by text. On the host's side one thread accepts a
 * client, checks its user, decodes the packet, runs the command and answers before it takes the
 * next. An eventfd beside the listener tells that thread to end. SendControlCommand is the other
 * end: it connects, sends one packet and waits for the answer.
 */
#include "quillhost/control.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "hostlink/unix_socket.h"

namespace quillhost {
namespace {

// How long a connected client may take to send its command.
constexpr timeval kReceiveTimeout{2, 0};
// How long `--command` waits for the host's reply.
constexpr timeval kReplyTimeout{30, 0};

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::vector<uint8_t> EncodeReply(const CommandReply& reply) {
  std::string text = reply.text;
  if (text.size() > kMaxControlReply) {
    constexpr std::string_view kCut = "\n... (reply cut)";
    // The mark counts towards the limit: its 16 characters take the place of the last 16 that
    // would fit, so the text ends at exactly kMaxControlReply, the most the other end makes room
    // for.
    text.resize(kMaxControlReply - kCut.size());
    text += kCut;
  }
  ControlReplyHeader header{kControlVersion, reply.ok ? 1u : 0u, static_cast<uint32_t>(text.size()), 0};
  std::vector<uint8_t> packet(sizeof header + text.size());
  std::memcpy(packet.data(), &header, sizeof header);
  std::memcpy(packet.data() + sizeof header, text.data(), text.size());
  return packet;
}

}  // namespace

std::string ControlSocketPath(const std::string& hostSocketPath) { return hostSocketPath + ".ctl"; }

// What the server's thread works on. The console is held by reference and must outlive the server;
// a listener of -1 means not running.
struct ControlServer::State {
  std::string path;
  const Console& console;
  LogFn log;
  int listener = -1;
  int wake = -1;
  std::thread thread{};

  void Log(const std::string& line) const {
    if (log) log(line);
  }
  void Run();
  void Answer(int fd);
};

void ControlServer::State::Run() {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Log(ErrnoText("control: poll"));
      return;
    }
    // Looked at before accept, so clients still waiting are not served once Stop has asked.
    if (fds[1].revents) return;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    close(fd);
  }
}

bool DecodeControlRequest(std::span<const uint8_t> packet, std::string* line, std::string* why) {
  ControlRequestHeader header;
  if (packet.size() < sizeof header) {
    *why = "short packet";
    return false;
  }
  if (packet.size() > sizeof header + kMaxControlCommand) {
    *why = "command too long";
    return false;
  }
  std::memcpy(&header, packet.data(), sizeof header);
  if (header.version != kControlVersion) {
    *why = "version " + std::to_string(header.version);
    return false;
  }
  // For the command status the length must be 6 and the packet exactly 6 bytes longer than the
  // header. This keeps the copy below within the packet.
  if (header.textLength != packet.size() - sizeof header) {
    *why = "text length " + std::to_string(header.textLength) + " in a packet of " + std::to_string(packet.size());
    return false;
  }
  line->assign(reinterpret_cast<const char*>(packet.data()) + sizeof header, header.textLength);
  if (line->find('\0') != std::string::npos) {
    *why = "NUL in the command";
    return false;
  }
  return true;
}

void ControlServer::State::Answer(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel recorded these credentials when the client connected. A client of another user,
  // even root when the host runs as someone else, is turned away without a reply.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
    Log("control: refused a connection of user " + std::to_string(peer.uid) + " (process " +
        std::to_string(peer.pid) + ")");
    return;
  }
  // One thread serves the clients in turn, so a silent one would hold up the others, and Stop as
  // well, which waits for the thread.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReceiveTimeout, sizeof kReceiveTimeout);
  // One byte more than the largest request, so that a longer packet shows as one.
  std::vector<uint8_t> packet(sizeof(ControlRequestHeader) + kMaxControlCommand + 1);
  ssize_t n = recv(fd, packet.data(), packet.size(), 0);
  if (n <= 0) return;  // gone, or silent past the timeout
  std::string line, why;
  if (!DecodeControlRequest(std::span(packet.data(), static_cast<size_t>(n)), &line, &why)) {
    Log("control: malformed request from process " + std::to_string(peer.pid) + ": " + why);
    return;
  }
  // The reply to quit still goes out: the command just sets a flag, and Stop joins this thread,
  // which looks at the wake after the send.
  std::vector<uint8_t> reply = EncodeReply(console.Execute(line));
  if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
    Log(ErrnoText("control: reply to process " + std::to_string(peer.pid)));
  }
}

ControlServer::ControlServer(std::string path, const Console& console, LogFn log)
    : state_(new State{std::move(path), console, std::move(log)}) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(std::string* error) {
  State& s = *state_;
  if (s.listener >= 0) return true;
  sockaddr_un address;
  // bind refuses a path that exists, so a socket file left behind has to go first.
  if (!hostlink::FillSocketAddress(s.path, &address, error) || !hostlink::ClearStaleSocket(s.path, address, error)) return false;
  s.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s.listener < 0) {
    *error = ErrnoText("socket");
    return false;
  }
  // The mode set on the unbound socket is the mode bind gives the file: never wider than 0600.
  fchmod(s.listener, 0600);
  if (bind(s.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(s.path.c_str(), 0600) != 0 || listen(s.listener, 16) != 0) {
    *error = ErrnoText("cannot listen on " + s.path);
    // Comes after the message is built, since close may change errno. The -1 lets Start be tried
    // again.
    close(s.listener);
    s.listener = -1;
    return false;
  }
  s.wake = eventfd(0, EFD_CLOEXEC);
  // Started last: the thread reads both descriptors without a lock, so they stay unchanged until
  // Stop has joined it.
  s.thread = std::thread([&s] { s.Run(); });
  return true;
}

void ControlServer::Stop() {
  State& s = *state_;
  if (s.listener < 0) return;
  const uint64_t one = 1;
  (void)!write(s.wake, &one, sizeof one);
  // Run may be in the middle of a command; the descriptors are closed after it ends, so that it
  // never polls a closed or reused number.
  s.thread.join();
  close(s.listener);
  close(s.wake);
  s.listener = s.wake = -1;
  unlink(s.path.c_str());
}

// False means that no usable reply came, with the reason in *error. A command that reached the
// host and failed there returns true with reply->ok false.
bool SendControlCommand(const std::string& path, std::string_view line, CommandReply* reply, std::string* error) {
  if (line.size() > kMaxControlCommand) {
    *error = "command too long (" + std::to_string(kMaxControlCommand) + " bytes at most)";
    return false;
  }
  sockaddr_un address;
  if (!hostlink::FillSocketAddress(path, &address, error)) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = ErrnoText("socket");
    return false;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = ErrnoText("no host answers on " + path);
    close(fd);
    return false;
  }
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReplyTimeout, sizeof kReplyTimeout);
  ControlRequestHeader header{kControlVersion, static_cast<uint32_t>(line.size())};
  std::vector<uint8_t> packet(sizeof header + line.size());
  std::memcpy(packet.data(), &header, sizeof header);
  std::memcpy(packet.data() + sizeof header, line.data(), line.size());
  if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) < 0) {
    *error = ErrnoText("send to " + path);
    close(fd);
    return false;
  }
  std::vector<uint8_t> answer(sizeof(ControlReplyHeader) + kMaxControlReply);
  // With MSG_TRUNC recv returns the packet's real length even when the buffer is smaller, which is
  // how the check below finds an oversized reply.
  ssize_t n = recv(fd, answer.data(), answer.size(), MSG_TRUNC);
  close(fd);
  ControlReplyHeader replyHeader;
  if (n < static_cast<ssize_t>(sizeof replyHeader) || static_cast<size_t>(n) > answer.size()) {
    *error = n < 0 ? ErrnoText("no reply from the host")
                   : n == 0 ? "the host closed the connection without a reply" : "malformed reply from the host";
    return false;
  }
  std::memcpy(&replyHeader, answer.data(), sizeof replyHeader);
  if (replyHeader.version != kControlVersion || replyHeader.textLength != n - sizeof replyHeader) {
    *error = "malformed reply from the host";
    return false;
  }
  reply->ok = replyHeader.ok == 1;
  reply->text.assign(reinterpret_cast<const char*>(answer.data()) + sizeof replyHeader, replyHeader.textLength);
  return true;
}

}  // namespace quillhost
