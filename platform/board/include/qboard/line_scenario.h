// Scenario calls on the far ends of a board's lines, for tests and the machine host's console.
// `line` is the board's line number as the driver numbers them (the resource map's order).
// A call changes the far end at once; what the line reports goes out from the board's next tick.
//
//   RingLine       FXO: the exchange rings the line, with the caller's ID. The FSK message
//                  follows callerId.format; a DTMF request (caller-ID modes 1 and 2) gets the
//                  number whenever callerId.number is not empty.
//   AnswerLine     FXO: the called party answers the ring-back (or will answer the next call
//                  after one ring); FXS: the phone goes off hook (answering when it rings).
//   HangUpLine     FXO: the far end hangs up (busy tone), or the caller gives up ringing;
//                  FXS: the phone goes on hook.
//   SendLineDigits FXO: the far end presses keys in a call (tone only); FXS: the phone dials.
//   SetLineBusy    FXO: the called party is busy (now, when it is ringing back) or free.
//   ReverseLinePolarity  FXO: the exchange reverses the line's polarity (and back).
//   CutLine        FXO: the line breaks (loop current gone) or is whole again.
//   FlashLine      FXS: the phone flashes.
#pragma once

#include <optional>
#include <string_view>

#include "qboard/board.h"
#include "qboard/line_model.h"

namespace qboard {

CommandResult RingLine(Board& board, uint32_t line, const CallerIdInfo& callerId = {});
CommandResult AnswerLine(Board& board, uint32_t line);
CommandResult HangUpLine(Board& board, uint32_t line);
CommandResult SendLineDigits(Board& board, uint32_t line, std::string_view digits, DialMode mode = DialMode::Tone);
CommandResult SetLineBusy(Board& board, uint32_t line, bool busy = true);
CommandResult ReverseLinePolarity(Board& board, uint32_t line);
CommandResult CutLine(Board& board, uint32_t line, bool cut = true);
CommandResult FlashLine(Board& board, uint32_t line);

// What the far end of a line looks like now; nullopt for a line without a line model.
std::optional<LineView> ViewLine(Board& board, uint32_t line);

}  // namespace qboard
