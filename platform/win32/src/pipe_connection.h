// One connected pair of pipe ends, as a SOCK_SEQPACKET socket. Every packet is a tag byte
// and its payload: a message, or the server's notice that it disconnected the pipe.
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

namespace win32 {

constexpr DWORD kMaxPipeMessage = 64 * 1024;
constexpr char kTagMessage = 'M';
constexpr char kTagDisconnect = 'D';

class PipeConnection {
 public:
  explicit PipeConnection(int fd) : fd_(fd) {}
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  int fd() const { return fd_; }

  // Gives ERROR_SUCCESS; ERROR_MORE_DATA when a message-mode read took only the start of a
  // message (the rest is read next); ERROR_BROKEN_PIPE when the other end is gone;
  // ERROR_PIPE_NOT_CONNECTED after the server's disconnect; ERROR_IO_PENDING when `block`
  // is false and nothing waits.
  DWORD Read(void* buffer, DWORD length, bool messageMode, bool block, DWORD* done);
  // Gives ERROR_SUCCESS, ERROR_NO_DATA (the other end is gone) or ERROR_INVALID_PARAMETER
  // for a message beyond kMaxPipeMessage.
  DWORD Write(const void* data, DWORD length);
  // What the next read would see, without taking it.
  DWORD Peek(void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* leftInMessage);
  // The server's disconnect: tells the client, then ends the connection.
  void Disconnect();
  // Wakes blocked readers; they see the pipe broken.
  void Shutdown();

 private:
  enum class Peer { kConnected, kDisconnected, kGone };

  // Takes the next packet into the current message (under readLock_).
  DWORD Fill(bool block);
  DWORD PeerError() const;

  const int fd_;
  std::mutex readLock_;
  std::mutex sendLock_;
  std::vector<uint8_t> packet_;
  size_t messageAt_ = 0;    // first unread byte of the current message in packet_
  size_t messageEnd_ = 0;   // its end; equal when no message is partly read
  Peer peer_ = Peer::kConnected;
};

}  // namespace win32
