// What the firmware's line programs exchange with the host: the command words they obey and the
// receipts they send. A receipt is one class-0 packet addressed to the line's interface; its
// first payload word is {code << 24 | type << 16 | real line}, its further words the type's data.
//
// Receipts the simulated lines send (line kinds: FXS; FXO and FXOM alike):
//   type 0x01 line state, code:
//      0 released        FXO: the host's on-hook took effect; FXS: the phone hung up
//      1 ring            FXO: one ring burst, reported once it has lasted the ring filter time
//      2 answered        FXS: the phone went off hook while it was rung
//      3 connected       FXO: the host's off-hook seized the line; FXS: the phone went off hook unrung
//      4 quiet           FXO: the call-progress tone stopped (first digit ends the dial tone, the far
//                        end's answer ends the ring-back) or the ringing stopped (caller gave up)
//      5 dial tone       FXO
//      6 ring-back       FXO: the dialled number rings
//      7 busy            FXO: the dialled number is busy, or the far end hung up
//      8 far-end voice   FXO: the far end answered (after code 4)
//     11 line break      FXO: loop current lost for the break threshold (break detection on)
//     12 flash           FXS: the phone flashed
//     15 dial done       every line: the board finished sending the host's digits
//   type 0x03 pulse digit (FXS): code = pulses counted (1..10, 10 = digit 0; more are sent as counted)
//   type 0x04 caller ID (FXO), code:
//     12 an FSK message: data word 1 on holds {message type, length L, L bytes} (no checksum),
//        byte k of the message in word 1 + k / 4 at bits 8 (k mod 4)
//    140 a number got by the DTMF caller-ID request of mode 1; 156 the same for mode 2:
//        data word 1 = digit count, the ASCII digits from data word 2 (same packing)
//    171 no caller ID came: the FSK window passed without a message, or the requests
//        (mode 1 or 2) went unanswered
//    172 no caller ID to ask for: the line was seized for an outgoing call (mode 1 or 2)
//   type 0x07 DTMF key: code = index in "123A456B789C*0#D" (0..15 only)
//   type 0x0A polarity (FXO): code 1 reversed, 0 normal
// Not sent by the simulated lines: state codes 13 and 24, line events (type 0x0F), levels (0x08).
//
// Settled with the host's side:
//   - An FSK message's fields belong in TLineStatus as its record names them: the number
//     (SDMF after the date, MDMF parameter 2) at +28, the name (MDMF parameter 7) at +60 where the
//     caller name is kept (at most 15 characters), the date and time (SDMF's first 8 bytes, MDMF
//     parameter 1) at +76, so that a date never shows as the caller's name. The exchange sends
//     fields as long as it is given (a body up to 255 bytes), so the host must bound each field.
//   - State code 8 (and 24) sets bit 22 when bit 19 was set before it was reported clear.
#pragma once

#include <cstdint>
#include <string_view>

