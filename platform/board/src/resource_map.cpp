/*
 * Turns a board description into a flat list of resources, along with separate vectors of lines,
 * DSPs, voices and attic modules. BuildResourceMap drives a Builder that appends to one
 * ResourceMap, and line and attic numbers come from how many entries their vector already holds,
 * so the order of calls fixes the numbering. Attics and the main DSP must be added before
 * AddVoices, which sizes itself from the lines and DSPs gathered by then.
 */
#include "qboard/resource_map.h"

#include <algorithm>

namespace qboard {

namespace {

constexpr uint32_t kSignallingTimeSlot = 16;

// The first switch settles every kind but DSP, whose modules go on to the second to be told apart
// by chip. A chip not listed there gives 0.
uint16_t AtticType(const AtticModule& a) {
  switch (a.kind) {
    case AtticKind::FXS: return BOARD_RESOURCE_ATTIC_FXS;
    case AtticKind::FXO: return BOARD_RESOURCE_ATTIC_FXO;
    case AtticKind::FXOM: return BOARD_RESOURCE_ATTIC_FXOM;
    case AtticKind::E1: return BOARD_RESOURCE_ATTIC_E1;
    case AtticKind::ISDNM: return BOARD_RESOURCE_ATTIC_ISDNM;
    case AtticKind::DSP: break;
  }
  switch (a.dsp) {
    case AtticDsp::TMS6713: return BOARD_RESOURCE_ATTIC_T6713;
    case AtticDsp::TMS6412: return BOARD_RESOURCE_ATTIC_T6412;
    case AtticDsp::TMS6412Surf: return BOARD_RESOURCE_ATTIC_T6412SURF;
    case AtticDsp::AudioCodes: return BOARD_RESOURCE_ATTIC_AUDIOCODES;
  }
  return 0;
}

TmsKind AtticTmsKind(AtticDsp dsp) {
  switch (dsp) {
    case AtticDsp::TMS6713: return TmsKind::T6713;
    case AtticDsp::TMS6412: return TmsKind::T6412;
    case AtticDsp::TMS6412Surf: return TmsKind::T6412Surf;
    case AtticDsp::AudioCodes: return TmsKind::AudioCodes;
  }
  return TmsKind::T6713;
}

// The model code read as hex digits: QuillMX (161) is hardware version 0x0161.
uint16_t HardwareVersion(BoardModel model) {
  uint32_t code = uint32_t(model), version = 0;
  // Each decimal digit fills one nibble from the lowest up: 161 gives 1, then 6 << 4, then 1 << 8.
  // Four digits are the most that fit the 16-bit result.
  for (uint32_t shift = 0; code; shift += 4, code /= 10) version |= (code % 10) << shift;
  return uint16_t(version);
}

class Builder {
 public:
  explicit Builder(ResourceMap& map) : map_(map) {}

  void Add(uint32_t resource, uint16_t type, uint16_t id, uint16_t position, uint16_t mask = 0) {
    TBoardResource r{};
    r.dwResourceID = resource;
    r.wType = type;
    r.wID = id;
    r.wPosition = position;
    r.wHardwareMask = mask;
    map_.elements.push_back(r);
  }

  void AddAttic(const AtticModule& a) {
    // Taken before the push, so the first attic has position 0 while its wID is 1.
    const uint32_t position = uint32_t(map_.attics.size());
    const uint16_t type = AtticType(a);
    const uint32_t resource = kAtticResourceBase | position;
    map_.attics.push_back({type, resource, a.kind == AtticKind::E1 ? a.count : 0});
    Add(resource, type, uint16_t(position + 1), uint16_t(position));
    switch (a.kind) {
      case AtticKind::FXS: AddLines(a, position, LINE_KIND_FXS, BOARD_RESOURCE_FXS_LINE); break;
      case AtticKind::FXO: AddLines(a, position, LINE_KIND_FXO, BOARD_RESOURCE_FXO_LINE); break;
      case AtticKind::FXOM: AddLines(a, position, LINE_KIND_FXOM, BOARD_RESOURCE_FXOM_LINE); break;
      case AtticKind::E1: AddTrunks(a, position); break;
      case AtticKind::ISDNM: AddIsdnmLines(a, position); break;
      case AtticKind::DSP: map_.dsps.push_back(AtticTmsKind(a.dsp)); break;
    }
  }

