// DPC queue control. By default queued DPCs run on the DPC thread at DISPATCH_LEVEL;
// in manual mode they stay queued until a test drains them on its own thread.
#pragma once

#include <cstddef>

namespace qk {

void DpcSetManual(bool manual);
bool DpcIsManual();
size_t DpcDrain();      // runs queued DPCs (and those they queue) on the caller; returns how many ran
size_t DpcQueued();     // DPCs waiting
void DpcWaitIdle();     // returns when the queue is empty and no DPC runs (automatic mode)

}  // namespace qk
