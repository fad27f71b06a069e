// The monitored PBX as console commands, in the table form of FaultCommands(): the machine
// host registers them into its console. BOARD is the board's place in the machine, LINE a
// board line number of an ISDNM line.
//
//   isdnm-replay BOARD LINE FILE
//       replays a timed packet script (tests/data/README.md) as the PBX's traffic on the line,
//       in place of what still waits there; a bad file replays nothing and names its bad line
//   isdnm-setup BOARD LINE PROTOCOL [CHANNELS]
//       sends the set-up record of the line's group of four: the protocol code (0x60 ...) and
//       the channels a line (1 to 4, default 1)
#pragma once

#include <span>

#include "qboard/fault_commands.h"

namespace qboard {

std::span<const FaultCommand> IsdnmCommands();

}  // namespace qboard
