/*
 * Simulates an exchange line together with the exchange and far end behind it. Board commands
 * arrive through Command and mostly change settings or start timers; Tick then moves the call
 * along and puts reports into out_. Scenario methods such as Ring, Answer and Cut play the outside
 * world and return a refusal when the call state does not allow them. The variable call_ ties
 * these together, while hookOff_ holds what the board asked for and seized_ what the line has done
 * after its delay.
 */
#include "qboard/fxo_line.h"

#include <algorithm>

namespace qboard {

namespace {

constexpr uint32_t kDialToneDelayTicks = LineTicks(300);
constexpr uint32_t kInterDigitTicks = LineTicks(3000);
constexpr uint32_t kRingOnTicks = LineTicks(1000);
constexpr uint32_t kRingPeriodTicks = LineTicks(5000);
constexpr uint32_t kCallerIdStartTicks = kRingOnTicks + LineTicks(500);
constexpr uint32_t kQuietTicks = LineTicks(5000);  // no ring for a whole period: the caller gave up
constexpr uint32_t kAonAnswerTicks = LineTicks(400);
constexpr uint32_t kAonRetryTicks = LineTicks(300);
constexpr uint32_t kUnitMs = 100;  // flash, AON and break-threshold parameters

const DialTiming kCallerKeys{};

// Zero counts as one unit, so the shortest time is 100 ms; a parameter of 3 gives 300 ms.
uint32_t UnitTicks(uint8_t units) { return LineTicks(std::max<uint32_t>(units, 1) * kUnitMs); }

}  // namespace

const char* FxoLine::CallName(Call call) {
  switch (call) {
    case Call::Idle: return "idle";
    case Call::Ringing: return "ringing";
    case Call::Seized: return "seized";
    case Call::DialTone: return "dial tone";
    case Call::Collecting: return "dialling";
    case Call::RingBack: return "ring-back";
    case Call::Busy: return "busy";
    case Call::Connected: return "connected";
    case Call::Incoming: return "incoming call";
    case Call::Cleared: return "cleared";
  }
  return "?";
}

// Commands.

void FxoLine::Command(const LineCommand& c) {
  switch (c.opcode) {
    case opcode::kHook: Hook(c.param != 0); break;
    case opcode::kPulseDial:
    case opcode::kToneDial: Dial(c); break;
    case opcode::kFlash: StartFlash(c.param); break;
    case opcode::kTone: toneHz_ = c.param ? c.words[1] : 0; break;
    case opcode::kPbxTone: pbxTone_ = c.param; break;
    default: Setting(c); break;
  }
}

void FxoLine::Setting(const LineCommand& c) {
  FxoSettings& s = settings_;
  switch (c.opcode) {
    // Two values share each word, and the shift binds before the mask. If words[2] is 0x283C01F4,
    // the on-hook time is 500 ms, the pulse break 60 ms and the pulse make 40 ms.
    case opcode::kFxoBlock:
      s.outOffHookMs = c.words[1] & 0xFFFF;
      s.inOffHookMs = c.words[1] >> 16;
      s.onHookMs = c.words[2] & 0xFFFF;
      s.dial.pulseBreakMs = c.words[2] >> 16 & 0xFF;
      s.dial.pulseMakeMs = c.words[2] >> 24;
      break;
    case opcode::kDtmfDial:
      if (c.param == kDtmfTimingParam) {
        s.dial.toneMs = c.words[1] & 0xFFFF;
        s.dial.tonePauseMs = c.words[1] >> 16;
      }
      break;
    case opcode::kRingFilter: s.ringFilterMs = c.words[1]; break;
    // Gains are signed bytes: 0xFD is read as -3.
    case opcode::kRxGain: s.rxGain = int8_t(c.param); break;
    case opcode::kTxGain: s.txGain = int8_t(c.param); break;
    case opcode::kCallerIdMode: s.callerIdMode = c.param; break;
    case opcode::kAonDelay: s.aonDelay = c.param; break;
    case opcode::kAonDuration: s.aonDuration = c.param; break;
    case opcode::kAonRetries: s.aonRetries = c.param; break;
    case opcode::kPolarityMode: s.polarityMode = c.param; break;
    case opcode::kBreakMode: s.breakMode = c.param; break;
    case opcode::kBreakThreshold: s.breakTicks = UnitTicks(c.param); break;
    default: break;  // levels, connect mode, phone parameters: nothing the simulated line changes by
  }
}

// Records the wish and starts a delay; Seize or Release does the work when the timer runs out.
// Repeating the current hook state changes nothing.
void FxoLine::Hook(bool offHook) {
  if (offHook == hookOff_) return;
  hookOff_ = offHook;
  if (offHook) {
    // Going off hook again before the release is due only cancels it. The line was never dropped,
    // so the call continues and nothing is reported.
    if (releaseTimer_) {
      releaseTimer_ = 0;
      return;
    }
    seizeTimer_ = LineTicks(call_ == Call::Ringing ? settings_.inOffHookMs : settings_.outOffHookMs);
    return;
  }
  // Dialling and a flash stop at once, without waiting for the release delay.
  dialler_.Cancel();
  flashTimer_ = 0;
  // The line was not seized yet, so there is nothing to release or report.
  if (seizeTimer_) {
    seizeTimer_ = 0;
    return;
  }
  releaseTimer_ = LineTicks(settings_.onHookMs);
}

// The dialler starts once the line is seized; on hook there is nothing to dial on.
void FxoLine::Dial(const LineCommand& c) {
  if (!hookOff_) return;
  // The codes begin at the third word, so a dial command must have at least two words. Only the
  // low byte of each code is kept.
  const auto codes = c.words.subspan(2);
  std::vector<uint8_t> bytes(codes.size());
  std::transform(codes.begin(), codes.end(), bytes.begin(), [](uint32_t w) { return uint8_t(w); });
  dialler_.Add(c.opcode == opcode::kPulseDial ? DialMode::Pulse : DialMode::Tone, bytes, settings_.dial);
}

void FxoLine::StartFlash(uint8_t duration) {
  // A flash needs a line that is really held: it is ignored before the seizure is complete and
  // while a release is pending.
  if (seized_ && hookOff_ && !releaseTimer_) flashTimer_ = UnitTicks(duration);
}

// Ticks.

// Every timer counts down first, so that one set during this tick runs its whole time.
void FxoLine::Tick() {
  const bool seize = Expired(seizeTimer_), release = Expired(releaseTimer_), flashEnd = Expired(flashTimer_);
  const bool callDue = Expired(callTimer_), aonDue = Expired(aonTimer_);
  if (seize) Seize();
  if (release) Release();
  if (flashEnd && !cut_) Recall();
  TickBreak();
  TickRinging();
  // An AON step that falls due after the far end has cleared or a flash has recalled the exchange
  // is dropped.
  if (aonDue && call_ == Call::Incoming) AonStep();
  if (callDue) CallTimerDue();
  TickDigits();
}

// The exchange takes a flash as a recall: the call is held, dial tone again.
void FxoLine::Recall() {
  call_ = Call::DialTone;
  // Stops an inter-digit timeout left from earlier dialling, which belongs to the number being
  // discarded.
  callTimer_ = 0;
  collected_.clear();
  out_.State(line_state::kDialTone);
}

// Mode 0 turns detection off, mode 2 also watches an idle line, and the other modes watch only a
// seized one. breakReported_ is reset only by Cut, so each cut gives at most one report.
void FxoLine::TickBreak() {
  const bool dead = cut_ && (seized_ || settings_.breakMode == 2) && settings_.breakMode != 0;
  breakRun_ = dead ? breakRun_ + 1 : 0;
  if (dead && !breakReported_ && breakRun_ >= settings_.breakTicks) {
    breakReported_ = true;
    out_.State(line_state::kLineBreak);
  }
}

void FxoLine::TickRinging() {
  if (call_ != Call::Ringing) return;
  const uint32_t tick = ringTick_++;
  const uint32_t phase = tick % kRingPeriodTicks;
  // Reports once per ring period, at the moment the bell has sounded for the filter time. A filter
  // of 200 ms reports 200 ms into each ring; one longer than the 1000 ms ring never reports.
  if (phase + 1 == LineTicks(settings_.ringFilterMs) && phase < kRingOnTicks) {
    ringReported_ = true;
    out_.State(line_state::kRing);
  }
  // Modes 3 and up deliver caller ID between rings. Modes 1 and 2 fetch it by AON after the board
  // answers.
  if (settings_.callerIdMode < 3) return;
  const uint32_t end = kCallerIdStartTicks + LineTicks(CallerIdTransferMs(callerIdMessage_.size()));
  // Compares the total tick, not the phase, so the message is delivered once per call. A transfer
  // of 800 ms ends at 1000 + 500 + 800 = 2300 ms. Without a message, the end of the first period
  // reports that there is none.
  if (!callerIdMessage_.empty() && tick + 1 == end) {
    std::vector<uint32_t> data = PackBytes(callerIdMessage_);
    out_.Add(receipt::kCallerId, caller_id_code::kFskMessage, data);
  }
  if (callerIdMessage_.empty() && tick + 1 == kRingPeriodTicks) out_.Add(receipt::kCallerId, caller_id_code::kNone, {});
}

// Runs alternately at the end of a request and at the moment its answer is due, with aonAnswerDue_
// telling the two apart.
void FxoLine::AonStep() {
  if (!aonAnswerDue_) {
    // The request tone went out; the exchange answers after it.
    ++aonRequests_;
    aonAnswerDue_ = true;
    aonTimer_ = UnitTicks(settings_.aonDuration) + kAonAnswerTicks;
    return;
  }
  aonAnswerDue_ = false;
  if (!callerId_.number.empty()) {
    // The first request made counts in aonRequests_ as well, so 2 retries mean up to 3 requests
    // before giving up. A known number is delivered after the first.
    SendAonNumber();
  } else if (aonRequests_ <= settings_.aonRetries) {
    aonTimer_ = kAonRetryTicks;
  } else {
    out_.Add(receipt::kCallerId, caller_id_code::kNone, {});
  }
}

void FxoLine::SendAonNumber() {
  const std::string& number = callerId_.number;
  // The digit count goes in front, so the receiver knows how many of the packed bytes belong to
  // the number.
  std::vector<uint32_t> data{uint32_t(number.size())};
  const auto digits = PackBytes(std::span(reinterpret_cast<const uint8_t*>(number.data()), number.size()));
  data.insert(data.end(), digits.begin(), digits.end());
  const uint8_t code = settings_.callerIdMode == 1 ? caller_id_code::kAonNumberMode1 : caller_id_code::kAonNumberMode2;
  out_.Add(receipt::kCallerId, code, data);
}

// One timer serves several waits, and call_ tells which one has ended: the dial tone delay, the
// pause after the last digit, the far end's answer, or the silence after a caller gave up.
void FxoLine::CallTimerDue() {
  switch (call_) {
    case Call::Seized:
      call_ = Call::DialTone;
      out_.State(line_state::kDialTone);
      break;
    case Call::Collecting: NumberComplete(); break;
    case Call::RingBack: FarEndAnswers(); break;
    case Call::Idle: out_.State(line_state::kQuiet); break;
    default: break;
  }
}

void FxoLine::TickDigits() {
  // The dialler stands still during a flash or a pending release and then carries on where it was.
  if (seized_ && !flashTimer_ && !releaseTimer_) {
    const DialSignal s = dialler_.Tick();
    if (s.digitSent) DigitReached(*s.digitSent);
    if (s.done) out_.State(line_state::kDialDone);
  }
  const std::optional<uint8_t> heard = seized_ && !cut_ ? caller_.Tick().key : std::nullopt;
  // The detector is ticked even without a key, so it also sees the gaps between keys.
  if (const auto key = dtmf_.Tick(heard)) out_.Add(receipt::kDtmfKey, *key, {});
}

// The exchange.

void FxoLine::Seize() {
  seized_ = true;
  // On a cut line the board holds a dead loop: seized_ is set but no connection is reported. Cut
  // calls Connect once the line is whole.
  if (!cut_) Connect();
}

void FxoLine::Connect() {
  out_.State(line_state::kConnected);
  heard_.clear();
  // Seizing a ringing line answers it; in any other state the board starts an outgoing call and
  // waits for dial tone.
  if (call_ == Call::Ringing) {
    call_ = Call::Incoming;
    if (settings_.callerIdMode == 1 || settings_.callerIdMode == 2) {
      aonRequests_ = 0;
      aonAnswerDue_ = false;
      aonTimer_ = LineTicks(settings_.aonDelay * kUnitMs);
    }
    return;
  }
  if (settings_.callerIdMode == 1 || settings_.callerIdMode == 2) out_.Add(receipt::kCallerId, caller_id_code::kOutgoing, {});
  call_ = Call::Seized;
  // Also replaces a quiet report still pending from a caller who gave up.
  callTimer_ = kDialToneDelayTicks;
}

void FxoLine::Release() {
  seized_ = false;
  out_.State(line_state::kReleased);
  EndCall();
}

void FxoLine::EndCall() {
  call_ = Call::Idle;
  callTimer_ = 0;
  aonTimer_ = 0;
  collected_.clear();
  caller_.Cancel();
  dtmf_.Reset();
}

// The first digit silences the dial tone. A digit before the tone starts collecting too, and the
// new timeout replaces the pending tone. Each digit restarts the 3 s wait; during a call digits go
// to the far end, and in other states they are lost.
void FxoLine::DigitReached(char digit) {
  switch (call_) {
    case Call::DialTone:
      out_.State(line_state::kQuiet);
      [[fallthrough]];
    case Call::Seized:
      call_ = Call::Collecting;
      collected_.clear();
      [[fallthrough]];
    case Call::Collecting:
      collected_ += digit;
      callTimer_ = kInterDigitTicks;
      break;
    case Call::Connected:
    case Call::Incoming: heard_ += digit; break;
    default: break;
  }
}

void FxoLine::NumberComplete() {
  dialled_ = collected_;
  collected_.clear();
  if (busy_) {
    call_ = Call::Busy;
    out_.State(line_state::kBusy);
    return;
  }
  call_ = Call::RingBack;
  out_.State(line_state::kRingBack);
  // The prepared answer is used once and comes after 1 s of ring-back. Without it, ring-back lasts
  // until a scenario call or the board ends it.
  if (answerNext_) {
    answerNext_ = false;
    callTimer_ = kRingOnTicks;
  }
}

void FxoLine::FarEndAnswers() {
  call_ = Call::Connected;
  callTimer_ = 0;
  out_.State(line_state::kQuiet);
  out_.State(line_state::kFarEndVoice);
}

// Scenario.

CommandResult FxoLine::Ring(const CallerIdInfo& callerId) {
  if (cut_) return Refuse("the line is cut");
  // Both flags are needed: hookOff_ covers the delay before seizure, and seized_ the delay before
  // release.
  if (hookOff_ || seized_) return Refuse("the line is off hook: the exchange finds it busy");
  if (call_ == Call::Ringing) return Refuse("the line is already ringing");
  std::vector<uint8_t> message = BuildCallerIdMessage(callerId);
  const bool fits = callerId.number.size() <= kMaxCallerIdBody && callerId.name.size() <= kMaxCallerIdBody;
  // An empty message is acceptable only if the format asks for none. The checks come before any
  // change, so a refused ring keeps the earlier caller ID.
  if (!fits || (callerId.format != CallerIdFormat::None && message.empty())) {
    return Refuse("the caller ID does not fit a message");
  }
  callerId_ = callerId;
  callerIdMessage_ = std::move(message);
  call_ = Call::Ringing;
  callTimer_ = 0;
  ringTick_ = 0;
  ringReported_ = false;
  return Done("ringing");
}

CommandResult FxoLine::Answer() {
  switch (call_) {
    case Call::RingBack:
      FarEndAnswers();
      return Done("the far end answers");
    case Call::Ringing: return Refuse("the line rings: the board answers it");
    case Call::Connected:
    case Call::Incoming: return Refuse("the line is in a call");
    default:
      answerNext_ = true;
      return Done("the far end will answer the next call after one ring");
  }
}

CommandResult FxoLine::HangUp() {
  switch (call_) {
    case Call::Ringing:
      EndCall();
      // Must follow EndCall, which clears the timer. If the board never heard a ring, there is no
      // silence to report.
      if (ringReported_) callTimer_ = kQuietTicks;
      return Done("the caller gives up");
    case Call::RingBack:
    case Call::Connected:
    case Call::Incoming:
      // The board still holds the line and hears busy; only going on hook brings the call back to
      // idle.
      call_ = Call::Cleared;
      callTimer_ = 0;
      aonTimer_ = 0;
      caller_.Cancel();
      out_.State(line_state::kBusy);
      return Done("the far end hangs up");
    default: return Refuse("no far end to hang up");
  }
}

CommandResult FxoLine::SendDigits(std::string_view digits, DialMode mode) {
  if (mode == DialMode::Pulse) return Refuse("the far end of an FXO line sends tones only");
  if (call_ != Call::Connected && call_ != Call::Incoming) return Refuse("no call on the line");
  CommandResult error;
  const auto codes = FarEndCodes(digits, mode, &error);
  if (!codes) return error;
  caller_.Add(DialMode::Tone, *codes, kCallerKeys, CodeFifteen::KeyD);
  return Done("the far end sends " + std::string(digits));
}

CommandResult FxoLine::SetBusy(bool busy) {
  busy_ = busy;
  // Takes effect at once only during ring-back; otherwise it decides the next completed number.
  // Clearing it does not revive a call that is already busy.
  if (busy && call_ == Call::RingBack) {
    call_ = Call::Busy;
    callTimer_ = 0;
    out_.State(line_state::kBusy);
  }
  return Done(busy ? "the far end is busy" : "the far end is free");
}

CommandResult FxoLine::ReversePolarity() {
  polarityReversed_ = !polarityReversed_;
  if (settings_.polarityMode != 0) out_.Add(receipt::kPolarity, polarityReversed_ ? 1 : 0, {});
  // In mode 2 a reversal during ring-back is the exchange's answer signal.
  if (settings_.polarityMode == 2 && call_ == Call::RingBack) FarEndAnswers();
  return Done(polarityReversed_ ? "polarity reversed" : "polarity normal");
}

CommandResult FxoLine::Cut(bool cut) {
  if (cut == cut_) return Done(cut ? "the line is already cut" : "the line is whole");
  cut_ = cut;
  breakRun_ = 0;
  breakReported_ = false;
  if (cut) {
    // The call is lost but seized_ stays, so restoring the line under a held loop starts a fresh
    // outgoing call with its own dial tone.
    EndCall();
  } else if (seized_) {
    Connect();
  }
  return Done(cut ? "the line is cut" : "the line is whole again");
}

LineView FxoLine::View() const {
  LineView v;
  v.kind = kind_;
  v.state = CallName(call_);
  // This is the line's real state, which lags behind the hook command by the configured delay.
  v.offHook = seized_;
  v.ringing = call_ == Call::Ringing && ringTick_ % kRingPeriodTicks < kRingOnTicks;
  v.polarityReversed = polarityReversed_;
  v.cut = cut_;
  v.dialled = dialled_;
  v.heard = heard_;
  v.toneHz = toneHz_;
  v.pbxTone = pbxTone_;
  v.callerIdMode = settings_.callerIdMode;
  v.rxGain = settings_.rxGain;
  v.txGain = settings_.txGain;
  return v;
}

}  // namespace qboard
