// An FXO (or FXOM) line and the exchange behind it.
//
// The host's off-hook seizes the line after the off-hook time (incoming or outgoing, from the
// FXO block): "connected", then, unless the line is answering a ring, dial tone 300 ms later.
// Digits the board dials (tone or pulse, with the block's timing) reach the exchange as each
// one ends; the first ends the dial tone ("quiet"). Three seconds after the last digit the
// number is complete: the exchange reports busy when the scenario made the line's far end busy,
// else ring-back; the far end answers when the scenario says ("quiet", then "far-end voice"),
// and hanging up gives busy tone. The host's on-hook releases the line after the on-hook time.
//
// Incoming calls ring 1 s on, 4 s off; each burst that lasts the ring filter time is one "ring".
// With a caller-ID detector mode of 3 or more the FSK message comes 500 ms after the first burst
// (none: "no caller ID" when the second burst starts). Modes 1 and 2 ask the exchange for the
// number once the line answered: after the delay, for the request's duration, then the number
// 400 ms later, or another request 300 ms later while retries are left.
#pragma once

#include "qboard/line_model.h"

namespace qboard {

struct FxoSettings {
  uint32_t outOffHookMs = 200;
  uint32_t inOffHookMs = 200;
  uint32_t onHookMs = 300;
  uint32_t ringFilterMs = 200;
  DialTiming dial;
  uint8_t callerIdMode = 0;  // 0 none; 1, 2 the DTMF request; 3 and more FSK
  uint8_t aonDelay = 0;      // 100 ms units
  uint8_t aonDuration = 0;   // 100 ms units, 0 as 1
  uint8_t aonRetries = 0;
  uint8_t polarityMode = 1;
  uint8_t breakMode = 1;
  uint32_t breakTicks = 10;
  int8_t rxGain = 0;
  int8_t txGain = 0;
};

class FxoLine final : public LineModel {
 public:
  FxoLine(uint32_t line, TLineKind kind) : LineModel(line), kind_(kind) {}

  void Command(const LineCommand& command) override;
  void Tick() override;
  LineView View() const override;

  CommandResult Ring(const CallerIdInfo& callerId) override;
  CommandResult Answer() override;
  CommandResult HangUp() override;
  CommandResult SendDigits(std::string_view digits, DialMode mode) override;
  CommandResult SetBusy(bool busy) override;
  CommandResult ReversePolarity() override;
  CommandResult Cut(bool cut) override;

 private:
  enum class Call : uint8_t { Idle, Ringing, Seized, DialTone, Collecting, RingBack, Busy, Connected, Incoming, Cleared };
  static const char* CallName(Call call);

  void Hook(bool offHook);
  void Dial(const LineCommand& command);
  void StartFlash(uint8_t duration);
  void Setting(const LineCommand& command);

  void Recall();
  void TickBreak();
  void TickRinging();
  void AonStep();
  void CallTimerDue();
  void TickDigits();

  void Seize();
  void Connect();
  void Release();
  void EndCall();
  void DigitReached(char digit);
  void NumberComplete();
  void FarEndAnswers();
  void SendAonNumber();

  const TLineKind kind_;
  FxoSettings settings_;

  // The host's side.
  bool hookOff_ = false;  // as commanded
  bool seized_ = false;   // as it took effect
  uint32_t seizeTimer_ = 0;
  uint32_t releaseTimer_ = 0;
  uint32_t flashTimer_ = 0;
  DigitSender dialler_;
  uint32_t toneHz_ = 0;
  uint32_t pbxTone_ = 0;

  // The exchange's side.
  Call call_ = Call::Idle;
  uint32_t callTimer_ = 0;   // dial tone delay, inter-digit time, answer after rings, quiet
  uint32_t ringTick_ = 0;
  bool ringReported_ = false;
  CallerIdInfo callerId_;
  std::vector<uint8_t> callerIdMessage_;
  uint32_t aonTimer_ = 0;
  bool aonAnswerDue_ = false;
  uint32_t aonRequests_ = 0;
  bool busy_ = false;
  bool answerNext_ = false;
  bool polarityReversed_ = false;
  bool cut_ = false;
  uint32_t breakRun_ = 0;
  bool breakReported_ = false;
  std::string collected_;
  std::string dialled_;
  std::string heard_;
  DigitSender caller_;  // the far end pressing keys
  DtmfDetector dtmf_;
};

}  // namespace qboard
