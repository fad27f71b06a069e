/*
 * Simulates a phone line as the board drives it, with the phone at its far end. Commands ring the
 * bell, lock the line or dial towards the phone, while scenario methods lift, flash and key the
 * phone. Each Tick works out the phone's loop and passes it to the hook detector, so the board
 * learns of phone actions only through the reports in out_ and after the detector's delays.
 */
#include "qboard/fxs_line.h"

namespace qboard {

namespace {

constexpr uint32_t kRingOffTicks = LineTicks(4000);
constexpr uint32_t kCallerIdGapTicks = LineTicks(500);
constexpr uint32_t kPhoneFlashTicks = LineTicks(300);
const DialTiming kPhoneTiming{};

uint32_t RingOnTicks(uint8_t cadence) { return LineTicks(cadence == 2 ? 2000 : 1000); }

}  // namespace

void FxsLine::Command(const LineCommand& c) {
  switch (c.opcode) {
    case opcode::kRing: RingCommand(c.param); break;
    case opcode::kCallerIdBlock:
      // Caller ID sent while its mode is 0 is ignored. The parameter gives the byte count.
      if (settings_.callerIdMode != 0) callerId_ = UnpackBytes(c.words.subspan(1), c.param);
      break;
    case opcode::kLock: Lock(c.param != 0); break;
    case opcode::kToneDial: {
      std::vector<uint8_t> codes;
      for (uint32_t w : c.words.subspan(2)) codes.push_back(uint8_t(w));
      dialler_.Add(DialMode::Tone, codes, settings_.dial);
      break;
    }
    case opcode::kTone: toneHz_ = c.param ? c.words[1] : 0; break;
    case opcode::kPbxTone: pbxTone_ = c.param; break;
    case opcode::kFxsPolarity: polarityReversed_ = c.param != 0; break;
    default: Setting(c); break;
  }
}

void FxsLine::Setting(const LineCommand& c) {
  FxsSettings& s = settings_;
  switch (c.opcode) {
    case opcode::kFxsBlock:
      s.hook.hookUpMs = c.words[1] & 0xFFFF;
      s.hook.hookDownMs = c.words[1] >> 16;
      s.hook.flashMs = c.words[2] & 0xFFFF;
      s.hook.pulseMs = c.words[2] >> 16 & 0xFF;
      s.hook.pulsePauseMs = c.words[2] >> 24;
      break;
    case opcode::kDtmfDial:
      if (c.param == kDtmfTimingParam) {
        s.dial.toneMs = c.words[1] & 0xFFFF;
        s.dial.tonePauseMs = c.words[1] >> 16;
      }
      break;
    case opcode::kRxGain: s.rxGain = int8_t(c.param); break;
    case opcode::kTxGain: s.txGain = int8_t(c.param); break;
    case opcode::kCallerIdMode: s.callerIdMode = c.param; break;
    default: break;  // voltages, levels, pulse dialling mode: nothing the simulated phone changes by
  }
}

void FxsLine::RingCommand(uint8_t cadence) {
  if (cadence == 0) {
    ringing_ = false;
    callerId_.clear();
    return;
  }
  // A locked line or a lifted phone cannot ring, so the command is ignored.
  if (locked_ || phoneOffHook_) return;
  ringing_ = true;
  cadence_ = cadence;
  ringTick_ = 0;
}

void FxsLine::Lock(bool locked) {
  locked_ = locked;
  if (!locked) return;
  ringing_ = false;
  answering_ = false;
  // The detector forgets the phone without reporting a release. If the phone is still lifted after
  // unlocking, it is detected as going off hook anew.
  detector_.Reset();
  dtmf_.Reset();
}

// The loop must come before the detector, because it also sets the key and the answering_ flag
// used there. The loop is ticked even when locked, so the phone's keys and flash run on unseen.
void FxsLine::Tick() {
  TickBell();
  const bool loopClosed = TickPhoneLoop();
  if (!locked_) TickDetector(loopClosed, phoneKey_);
  TickDialler();
}

void FxsLine::TickBell() {
  if (!ringing_) return;
  const uint32_t tick = ringTick_++;
  const uint32_t on = RingOnTicks(cadence_);
  if (callerId_.empty()) return;
  // Caller ID reaches the display after the first ring, a 500 ms gap and the transfer: with
  // cadence 2 and an 800 ms transfer, at 3300 ms. Clearing it then keeps later rings from decoding
  // it again.
  if (tick + 1 == on + kCallerIdGapTicks + LineTicks(CallerIdTransferMs(callerId_.size()))) {
    display_ = DecodeCallerIdMessage(callerId_);
    callerId_.clear();
  }
}

// The phone's loop this tick; a phone lifted while its bell rings trips the ringing.
bool FxsLine::TickPhoneLoop() {
  const DialSignal s = phone_.Tick();
  phoneKey_ = s.key;
  bool closed = phoneOffHook_ && !s.loopOpen;
  if (flashTimer_) {
    closed = false;
    --flashTimer_;
  }
  // Ringing stops at once, but the detector confirms off hook only later, so answering_ remembers
  // that this lift was an answer. Caller ID not yet delivered is lost.
  if (ringing_ && closed) {
    ringing_ = false;
    callerId_.clear();
    answering_ = true;
  }
  return closed;
}

void FxsLine::TickDetector(bool loopClosed, std::optional<uint8_t> key) {
  const FxsHookDetector::Result r = detector_.Tick(loopClosed, settings_.hook);
  switch (r.event) {
    case FxsHookDetector::Event::OffHook:
      out_.State(answering_ ? line_state::kAnswered : line_state::kConnected);
      answering_ = false;
      break;
    case FxsHookDetector::Event::OnHook: out_.State(line_state::kReleased); break;
    case FxsHookDetector::Event::Flash: out_.State(line_state::kFlash); break;
    // The count is capped at 255, since a plain cast would turn 256 pulses into 0.
    case FxsHookDetector::Event::Digit: out_.Add(receipt::kPulseDigit, uint8_t(std::min<uint32_t>(r.pulses, 255)), {}); break;
    case FxsHookDetector::Event::None: break;
  }
  // Keys count only once the detector has confirmed off hook, not as soon as the phone is lifted.
  if (const auto detected = dtmf_.Tick(detector_.OffHook() ? key : std::nullopt)) {
    out_.Add(receipt::kDtmfKey, *detected, {});
  }
}

void FxsLine::TickDialler() {
  const DialSignal s = dialler_.Tick();
  // The board can dial towards a phone on hook: nobody hears the digits, but completion is still
  // reported.
  if (s.digitSent && phoneOffHook_) heard_ += *s.digitSent;
  if (s.done) out_.State(line_state::kDialDone);
}

CommandResult FxsLine::Answer() {
  if (phoneOffHook_) return Refuse("the phone is already off hook");
  // Only lifts the phone; the following ticks stop the bell and report the change. Caller ID stays
  // on the display until this point.
  phoneOffHook_ = true;
  display_ = {};
  heard_.clear();
  return Done(ringing_ ? "the phone answers" : "the phone goes off hook");
}

CommandResult FxsLine::HangUp() {
  if (!phoneOffHook_) return Refuse("the phone is on hook");
  phoneOffHook_ = false;
  // Drops keys still waiting to be sent and any flash, so neither carries over to the next call.
  phone_.Cancel();
  flashTimer_ = 0;
  return Done("the phone hangs up");
}

CommandResult FxsLine::SendDigits(std::string_view digits, DialMode mode) {
  if (!phoneOffHook_) return Refuse("the phone is on hook");
  CommandResult error;
  const auto codes = FarEndCodes(digits, mode, &error);
  if (!codes) return error;
  phone_.Add(mode, *codes, kPhoneTiming, CodeFifteen::KeyD);
  return Done("the phone dials " + std::string(digits));
}

CommandResult FxsLine::Flash() {
  if (!phoneOffHook_) return Refuse("the phone is on hook");
  // Opens the loop for 300 ms. The board sees a flash only if its pulse limit lies below that and
  // its flash limit is not shorter.
  flashTimer_ = kPhoneFlashTicks;
  return Done("the phone flashes");
}

LineView FxsLine::View() const {
  LineView v;
  v.kind = LINE_KIND_FXS;
  // A lock hides ringing, and ringing hides the hook state.
  v.state = locked_ ? "locked" : ringing_ ? "ringing" : phoneOffHook_ ? "off hook" : "on hook";
  v.offHook = phoneOffHook_;
  // True only while the bell sounds: 2 s in every 6 for cadence 2, otherwise 1 s in every 5.
  v.ringing = ringing_ && ringTick_ % (RingOnTicks(cadence_) + kRingOffTicks) < RingOnTicks(cadence_);
  v.polarityReversed = polarityReversed_;
  v.locked = locked_;
  v.heard = heard_;
  v.toneHz = toneHz_;
  v.pbxTone = pbxTone_;
  v.display = display_;
  v.callerIdMode = settings_.callerIdMode;
  v.rxGain = settings_.rxGain;
  v.txGain = settings_.txGain;
  return v;
}

}  // namespace qboard
