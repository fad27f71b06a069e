// The malformed packets a block carries when a stream fault is injected.
#pragma once

#include <cstdint>
#include <vector>

#include "qboard/firmware_faults.h"

namespace qboard {

struct FaultBytes {
  std::vector<uint8_t> bytes;  // whole packets as they go into the block
  uint32_t packets = 0;
};

FaultBytes StreamFaultBytes(StreamFault fault, uint32_t handle);

}  // namespace qboard
