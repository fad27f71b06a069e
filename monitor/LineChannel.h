// One monitored channel of a line: its call state machine and the chain it drives (the seance
// recorder, then the line commander).
#pragma once

#include <cstdint>
#include <memory>

#include "DriverInterfaces.h"
#include "ExecComposition.h"
#include "ExecSM.h"

class ExecSeance;

// A new chain {ExecSeance, ExecLine(owner, handle, line)}, members in that order.
std::unique_ptr<ExecComposition> createChannelChain(IDriverWrite* owner, std::uint16_t handle, std::uint16_t line);

struct LineChannel {
  std::unique_ptr<ExecSM> sm;
  std::unique_ptr<ExecComposition> chain;

  ExecSeance* seance() const;
};
