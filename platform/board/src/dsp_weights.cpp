#include "qboard/dsp_weights.h"

namespace qboard {

namespace {

// The same figures for every kind: the simulated DSPs are alike. A board image built by
// tools/mkimage carries these figures too.
const std::vector<WeightEntry> kCommon = {
    {0x0101, 2000},                                                    // const system weight
    {0x0200, 32},  {0x0201, 150}, {0x0202, 400}, {0x0203, 120},        // interface slots, properties
    {0x0204, 80},  {0x0205, 80},
    {0x0300, 32},  {0x0301, 200}, {0x0302, 260}, {0x0303, 260},        // coders
    {0x0304, 300}, {0x0305, 200}, {0x0306, 500}, {0x0307, 600}, {0x0308, 120},
    {0x0311, 700}, {0x0312, 700},                                      // fax receive, transmit
    {0x0400, 32},  {0x0401, 150}, {0x0402, 200}, {0x0403, 200},        // decoders
    {0x0404, 250}, {0x0405, 150}, {0x0406, 400}, {0x0407, 500}, {0x0408, 100},
};

const std::vector<WeightEntry> kServers = {
    {0x0500, 8},  {0x0501, 300},  // conference servers
    {0x0600, 64}, {0x0601, 50},   // summ servers
};

}  // namespace

std::vector<WeightEntry> DspWeights(bool mainDsp) {
  std::vector<WeightEntry> w = kCommon;
  if (mainDsp) w.insert(w.end(), kServers.begin(), kServers.end());
  return w;
}

}  // namespace qboard
