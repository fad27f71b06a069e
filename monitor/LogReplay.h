// Replay of a stored "Driver" log: each record line goes back through the adapter as the stream
// record it was, with the line's time stamp as the replaying thread's clock; command lines are
// passed over (the decoders make the commands again). The thread's clock is as before afterwards.
#pragma once

#include <cstddef>
#include <string>

#include "CPipes/CPipe.h"

class DriverQuillSEmulation;

struct ReplayReport {
  bool opened = false;
  std::size_t records = 0;   // replayed
  std::size_t commands = 0;  // command lines passed over
  std::size_t skipped = 0;   // lines refused (malformed, overlong)
};

// In pipe mode the emulation is connected to pipeName first. At the end its boards are released
// and its pipe closed.
ReplayReport replayDriverLog(const std::string& path, DriverQuillSEmulation& emulation,
                             const char* pipeName = kCommandsPipeName);