namespace qboard {

namespace receipt {
inline constexpr uint8_t kLineState = 0x01;
inline constexpr uint8_t kPulseDigit = 0x03;
inline constexpr uint8_t kCallerId = 0x04;
inline constexpr uint8_t kDtmfKey = 0x07;
inline constexpr uint8_t kPolarity = 0x0A;
}  // namespace receipt

namespace line_state {
inline constexpr uint8_t kReleased = 0;
inline constexpr uint8_t kRing = 1;
inline constexpr uint8_t kAnswered = 2;
inline constexpr uint8_t kConnected = 3;
inline constexpr uint8_t kQuiet = 4;
inline constexpr uint8_t kDialTone = 5;
inline constexpr uint8_t kRingBack = 6;
inline constexpr uint8_t kBusy = 7;
inline constexpr uint8_t kFarEndVoice = 8;
inline constexpr uint8_t kLineBreak = 11;
inline constexpr uint8_t kFlash = 12;
inline constexpr uint8_t kDialDone = 15;
}  // namespace line_state

namespace caller_id_code {
inline constexpr uint8_t kFskMessage = 12;
inline constexpr uint8_t kAonNumberMode1 = 140;
inline constexpr uint8_t kAonNumberMode2 = 156;
inline constexpr uint8_t kNone = 171;
inline constexpr uint8_t kOutgoing = 172;
}  // namespace caller_id_code

constexpr uint32_t ReceiptWord(uint8_t type, uint8_t code, uint32_t line) {
  return uint32_t(code) << 24 | uint32_t(type) << 16 | (line & 0xFFFF);
}

// The DTMF keys by their code.
inline constexpr std::string_view kDtmfKeys = "123A456B789C*0#D";

// Opcodes of the command words the line programs obey. 0xD5 is the DTMF dial level, or with
// parameter 0xFF the two-word DTMF timing block {0xD5FF << 16 | line, pause << 16 | tone}.
// 0xDA is the transmit gain: the simulated lines have no DTMF detector of their own (hardware
// mask bit 2 clear), so the host never sends them 0xDA as the DTMF detector setting.
namespace opcode {
inline constexpr uint8_t kFxsBlock = 0x42;      // {op | line, hook-down << 16 | hook-up, pause << 24 | pulse << 16 | flash, pulse mode}
inline constexpr uint8_t kFxoBlock = 0x43;      // {op | line, in << 16 | out off-hook, pause << 24 | pulse << 16 | on-hook}
inline constexpr uint8_t kPolarityMode = 0x71;  // FXO: 0 reversals unreported, 1 reported, 2 reported and taken as answer
inline constexpr uint8_t kPhoneParam1 = 0x91;
inline constexpr uint8_t kPhoneParam2 = 0x92;
inline constexpr uint8_t kPbxToneSelect = 0x94;
inline constexpr uint8_t kTone = 0x95;          // {op | on << 16 | line, frequency}
inline constexpr uint8_t kPbxTone = 0x96;
inline constexpr uint8_t kConnectMode = 0x9C;
inline constexpr uint8_t kCallerIdMode = 0xA6;  // FXO: detector mode; FXS: generator mode
inline constexpr uint8_t kAonAmplitude = 0xAB;
inline constexpr uint8_t kAonDelay = 0xAC;      // 100 ms units
inline constexpr uint8_t kAonDuration = 0xAD;   // 100 ms units
inline constexpr uint8_t kAonRetries = 0xAE;
inline constexpr uint8_t kLevelMode = 0xAA;
inline constexpr uint8_t kFxsPolarity = 0xB0;
inline constexpr uint8_t kActiveVoltage = 0xB2;
inline constexpr uint8_t kHook = 0xB5;
inline constexpr uint8_t kFlash = 0xBD;         // FXO: 100 ms units, 0 as 1
inline constexpr uint8_t kCallerIdBlock = 0xC1; // {op | N << 16 | line, N message bytes packed}
inline constexpr uint8_t kPulseDial = 0xC8;     // {op << 24 | n + 1, line, n codes}
inline constexpr uint8_t kToneDial = 0xC9;
inline constexpr uint8_t kRing = 0xD1;          // FXS: cadence 0 stops, 1 one second on, 2 two seconds on (four off)
inline constexpr uint8_t kLock = 0xD2;          // FXS: non-zero locks
inline constexpr uint8_t kBreakMode = 0xD3;     // FXO: 0 off, 1 while off hook, 2 always
inline constexpr uint8_t kBreakThreshold = 0xD4;  // FXO: 100 ms units
inline constexpr uint8_t kDtmfDial = 0xD5;
inline constexpr uint8_t kPbxToneLevel = 0xD6;
inline constexpr uint8_t kToneLevel = 0xD7;
inline constexpr uint8_t kDtmfSensitivity = 0xD8;
inline constexpr uint8_t kRxGain = 0xD9;
inline constexpr uint8_t kTxGain = 0xDA;
inline constexpr uint8_t kRingFilter = 0xDB;    // FXO: {op | line, ms}
inline constexpr uint8_t kPassiveVoltage = 0xDE;
}  // namespace opcode

inline constexpr uint8_t kDtmfTimingParam = 0xFF;  // 0xD5's parameter for the timing block
inline constexpr uint8_t kDialWaitCode = 15;       // both dial modes: a pause

// The firmware's tick.
inline constexpr uint32_t kLineTickMs = 10;
constexpr uint32_t LineTicks(uint32_t ms) { return ms < kLineTickMs ? 1 : (ms + kLineTickMs - 1) / kLineTickMs; }

}  // namespace qboard