  void AddH100(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      map_.h100.push_back(kH100ResourceBase | i);
      Add(kH100ResourceBase | i, BOARD_RESOURCE_H100_INTERFACE, uint16_t(i), 0);
    }
  }

  void AddVoices() {
    // One voice per line, unless the DSPs run out of slots first. Voice i belongs to DSP i /
    // kVoiceSlotsPerDsp, so attic DSPs, listed before the main one, fill up first.
    const uint32_t count =
        std::min<uint32_t>(uint32_t(map_.lines.size()), kVoiceSlotsPerDsp * uint32_t(map_.dsps.size()));
    for (uint32_t i = 0; i < count; ++i) {
      map_.voices.push_back(kVoiceResourceBase | i);
      Add(kVoiceResourceBase | i, BOARD_RESOURCE_VOICE, uint16_t(i), uint16_t(i / kVoiceSlotsPerDsp));
    }
  }

 private:
  uint32_t NextLineResource() const { return kLineResourceBase | uint32_t(map_.lines.size()); }

  void AddLine(BoardLine line, uint16_t type, uint16_t id, uint32_t position) {
    // Callers leave this field 0. It has to be set before the push, since the number is the count
    // of lines so far, running on across all attics.
    line.resource = NextLineResource();
    Add(line.resource, type, id, uint16_t(position));
    map_.lines.push_back(line);
  }

  void AddLines(const AtticModule& a, uint32_t position, TLineKind kind, uint16_t type) {
    for (uint32_t i = 0; i < a.count; ++i) AddLine({kind, 0, position}, type, uint16_t(i), position);
  }

  void AddTrunks(const AtticModule& a, uint32_t position) {
    for (uint32_t t = 0; t < a.count; ++t) {
      // The shift binds tighter than the OR, so trunk 1 of attic 2 is the base combined with
      // 0x201.
      Add(kTrunkResourceBase | position << 8 | t, BOARD_RESOURCE_E1_TRUNK, uint16_t(t), uint16_t(position));
      uint32_t slot = 1;
      for (uint32_t i = 0; i < kE1TimeSlotsPerTrunk; ++i, ++slot) {
        // The first fifteen lines of a trunk take slots 1 to 15 and the sixteenth takes 17, as
        // slot 16 is kept for signalling. The extra step does not use up a line.
        if (slot == kSignallingTimeSlot) ++slot;
        AddLine({LINE_KIND_E1TS, 0, position, t, slot}, BOARD_RESOURCE_E1_TIME_SLOT, uint16_t(slot), position);
      }
    }
  }

  // Each ISDNM line comes as its command address, then its interface.
  void AddIsdnmLines(const AtticModule& a, uint32_t position) {
    for (uint32_t i = 0; i < a.count; ++i) {
      // The counter spans all attics, which keeps command addresses distinct, while wID starts
      // again at 0 in each attic.
      const uint32_t id = kIsdnmIdResourceBase | isdnmLines_++;
      Add(id, BOARD_RESOURCE_ISDNM_LINE_ID, uint16_t(i), uint16_t(position));
      BoardLine line{LINE_KIND_ISDNM, 0, position};
      line.isdnmId = id;
      AddLine(line, BOARD_RESOURCE_ISDNM_LINE, uint16_t(i), position);
    }
  }

  ResourceMap& map_;
  uint32_t isdnmLines_ = 0;
};

}  // namespace

TmsKind MainDspKind(const BoardDesc& desc) {
  switch (FamilyOf(desc.model)) {
    case BoardFamily::MX: return TmsKind::MainC6713;
    // Only the NX family lets dspType choose the main DSP.
    case BoardFamily::NX: return desc.dspType == kDspTypeC6713 ? TmsKind::MainC6713 : TmsKind::MainC6412;
    case BoardFamily::MJ: return TmsKind::MainC6412;
  }
  return TmsKind::MainC6713;
}

ResourceMap BuildResourceMap(const BoardDesc& desc) {
  ResourceMap map;
  map.hardwareVersion = HardwareVersion(desc.model);
  Builder b(map);
  b.Add(kHardwareResource, BOARD_RESOURCE_HARDWARE, map.hardwareVersion, 0);
  for (const AtticModule& a : desc.attics) b.AddAttic(a);
  map.dsps.push_back(MainDspKind(desc));
  if (desc.h100) b.AddH100(desc.h100Lines);
  b.AddVoices();
  b.Add(kSwitchResource, BOARD_RESOURCE_SWITCH, 0, 0);
  return map;
}

}  // namespace qboard
