#include "ExecSM.h"

#include "ExecCode.h"

namespace {

constexpr int kPassUnchanged = -1;

struct Move {
  int next;  // kPassUnchanged: the state stays
  int pass;  // 0 drops the event, kPassUnchanged passes its own code
};

constexpr Move kStay = {kPassUnchanged, 0};
constexpr Move kPassOn = {kPassUnchanged, kPassUnchanged};

// Rows by state; columns HookOff, HookOn, Ring, any other code.
constexpr Move kMoves[3][4] = {
    /* idle    */ {{CALL_IN_PROGRESS, EXEC_OUTGOING_STARTED}, kStay, {CALL_RINGING, EXEC_RING}, kStay},
    /* ringing */ {{CALL_IN_PROGRESS, EXEC_INCOMING_ANSWERED}, {CALL_IDLE, EXEC_HOOK_ON}, kStay, kPassOn},
    /* in call */ {kStay, {CALL_IDLE, EXEC_HOOK_ON}, kStay, kPassOn},
};

int column(int type) {
  switch (type) {
    case EXEC_HOOK_OFF: return 0;
    case EXEC_HOOK_ON: return 1;
    case EXEC_RING: return 2;
    default: return 3;
  }
}

}  // namespace

int ExecSM::transition(int type) {
  const Move& move = kMoves[state_][column(type)];
  if (move.next != kPassUnchanged) state_ = move.next;
  return move.pass == kPassUnchanged ? type : move.pass;
}

void ExecSM::onData(int type, const std::uint8_t* data, int len) {
  int code = transition(type);
  if (code != 0 && target_ != nullptr) target_->onData(code, data, len);
}

void ExecSM::onChar(int type, int ch) {
  int code = transition(type);
  if (code != 0 && target_ != nullptr) target_->onChar(code, ch);
}

void ExecSM::onEvent(int type) {
  int code = transition(type);
  if (code != 0 && target_ != nullptr) target_->onEvent(code);
}
