/*
 * Checks board descriptions and fills in what was left out. NormaliseMachine is the gate: it tests
 * each board with CheckBoard, then supplies PCI ids and the frame setting that the board family
 * requires. Line counts are worked out from the attic modules whenever asked for, so they follow
 * any change to the modules.
 */
#include "quill/pci_ids.h"
#include "qboard/machine_desc.h"

namespace qboard {

namespace {
constexpr uint32_t kMaxE1Attics = 2;
constexpr uint32_t kMaxE1Trunks = 2;
constexpr uint32_t kMaxDspModules = 8;
constexpr uint32_t kMaxH100Lines = 512;

uint16_t DefaultDeviceId(BoardModel model) {
  switch (model) {
    case BoardModel::QuillMX: return QUILL_PCI_DEVICE_MX;
    case BoardModel::QuillNX: return QUILL_PCI_DEVICE_NX;
    case BoardModel::QuillMW: return QUILL_PCI_DEVICE_MW;
    case BoardModel::QuillMK: return QUILL_PCI_DEVICE_MK;
    case BoardModel::QuillMR: return QUILL_PCI_DEVICE_MR;
  }
  return 0;
}

bool KnownModel(BoardModel model) {
  switch (model) {
    case BoardModel::QuillMX:
    case BoardModel::QuillNX:
    case BoardModel::QuillMW:
    case BoardModel::QuillMK:
    case BoardModel::QuillMR: return true;
  }
  return false;
}

std::string CheckBoard(const BoardDesc& b) {
  if (!KnownModel(b.model)) return "unknown board model " + std::to_string(uint32_t(b.model));
  uint32_t e1 = 0, dsps = 0;
  for (const AtticModule& a : b.attics) {
    if (a.kind == AtticKind::E1) {
      // Counted across the whole board while the loop runs, so the third E1 module is the one
      // refused.
      if (++e1 > kMaxE1Attics) return "more than two E1 modules";
      if (a.count < 1 || a.count > kMaxE1Trunks) return "an E1 module has one or two trunks";
    } else if (a.kind == AtticKind::DSP) {
      if (++dsps > kMaxDspModules) return "more than eight DSP modules";
    } else if (a.count == 0) {
      return "a line module without lines";
    }
  }
  if (b.TotalLines() > kMaxLinesPerBoard) return "more than 256 lines on one board";
  if (b.h100Lines > kMaxH100Lines) return "more than 512 H.100 lines";
  // Types are compared as plain numbers, with kDspTypeDM6424 as the highest one accepted.
  if (b.dspType > kDspTypeDM6424) return "unknown DSP type " + std::to_string(b.dspType);
  return {};
}

}  // namespace

BoardFamily FamilyOf(BoardModel model) {
  switch (model) {
    case BoardModel::QuillMX: return BoardFamily::MX;
    case BoardModel::QuillNX: return BoardFamily::NX;
    // The three remaining models, MW, MK and MR, share the MJ family.
    default: return BoardFamily::MJ;
  }
}

std::string_view ModelName(BoardModel model) {
  switch (model) {
    case BoardModel::QuillMX: return "QuillMX";
    case BoardModel::QuillNX: return "QuillNX";
    case BoardModel::QuillMW: return "QuillMW";
    case BoardModel::QuillMK: return "QuillMK";
    case BoardModel::QuillMR: return "QuillMR";
  }
  return "Unknown";
}

uint32_t BoardDesc::LineCount(AtticKind kind) const {
  uint32_t n = 0;
  for (const AtticModule& a : attics) {
    if (a.kind != kind) continue;
    // An E1 module counts trunks, not lines, so two trunks give 2 * kE1TimeSlotsPerTrunk lines.
    n += kind == AtticKind::E1 ? a.count * kE1TimeSlotsPerTrunk : a.count;
  }
  return n;
}

uint32_t BoardDesc::TotalLines() const {
  uint32_t n = 0;
  // DSP is left out of this list because those modules add no lines. A new kind of line module has
  // to be added here or the limit on lines would miss it.
  for (AtticKind k : {AtticKind::FXS, AtticKind::FXO, AtticKind::FXOM, AtticKind::E1, AtticKind::ISDNM}) {
    n += LineCount(k);
  }
  return n;
}

MachineDesc DefaultMachine() {
  BoardDesc mx;
  mx.model = BoardModel::QuillMX;
  mx.attics = {{AtticKind::FXS, 4}, {AtticKind::FXO, 4}};
  mx.factoryNumber = 0x00161001;

  BoardDesc nx;
  nx.model = BoardModel::QuillNX;
  nx.attics = {{AtticKind::E1, 2}, {AtticKind::ISDNM, 8}};
  nx.factoryNumber = 0x00162001;
  nx.h100 = true;
  nx.h100Lines = 16;

  MachineDesc m;
  m.boards = {mx, nx};
  // Fills in the PCI ids, which the two boards above leave unset.
  NormaliseMachine(m);
  return m;
}

std::string NormaliseMachine(MachineDesc& machine) {
  if (machine.boards.size() > kMaxBoards) return "more than 16 boards";
  // Boards are changed in place as the loop goes, so after an error the ones before the bad board
  // have already been filled in.
  for (size_t i = 0; i < machine.boards.size(); ++i) {
    BoardDesc& b = machine.boards[i];
    if (std::string e = CheckBoard(b); !e.empty()) return "board " + std::to_string(i) + ": " + e;
    // Both ids must be zero to count as not given. If either one is set, the pair is kept as it
    // is.
    if (b.vendorId == 0 && b.deviceId == 0) {
      b.vendorId = QUILL_PCI_VENDOR_ID;
      b.deviceId = DefaultDeviceId(b.model);
    }
    // Overrides the description: an MJ board gets memory frames even if ports were asked for.
    if (FamilyOf(b.model) == BoardFamily::MJ) b.memoryFrames = true;
  }
  return {};
}

}  // namespace qboard
