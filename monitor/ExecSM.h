// The call state machine of one channel: idle, ringing, in call. It drops events that make no
// sense in the state, turns the first hook-off into incoming-answered or outgoing-started, and
// passes the rest to its target.
#pragma once

#include "IExec.h"

class ExecSM final : public ISM {
 public:
  ExecSM() = default;

  void onData(int type, const std::uint8_t* data, int len) override;
  void onChar(int type, int ch) override;
  void onEvent(int type) override;
  int getState() const override { return state_; }
  void setTarget(IExec* target) override { target_ = target; }

  // Moves the state for one event; returns the code to pass on, 0 to drop it.
  int transition(int type);

 private:
  IExec* target_ = nullptr;
  int state_ = CALL_IDLE;
};
