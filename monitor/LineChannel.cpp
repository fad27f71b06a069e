/*
 * Builds the chain that each channel drives. seance() casts member 0 without checking its type, so
 * the recorder must stay first.
 */
#include "LineChannel.h"

#include "ExecLine.h"
#include "ExecSeance.h"

std::unique_ptr<ExecComposition> createChannelChain(IDriverWrite* owner, std::uint16_t handle, std::uint16_t line) {
  auto chain = std::make_unique<ExecComposition>();
  chain->add(std::make_unique<ExecSeance>());
  chain->add(std::make_unique<ExecLine>(owner, handle, line));
  return chain;
}

ExecSeance* LineChannel::seance() const {
  return chain && chain->size() > 0 ? static_cast<ExecSeance*>(chain->member(0)) : nullptr;
}
