// The client end of a named pipe: writes whole messages, one write a message.
#pragma once

#include <cstddef>

#include "CPipe.h"

class PipeClient : public CPipe {
 public:
  PipeClient() = default;

  // Waits for the pipe (the server's default time-out), then opens it; false (logged) when the
  // pipe is not there or cannot be opened.
  bool connect(const char* name = kCommandsPipeName);
  // One message; false with the system error set when it was not written whole.
  bool write(const void* bytes, std::size_t size);
  void close() { closePipe(); }
};
