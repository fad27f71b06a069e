/*
 * Turns dial codes into a queue of timed line segments and plays it back tick by tick.
 * DigitSender::Add appends segments behind those still waiting, and Tick takes its signal from the
 * front one until its ticks run out. DtmfDetector works the other way, turning a key heard over
 * successive ticks into one detected digit.
 */
#include "qboard/digit_sender.h"

#include "qboard/line_receipts.h"

namespace qboard {

namespace {
constexpr uint8_t kMaxPulses = 10;
}

char DialCodeChar(DialMode mode, uint8_t code) {
  if (code == kDialWaitCode) return 0;
  if (mode == DialMode::Tone) return code < kDtmfKeys.size() ? kDtmfKeys[code] : 0;
  if (code == kMaxPulses) return '0';
  return code >= 1 && code < kMaxPulses ? char('0' + code) : 0;
}

std::optional<uint8_t> DialCodeOf(DialMode mode, char c) {
  if (c == 'W' || c == 'w') return kDialWaitCode;
  if (mode == DialMode::Pulse) {
    if (c == '0') return kMaxPulses;
    if (c >= '1' && c <= '9') return uint8_t(c - '0');
    return std::nullopt;
  }
  const size_t at = kDtmfKeys.find(c);
  // Code 15 is the pause, so the D key cannot be sent.
  if (at == std::string_view::npos || at == kDialWaitCode) return std::nullopt;
  return uint8_t(at);
}

// Each pulse is a loop break followed by a make, the last make being stretched to the inter-digit
// pause. Three pulses give six segments, and '3' is reported as the third break ends.
void DigitSender::AddPulses(uint8_t pulses, const DialTiming& t) {
  const char digit = DialCodeChar(DialMode::Pulse, pulses);
  for (uint8_t i = 1; i <= pulses; ++i) {
    const bool last = i == pulses;
    segments_.push_back({LineTicks(t.pulseBreakMs), true, std::nullopt, last ? digit : char(0)});
    segments_.push_back({LineTicks(last ? t.interDigitMs : t.pulseMakeMs), false, std::nullopt, 0});
  }
}

void DigitSender::AddTone(uint8_t key, const DialTiming& t) {
  segments_.push_back({LineTicks(t.toneMs), false, key, kDtmfKeys[key]});
  segments_.push_back({LineTicks(t.tonePauseMs), false, std::nullopt, 0});
}

// Codes the mode cannot send are skipped. Code 15 is a pause only under CodeFifteen::Pause;
// otherwise tone mode treats it as a key if kDtmfKeys reaches that far.
void DigitSender::Add(DialMode mode, std::span<const uint8_t> codes, const DialTiming& timing,
                      CodeFifteen fifteen) {
  const size_t before = segments_.size();
  for (uint8_t code : codes) {
    if (code == kDialWaitCode && fifteen == CodeFifteen::Pause) {
      segments_.push_back({LineTicks(timing.waitMs), false, std::nullopt, 0});
    } else if (mode == DialMode::Tone && code < kDtmfKeys.size()) {
      AddTone(code, timing);
    } else if (mode == DialMode::Pulse && code >= 1 && code <= kMaxPulses) {
      AddPulses(code, timing);
    }
  }
  // A string with nothing to send still finishes, one tick later.
  if (segments_.size() == before) segments_.push_back({1, false, std::nullopt, 0});
}

DialSignal DigitSender::Tick() {
  DialSignal s;
  if (segments_.empty()) return s;
  Segment& seg = segments_.front();
  s.loopOpen = seg.loopOpen;
  s.key = seg.key;
  // The signal is copied before the count drops, so a segment's last tick still carries it; done
  // is set on the tick that empties the queue.
  if (--seg.ticks == 0) {
    if (seg.digit) s.digitSent = seg.digit;
    segments_.pop_front();
    s.done = segments_.empty();
  }
  return s;
}

std::optional<uint8_t> DtmfDetector::Tick(std::optional<uint8_t> heard) {
  if (heard != current_) {
    current_ = heard;
    run_ = 0;
  }
  if (!current_) return std::nullopt;
  // Equality makes a held key report once, when its run reaches kDetectTicks; the same key counts
  // again only after a change or silence resets the run.
  return ++run_ == kDetectTicks ? current_ : std::nullopt;
}

}  // namespace qboard
