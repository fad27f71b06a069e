// The QuillMX driver's own state as the main device's extension holds it, for the checks
// that no program can make: read and marked under the driver's open mutex, the lock that
// CREATE and CLOSE of the counted devices hold.
#pragma once

#include <cstdint>

namespace qmxsys {

struct DriverView {
  int32_t openCount = -1;     // open main and ISDNM handles
  uint32_t errorState = 0;    // the device error state that gates control codes
  uint32_t heldContexts = 0;  // process contexts that have a process
  uint32_t openBoards = 0;    // board slots with a handle
};

// The device error state a refused command batch leaves.
inline constexpr uint32_t kBoardFailureState = 0xFF04;

DriverView ReadDriverView();
// Sets the device error state to kBoardFailureState.
void MarkBoardFailure();

}  // namespace qmxsys
