// An FXS line and the phone behind it.
//
// The board rings the phone (cadence 1: 1 s on, 4 s off; 2: 2 s on, 4 s off; 0 stops); a caller-ID
// block given before the ring goes to the phone as FSK 500 ms after the first burst, when the
// line's caller-ID generator mode is non-zero, and the phone's display shows what it decoded.
// The phone going off hook while rung is "answered", else "connected", once the loop has been
// closed for the hook-up time; it dials pulses (60 ms breaks, 40 ms makes, 600 ms between
// digits) and DTMF (100 ms tones, 100 ms pauses), flashes with a 300 ms break, and hangs up.
// The loop detector tells these apart with the FXS block's times. A locked line gives the phone
// no battery: nothing it does is seen, and it cannot be rung.
#pragma once

#include "qboard/fxs_hook_detector.h"
#include "qboard/line_model.h"

namespace qboard {

struct FxsSettings {
  FxsHookTiming hook;
  DialTiming dial;
  uint8_t callerIdMode = 0;
  int8_t rxGain = 0;
  int8_t txGain = 0;
};

class FxsLine final : public LineModel {
 public:
  explicit FxsLine(uint32_t line) : LineModel(line) {}

  void Command(const LineCommand& command) override;
  void Tick() override;
  LineView View() const override;

  CommandResult Answer() override;
  CommandResult HangUp() override;
  CommandResult SendDigits(std::string_view digits, DialMode mode) override;
  CommandResult Flash() override;

 private:
  void Setting(const LineCommand& command);
  void RingCommand(uint8_t cadence);
  void Lock(bool locked);

  void TickBell();
  bool TickPhoneLoop();
  void TickDetector(bool loopClosed, std::optional<uint8_t> key);
  void TickDialler();

  FxsSettings settings_;
  bool locked_ = false;
  bool polarityReversed_ = false;
  uint32_t toneHz_ = 0;
  uint32_t pbxTone_ = 0;
  DigitSender dialler_;  // the board's digits to the phone

  bool ringing_ = false;
  uint8_t cadence_ = 1;
  uint32_t ringTick_ = 0;
  std::vector<uint8_t> callerId_;  // waiting for the next ring
  bool answering_ = false;         // the phone went off hook while rung

  bool phoneOffHook_ = false;
  uint32_t flashTimer_ = 0;
  DigitSender phone_;  // the phone's own dialling
  std::optional<uint8_t> phoneKey_;
  CallerIdDisplay display_;
  std::string heard_;

  FxsHookDetector detector_;
  DtmfDetector dtmf_;
};

}  // namespace qboard
