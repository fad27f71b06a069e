// Live kernel objects as running counts, kept on every allocation and free, so that a
// long run can check that what its clients used comes back once they are gone.
#pragma once

#include <cstdint>

namespace qk {

struct KernelCounts {
  int64_t poolBlocks;  // non-paged pool blocks allocated and not freed
  int64_t poolBytes;   // their bytes
  int64_t irps;        // IRPs allocated and not yet freed
  int64_t mdls;        // MDLs allocated and not yet freed
  int64_t files;       // file objects of open user handles
};

KernelCounts KernelCountsNow();

}  // namespace qk
