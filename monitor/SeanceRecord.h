// One call on one monitored channel.
#pragma once

#include <string>

enum SeanceKind : int {
  SEANCE_RESET = 1,     // after an end of call, before the next hook-off
  SEANCE_INCOMING = 2,  // hook-off while ringing
  SEANCE_OUTGOING = 3,  // hook-off while idle
};

struct SeanceRecord {
  int kind = SEANCE_RESET;
  std::string ringTime;
  std::string hookOffTime;
  std::string hookOnTime;
  std::string outputNumber;  // dialled or called out
  std::string inputNumber;   // the caller's number or text

  // True when nothing has been stamped or collected since the last reset.
  bool empty() const {
    return ringTime.empty() && hookOffTime.empty() && hookOnTime.empty() && outputNumber.empty() &&
           inputNumber.empty();
  }
};
