/*
 * Moves pipe messages over a packet socket, one tagged packet for each message. Read and Peek
 * share one buffered packet and its unread range under readLock_, and call Fill for another packet
 * once that range is used up. Write and Disconnect send under sendLock_ instead, so a reader
 * blocked in recv does not hold up a writer. Once Fill has seen the end or a disconnect notice,
 * peer_ keeps that outcome and later fills fail with the same error.
 */
#include "pipe_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win32 {

PipeConnection::~PipeConnection() { close(fd_); }

DWORD PipeConnection::PeerError() const {
  return peer_ == Peer::kDisconnected ? ERROR_PIPE_NOT_CONNECTED : ERROR_BROKEN_PIPE;
}

DWORD PipeConnection::Fill(bool block) {
  if (peer_ != Peer::kConnected) return PeerError();
  // The extra byte is for the tag. MSG_TRUNC makes recv give the packet's full length even when it
  // did not fit, so an oversized packet shows as n > packet_.size().
  packet_.resize(kMaxPipeMessage + 1);
  for (;;) {
    ssize_t n = recv(fd_, packet_.data(), packet_.size(), MSG_TRUNC | (block ? 0 : MSG_DONTWAIT));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ERROR_IO_PENDING;
    if (n <= 0 || static_cast<size_t>(n) > packet_.size()) {
      peer_ = Peer::kGone;  // the end of the stream, or a peer not speaking the pipe framing
      return PeerError();
    }
    if (packet_[0] == kTagDisconnect) {
      peer_ = Peer::kDisconnected;
      return PeerError();
    }
    if (packet_[0] != kTagMessage) continue;
    messageAt_ = 1;
    messageEnd_ = static_cast<size_t>(n);
    return ERROR_SUCCESS;
  }
}

DWORD PipeConnection::Read(void* buffer, DWORD length, bool messageMode, bool block, DWORD* done) {
  std::lock_guard guard(readLock_);
  *done = 0;
  // An empty message leaves both positions at 1 after Fill, so the read succeeds with no bytes and
  // the next one takes a new packet.
  if (messageAt_ >= messageEnd_) {
    DWORD error = Fill(block);
    if (error != ERROR_SUCCESS) return error;
  }
  // With a 10-byte message and length 4, messageAt_ goes from 1 to 5 while messageEnd_ stays 11;
  // the next read starts at 5.
  const size_t take = std::min<size_t>(length, messageEnd_ - messageAt_);
  if (take) std::memcpy(buffer, packet_.data() + messageAt_, take);
  messageAt_ += take;
  *done = static_cast<DWORD>(take);
  // In byte mode the rest of a message is simply the next bytes to read.
  return messageAt_ < messageEnd_ && messageMode ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

DWORD PipeConnection::Write(const void* data, DWORD length) {
  if (length > kMaxPipeMessage) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> packet(length + 1);
  packet[0] = kTagMessage;
  if (length) std::memcpy(packet.data() + 1, data, length);
  std::lock_guard guard(sendLock_);
  for (;;) {
    ssize_t n = send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(packet.size()) ? ERROR_SUCCESS : ERROR_NO_DATA;
  }
}

DWORD PipeConnection::Peek(void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* leftInMessage) {
  std::lock_guard guard(readLock_);
  DWORD got = 0, total = 0, left = 0;
  if (messageAt_ >= messageEnd_) {
    DWORD error = Fill(false);
    if (error == ERROR_IO_PENDING) error = ERROR_SUCCESS;  // nothing waits: all counts zero
    if (error != ERROR_SUCCESS) return error;
  }
  if (messageAt_ < messageEnd_) {
    total = static_cast<DWORD>(messageEnd_ - messageAt_);
    got = std::min(size, total);
    if (buffer && got) std::memcpy(buffer, packet_.data() + messageAt_, got);
    left = total - got;
  }
  if (read) *read = buffer ? got : 0;
  if (available) *available = total;
  if (leftInMessage) *leftInMessage = left;
  return ERROR_SUCCESS;
}

void PipeConnection::Disconnect() {
  const char tag = kTagDisconnect;
  {
    std::lock_guard guard(sendLock_);
    send(fd_, &tag, 1, MSG_NOSIGNAL);
  }
  // Comes after the notice, as nothing can be sent once the socket is shut down.
  shutdown(fd_, SHUT_RDWR);
}

void PipeConnection::Shutdown() { shutdown(fd_, SHUT_RDWR); }

}  // namespace win32
