#include "hostlink/packet_io.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "hostlink/protocol.h"

namespace hostlink {
namespace {

// One packet into `into`; its true length even when it was longer than `room` (then cut).
ssize_t ReceivePacket(int fd, uint8_t* into, size_t room) {
  ssize_t n;
  do {
    n = recv(fd, into, room, MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

bool SendMessage(int fd, std::span<const uint8_t> message) {
  size_t sent = 0;
  while (sent < message.size()) {
    const size_t chunk = std::min(kPacketSize, message.size() - sent);
    ssize_t n = send(fd, message.data() + sent, chunk, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A packet goes out whole or not at all, so any other count is a failure, possibly with part
    // of the message already sent.
    if (n != static_cast<ssize_t>(chunk)) return false;
    sent += chunk;
  }
  return true;
}

ReceiveResult ReceiveMessage(int fd, std::vector<uint8_t>* message, std::string* error) {
  // The first packet lands in the thread's packet buffer, never cleared: a message vector
  // grown to the largest packet for each receive would be cleared at every message.
  thread_local std::unique_ptr<uint8_t[]> packet(new uint8_t[kPacketSize]);
  ssize_t n = ReceivePacket(fd, packet.get(), kPacketSize);
  if (n <= 0) return ReceiveResult::kClosed;
  if (static_cast<size_t>(n) > kPacketSize) {
    *error = "packet larger than " + std::to_string(kPacketSize) + " bytes";
    return ReceiveResult::kMalformed;
  }
  if (static_cast<size_t>(n) < sizeof(MessageHeader)) {
    *error = "packet shorter than a message header";
    return ReceiveResult::kMalformed;
  }
  MessageHeader header;
  std::memcpy(&header, packet.get(), sizeof header);
  if (header.bodySize > kMaxBodySize) {
    *error = "message body of " + std::to_string(header.bodySize) + " bytes";
    return ReceiveResult::kMalformed;
  }
  const size_t total = sizeof header + header.bodySize;
  if (static_cast<size_t>(n) > total) {
    *error = "packet longer than its message";
    return ReceiveResult::kMalformed;
  }
  size_t have = static_cast<size_t>(n);
  message->assign(packet.get(), packet.get() + have);
  message->resize(total);
  while (have < total) {
    const size_t room = std::min(kPacketSize, total - have);
    n = ReceivePacket(fd, message->data() + have, room);
    if (n <= 0) return ReceiveResult::kClosed;
    if (static_cast<size_t>(n) > room) {
      *error = "continuation packet runs past its message";
      return ReceiveResult::kMalformed;
    }
    have += static_cast<size_t>(n);
  }
  return ReceiveResult::kMessage;
}

}  // namespace hostlink
