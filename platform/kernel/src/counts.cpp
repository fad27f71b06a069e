// Running counts of live kernel objects.
#include "qk/counts.h"

#include "kernel.h"

namespace qk {

LiveCounts& Live() {
  static LiveCounts* live = new LiveCounts;
  return *live;
}

KernelCounts KernelCountsNow() {
  const LiveCounts& live = Live();
  return KernelCounts{live.poolBlocks.load(), live.poolBytes.load(), live.irps.load(), live.mdls.load(),
                      live.files.load()};
}

}  // namespace qk
