/*
 * Runs a reader thread that in turn waits for a pipe client and serves it until it leaves. Each
 * connect or read that gets under way is followed by a wait that also watches the stop event, and
 * a stop cancels the operation before the thread ends. A message passes from readMessage through
 * the check in forward into the device's command buffer. The thread uses device_ and server_
 * without a lock, so both are set before it starts.
 */
#include "CommandsPipe.h"

#include "DriverQS.h"
#include "LogerISDNM.h"

void CommandsPipe::Initialisation(DriverQS* device, const char* name) {
  try {
    device_ = device;
    server_ = std::make_unique<PipeServer>(name);
    if (DWORD error = reader_.start(&CommandsPipe::readerRoutine, this); error != 0)
      writeLog(formatLog("ERROR>'CommandsPipe::Initialisation'. Error create 'Reader thread'! Error= %u",
                         static_cast<unsigned>(error)));
  } catch (...) {
    writeLog(formatLog("ERROR>'CommandsPipe::Initialisation'. Unknown error"));
  }
}

void CommandsPipe::Destructor() {
  try {
    // The thread waits and reads through server_, so it has to be stopped before the pipe is
    // destroyed.
    reader_.stop();
    server_.reset();
  } catch (...) {
    writeLog(formatLog("<Pipe>: detect unknown error when disconnect pipe"));
    writeLog("ERROR>'CommandsPipe::Destructor'. Unknown error disconnect server pipe");
  }
}

DWORD WINAPI CommandsPipe::readerRoutine(void* self) {
  auto* pipe = static_cast<CommandsPipe*>(self);
  // An exception leaving a thread routine would end the process; caught here, it still lets
  // signalFinished run.
  try {
    pipe->serve();
  } catch (...) {
    writeLog(formatLog("ERROR>'CommandsPipe' reader thread ended by an unknown error"));
  }
  pipe->reader_.signalFinished();
  return 0;
}

void CommandsPipe::serve() {
  if (!server_->isOpen()) {  // no pipe: nothing to serve until the stop
    reader_.wait(INFINITE);
    return;
  }
  // In the waits below the stop event answers as WAIT_OBJECT_0 and this pipe event as
  // WAIT_OBJECT_0 + 1.
  reader_.setWaitList({server_->event()});
  for (;;) {
    if (!waitForClient()) return;
    bool goOn = serveClient();
    // A pipe instance must be disconnected from its old client before it can wait for the next
    // one.
    server_->disconnect();
    if (!goOn) return;
  }
}

bool CommandsPipe::waitForClient() {
  for (;;) {
    if (server_->beginConnect() == 0) {
      DWORD which = reader_.wait(INFINITE);
      if (which == WAIT_OBJECT_0) {
        server_->cancel();
        return false;
      }
      DWORD error = server_->finishConnect();
      if (error == 0) return true;
      writeLog(formatLog("PipeServer> Pipe CONNECT error= %u", static_cast<unsigned>(error)));
      server_->disconnect();
    }
    if (stopWithin(kRetryPauseMs)) return false;
  }
}

bool CommandsPipe::serveClient() {
  for (;;) {
    DWORD bytes = 0;
    DWORD error = 0;
    switch (readMessage(bytes, error)) {
      case Read::Stopped:
        return false;
      case Read::Failed:
        writeLog(formatLog("Pipe read error, Size= %d. Error= %u", static_cast<int>(kMaxPipeMessageBytes),
                           static_cast<unsigned>(error)));
        // A client gone is the common case; any other error also ends this connection, so
        // that a pipe in trouble is served afresh rather than read in a loop.
        if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED && stopWithin(kRetryPauseMs))
          return false;
        return true;
      case Read::TooLong:
        writeLog(formatLog("CommandsPipe> Message of %u bytes refused: longer than %u bytes",
                           static_cast<unsigned>(bytes), static_cast<unsigned>(kMaxPipeMessageBytes)));
        break;
      case Read::Message:
        forward(bytes);
        break;
    }
  }
}

CommandsPipe::Read CommandsPipe::readMessage(DWORD& bytes, DWORD& error) {
  Read result = readOnce(buffer_, sizeof buffer_, bytes, error);
  // ERROR_MORE_DATA arrives as Failed, yet it is the one failure that leaves the connection
  // usable.
  if (result != Read::Failed || error != ERROR_MORE_DATA) return result;
  // The message goes on past the buffer: take the rest of it, so that the next read starts
  // at the next message, and refuse it whole.
  DWORD total = bytes;
  for (;;) {
    DWORD more = 0;
    result = readOnce(drain_, sizeof drain_, more, error);
    total += more;
    // With a buffer of N bytes, a message of 2N + 10 is read as N, N and 10, and reported as 2N +
    // 10.
    if (result == Read::Message) {
      bytes = total;
      return Read::TooLong;
    }
    if (result != Read::Failed || error != ERROR_MORE_DATA) return result;
  }
}

CommandsPipe::Read CommandsPipe::readOnce(void* buffer, DWORD size, DWORD& bytes, DWORD& error) {
  bytes = 0;
  error = server_->beginRead(buffer, size);
  if (error != 0) return Read::Failed;
  DWORD which = reader_.wait(INFINITE);
  if (which == WAIT_OBJECT_0) {
    // The running read still writes into buffer, so it must have ended before the caller goes on.
    server_->cancel();
    return Read::Stopped;
  }
  if (which != WAIT_OBJECT_0 + 1) {
    server_->cancel();
    error = GetLastError();
    return Read::Failed;
  }
  error = server_->finishRead(bytes);
  return error == 0 ? Read::Message : Read::Failed;
}

void CommandsPipe::forward(DWORD bytes) {
  if (bytes == 0) return;
  PipeMessageCheck check = checkPipeMessage(buffer_, bytes);
  if (!check.ok) {
    writeLog(formatLog("CommandsPipe> Message of %u bytes refused: %s", static_cast<unsigned>(bytes),
                       check.problem.c_str()));
    return;
  }
  // appendRaw takes the command lock again, so the lock has to be one its owner can enter twice.
  Hold hold(device_->commandLock());
  // appendRaw answers in words, hence bytes / 2; a refused message returns 0 and triggers no send.
  if (device_->appendRaw(buffer_, static_cast<int>(bytes)) == static_cast<int>(bytes / 2)) device_->sendCommands();
}

bool CommandsPipe::stopWithin(DWORD timeoutMs) {
  return WaitForSingleObject(reader_.stopEvent(), timeoutMs) == WAIT_OBJECT_0;
}
