// The processing weights each simulated DSP of a board reports in its configuration receipt: weight
// codes with their values, as the driver's resource accounting reads them (high byte 1
// system, 2 interface resources, 3 coders, 4 decoders, 5 conference servers, 6 summ servers;
// low byte 0 a count, n the weight of property or codec n).
#pragma once

#include <cstdint>
#include <vector>

namespace qboard {

struct WeightEntry {
  uint16_t code;
  uint16_t value;
};

// Conference and summ servers live on the main DSP only.
std::vector<WeightEntry> DspWeights(bool mainDsp);

}  // namespace qboard
