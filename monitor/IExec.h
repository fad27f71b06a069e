// The event sinks of a channel: a decoder reports ExecCode events to its channel's state
// machine (an ISM), which passes what makes sense in the call's state on to its target chain.
#pragma once

#include <cstdint>

class IExec {
 public:
  virtual void onData(int type, const std::uint8_t* data, int len) = 0;
  virtual void onChar(int type, int ch) = 0;
  virtual void onEvent(int type) = 0;
  virtual ~IExec() = default;
};

// Call states a decoder reads back before most events.
enum CallState : int {
  CALL_IDLE = 0,
  CALL_RINGING = 1,
  CALL_IN_PROGRESS = 2,
};

class ISM : public IExec {
 public:
  virtual int getState() const = 0;
  virtual void setTarget(IExec* target) = 0;
};
