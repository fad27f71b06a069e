// The simulated boards' scenario commands in the host's console: fault injection, the far ends
// of the analogue lines and the E1 trunks, and the monitored PBX behind the ISDNM lines.
#include "qboard/e1_trunks.h"
#include "qboard/fault_commands.h"
#include "qboard/isdnm_commands.h"
#include "qboard/line_commands.h"
#include "quillhost/host.h"

namespace quillhost {

void Host::RegisterBoardCommands() {
  for (std::span<const qboard::FaultCommand> table : {qboard::FaultCommands(), qboard::LineCommands(),
                                                         qboard::E1Commands(), qboard::IsdnmCommands()}) {
    for (const qboard::FaultCommand& c : table) {
      console_.Register(c.name, c.usage, c.summary, [this, run = c.run](std::span<const std::string> args) {
        if (!boards_) return CommandReply{false, "the machine is not running"};
        const qboard::CommandResult r = run(*boards_, args);
        return CommandReply{r.ok, r.text};
      });
    }
  }
}

}  // namespace quillhost
