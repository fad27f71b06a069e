// Digits on an analogue line, tick by tick: a sender turns a dial string into loop breaks
// (pulse) or DTMF tones (tone) with pauses, and a detector finds the keys in what it hears.
// The board's dialler and the simulated far ends (a phone dialling, a caller pressing keys)
// use the same sender.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace qboard {

enum class DialMode : uint8_t { Tone, Pulse };

struct DialTiming {
  uint32_t pulseBreakMs = 60;
  uint32_t pulseMakeMs = 40;
  uint32_t interDigitMs = 600;  // pulse dialling: the pause after a digit
  uint32_t toneMs = 100;
  uint32_t tonePauseMs = 100;
  uint32_t waitMs = 1000;  // the pause code
};

// What the sender puts on the line during one tick.
struct DialSignal {
  bool loopOpen = false;             // a pulse break
  std::optional<uint8_t> key;        // a DTMF tone: its code, index in "123A456B789C*0#D"
  std::optional<char> digitSent;     // a digit finished at this tick
  bool done = false;                 // the last digit (or pause) finished at this tick
};

// Code 15 in a dial string: the board's dial commands make it the pause (so the board cannot
// dial the D key); a far end pressing keys sends it as the D key.
enum class CodeFifteen : uint8_t { Pause, KeyD };

// Codes as the dial commands carry them: tone 0..14 the keys, pulse 1..10 the pulses of
// '1'..'0', 15 as CodeFifteen says; other codes are skipped.
class DigitSender {
 public:
  // Appends a dial string to what is still to be sent.
  void Add(DialMode mode, std::span<const uint8_t> codes, const DialTiming& timing,
           CodeFifteen fifteen = CodeFifteen::Pause);
  void Cancel() { segments_.clear(); }
  bool Busy() const { return !segments_.empty(); }
  DialSignal Tick();

 private:
  struct Segment {
    uint32_t ticks;
    bool loopOpen;
    std::optional<uint8_t> key;
    char digit;  // sent at the segment's end; 0 for none
  };
  void AddPulses(uint8_t pulses, const DialTiming& timing);
  void AddTone(uint8_t key, const DialTiming& timing);

  std::deque<Segment> segments_;
};

// The character a dial code stands for; 0 for the pause and for codes that send nothing.
char DialCodeChar(DialMode mode, uint8_t code);
// The dial code of a character; nullopt when the mode cannot send it.
std::optional<uint8_t> DialCodeOf(DialMode mode, char c);

// Reports a key once its tone has lasted the detection time; a key is reported once per tone.
class DtmfDetector {
 public:
  static constexpr uint32_t kDetectTicks = 4;  // 40 ms
  std::optional<uint8_t> Tick(std::optional<uint8_t> heard);
  void Reset() { current_.reset(), run_ = 0; }

 private:
  std::optional<uint8_t> current_;
  uint32_t run_ = 0;
};

}  // namespace qboard
