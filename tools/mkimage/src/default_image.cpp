/*
 * Assembles the stock ImageSpec that callers may adjust before it is written. Label and signalling
 * come from the arguments, while version, weights, sections and file store are the same for all
 * boards. Code and data bytes are generated from fixed seeds, so repeated calls give equal specs.
 */
#include "qmkimage/image.h"

namespace qmkimage {

namespace {

// Deterministic filler that looks like code: no two images of the same spec differ.
std::vector<uint8_t> Filler(uint32_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  // Arithmetic wraps at 32 bits by design. The seeds 1 to 4 used below start different sequences.
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    b = uint8_t(x >> 24);
  }
  return out;
}

WeightRecord Weights(uint16_t dspKind) {
  WeightRecord r;
  r.dspKind = dspKind;
  r.entries = {
      {0x0101, 2000},                                                      // const system weight
      {0x0200, 32},   {0x0201, 150}, {0x0202, 400}, {0x0203, 120},         // ICOS slots and properties
      {0x0204, 80},   {0x0205, 80},
      {0x0300, 32},   {0x0301, 200}, {0x0302, 260}, {0x0303, 260},         // coders
      {0x0304, 300},  {0x0305, 200}, {0x0306, 500}, {0x0307, 600}, {0x0308, 120},
      {0x0311, 700},  {0x0312, 700},                                       // fax receive, transmit
      {0x0400, 32},   {0x0401, 150}, {0x0402, 200}, {0x0403, 200},         // decoders
      {0x0404, 250},  {0x0405, 150}, {0x0406, 400}, {0x0407, 500}, {0x0408, 100},
      {0x0500, 8},    {0x0501, 300},                                       // conference servers
      {0x0600, 64},   {0x0601, 50},                                        // summ servers
  };
  return r;
}

}  // namespace

ImageSpec DefaultImage(BoardKind kind, E1Signalling signalling) {
  ImageSpec spec;
  spec.label = LabelOf(kind);
  spec.signalling = SignallingName(signalling);
  spec.version = {3, 2, 0, 1};
  for (uint16_t dspKind : {1, 2, 3, 4}) spec.weights.push_back(Weights(dspKind));
  // Must match the load address of .text below.
  spec.out.entryPoint = 0x00000400;
  // Ranges must not overlap: .text ends at 0x1B70, below .bss at 0x2000. The last field gives a
  // size only where there is no data.
  spec.out.sections = {
      {".vectors", 0x00000000, kSectionText, Filler(0x200, 1), 0},
      {".text", 0x00000400, kSectionText, Filler(6000, 2), 0},
      {".bss", 0x00002000, kSectionBss, {}, 0x1000},
      {".cinit", 0x80000000, kSectionData, Filler(2048, 3), 0},
      {".far", 0x80001000, kSectionBss, {}, 0x800},
      {".sysmem", 0x80100000, kSectionNoLoad | kSectionBss, {}, 0x1000},
  };
  spec.fileStore = Filler(1024, 4);
  return spec;
}

}  // namespace qmkimage
