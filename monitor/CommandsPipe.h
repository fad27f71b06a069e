// The commands pipe: a thread serves the named pipe "\\.\pipe\QuillSCommands" and forwards each
// message, whole command records checked before anything goes, to the board through the
// adapter's command buffer. One client at a time; the next one connects after it has left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CPipes/PipeServer.h"
#include "PipeMessage.h"
#include "WorkerThread.h"

class DriverQS;

class CommandsPipe {
 public:
  // A connect or a read that keeps failing is tried again after this pause.
  static constexpr DWORD kRetryPauseMs = 1000;

  CommandsPipe() = default;
  ~CommandsPipe() { Destructor(); }
  CommandsPipe(const CommandsPipe&) = delete;
  CommandsPipe& operator=(const CommandsPipe&) = delete;

  // Creates the pipe and starts the thread; failures are logged, nothing is returned.
  void Initialisation(DriverQS* device, const char* name = kCommandsPipeName);
  // Stops the thread and closes the pipe (its client is disconnected once).
  void Destructor();

  bool serving() const { return server_ != nullptr && server_->isOpen(); }
  bool running() const { return reader_.running(); }

 private:
  enum class Read { Message, TooLong, Failed, Stopped };

  static DWORD WINAPI readerRoutine(void* self);
  void serve();
  // Waits for a client; false when the thread is to stop.
  bool waitForClient();
  // Reads messages until the client leaves or a read fails; false when the thread is to stop.
  bool serveClient();
  // One message into buffer_; bytes is its size (for TooLong: all of it, drained).
  Read readMessage(DWORD& bytes, DWORD& error);
  // One read into buffer; waits for it, watching the stop event.
  Read readOnce(void* buffer, DWORD size, DWORD& bytes, DWORD& error);
  void forward(DWORD bytes);
  // The stop event within timeoutMs.
  bool stopWithin(DWORD timeoutMs);

  DriverQS* device_ = nullptr;
  std::unique_ptr<PipeServer> server_;
  WorkerThread reader_;
  std::uint8_t buffer_[kMaxPipeMessageBytes] = {};
  std::uint8_t drain_[kMaxPipeMessageBytes] = {};
};
