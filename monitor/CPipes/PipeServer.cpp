/*
 * Serves one client at a time with overlapped requests. The owner starts a connect or read, waits
 * for the event, then calls the matching finish method; after disconnect() it may connect again.
 * All requests share one OVERLAPPED record and one event, so only one may be under way, and
 * pending_ tells whether the system still holds it.
 */
#include "PipeServer.h"

#include "LogerISDNM.h"

PipeServer::PipeServer(const char* name) : name_(name) {
  // A first instance only: a process that took the name before us is never joined.
  pipe_ = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                           kOutBufferBytes, kInBufferBytes, 0, nullptr);
  if (pipe_ != INVALID_HANDLE_VALUE) return;
  // Saved before the log calls, which could change the last error.
  createError_ = GetLastError();
  writeLog(formatLog("PipeServer> Cannot CREATE pipe '%s'", name));
  const char* why = createError_ == ERROR_PIPE_BUSY || createError_ == ERROR_ACCESS_DENIED
                        ? "the name is served by another process or instance"
                        : "the pipe could not be made";
  writeLog(formatLog("PipeServer> Commands pipe not served: %s. Error= %u", why, static_cast<unsigned>(createError_)));
}

// The pending request must end first, as the system may still write to the record in this object.
PipeServer::~PipeServer() {
  if (pending_) cancel();
  disconnect();
}

DWORD PipeServer::beginConnect() {
  if (!isOpen()) return ERROR_INVALID_HANDLE;
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = event_.handle;
  connectedEarly_ = false;
  if (ConnectNamedPipe(pipe_, &overlapped_)) {
    connectedEarly_ = true;
  } else {
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      pending_ = true;
      return 0;
    }
    if (error != ERROR_PIPE_CONNECTED) {
      writeLog(formatLog("PipeServer> Pipe CONNECT error= %u", static_cast<unsigned>(error)));
      return error;
    }
    connectedEarly_ = true;
  }
  // The client came before the connect: no completion will signal the event.
  connected_ = true;
  SetEvent(event_.handle);
  return 0;
}

DWORD PipeServer::finishConnect() {
  // An early client left no overlapped result to fetch.
  if (connectedEarly_) return 0;
  pending_ = false;
  DWORD ignored = 0;
  if (!GetOverlappedResult(pipe_, &overlapped_, &ignored, FALSE)) return GetLastError();
  connected_ = true;
  return 0;
}

DWORD PipeServer::beginRead(void* buffer, DWORD size) {
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = event_.handle;
  ResetEvent(event_.handle);
  // A read that completes at once also signals the event, so the caller waits and calls
  // finishRead() in either case.
  if (ReadFile(pipe_, buffer, size, nullptr, &overlapped_)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    pending_ = true;
    return 0;
  }
  // The message is longer than the buffer; that is left for finishRead() to report along with the
  // bytes read.
  return error == ERROR_MORE_DATA ? 0 : error;
}

DWORD PipeServer::finishRead(DWORD& bytes) {
  pending_ = false;
  bytes = 0;
  if (GetOverlappedResult(pipe_, &overlapped_, &bytes, FALSE)) return 0;
  return GetLastError();
}

// CancelIo() reaches only requests of the calling thread, so call this from the thread that began
// the request.
void PipeServer::cancel() {
  if (!pending_) return;
  CancelIo(pipe_);
  DWORD ignored = 0;
  // Waits until the request has really ended; before that the read buffer and the record must not
  // be freed or reused.
  GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
  pending_ = false;
}

bool PipeServer::disconnect() {
  if (!isOpen() || !connected_) return true;
  connected_ = false;
  if (DisconnectNamedPipe(pipe_)) return true;
  writeLog(formatLog("PipeServer> Pipe DISCONNECT error= %u", static_cast<unsigned>(GetLastError())));
  return false;
}
