// The line scenario as console commands, in the table shape of FaultCommands(): the machine host
// registers each {name, usage, summary, run} into its console. BOARD is the board's place in the
// machine (0, 1, ...), LINE the board's line number.
//
//   ring BOARD LINE [sdmf|mdmf|none] [NUMBER [NAME]]
//       the exchange rings an FXO line; without a format word the caller ID is MDMF when a
//       name is given, SDMF for a number alone, none for neither ("" gives an empty number)
//   answer BOARD LINE        the far end answers (FXS: the phone goes off hook)
//   hangup BOARD LINE        the far end hangs up (FXS: the phone goes on hook)
//   digits BOARD LINE DIGITS [tone|pulse]   the far end sends digits (pulse: FXS phones only)
//   busy BOARD LINE [on|off] the called party of an FXO line is busy, or free again
//   reverse BOARD LINE       the exchange reverses an FXO line's polarity
//   flash BOARD LINE         an FXS line's phone flashes
//   cut BOARD LINE [on|off]  an FXO line breaks, or is whole again
//   lines BOARD              the far end of every analogue line of the board
#pragma once

#include <span>

#include "qboard/fault_commands.h"

namespace qboard {

std::span<const FaultCommand> LineCommands();

}  // namespace qboard
