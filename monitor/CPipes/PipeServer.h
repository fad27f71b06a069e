// The server end of a message-mode named pipe, for one client at a time, with overlapped
// connect and read. The name must be new: a pipe of that name served elsewhere is not joined.
#pragma once

#include <string>

#include "CPipe.h"

class PipeServer : public CPipe {
 public:
  static constexpr DWORD kOutBufferBytes = 0;
  static constexpr DWORD kInBufferBytes = 256;

  // Creates the pipe; a failure is logged and leaves the object without a pipe.
  explicit PipeServer(const char* name = kCommandsPipeName);
  // Disconnects a client still connected and closes the pipe.
  ~PipeServer() override;

  const std::string& name() const { return name_; }
  DWORD createError() const { return createError_; }

  // Starts waiting for a client; 0 when the wait runs or a client is already connected (the
  // event is then signalled at once), else the system error (logged).
  DWORD beginConnect();
  // The connect's outcome once the event came: 0 when a client is connected, else the error.
  DWORD finishConnect();

  // Starts reading one message into buffer; 0 when the read completed or runs (the event
  // tells), else the system error.
  DWORD beginRead(void* buffer, DWORD size);
  // The read's outcome once the event came: 0, ERROR_MORE_DATA (the message goes on; the rest
  // comes with the next reads) or the error. bytes is what the read took.
  DWORD finishRead(DWORD& bytes);
  // Cancels the connect or read in progress and waits until it has ended.
  void cancel();

  // Ends the client's connection, when there is one; false (logged) when that fails.
  bool disconnect();

 private:
  std::string name_;
  DWORD createError_ = 0;
  bool pending_ = false;    // a connect or read runs
  bool connected_ = false;  // a client is (or was until it left) connected
  bool connectedEarly_ = false;
};
