// The firmware's line program: one line model for each FXS, FXO and FXOM line of the board's
// resource map, fed with the host's class-0 packets and ticked every 10 ms; the receipts of each
// line go out addressed to its interface.
//
// Each class-0 packet addressed to a line interface carries one command; the command word's
// line (word 1 for the dial commands) names the line. Packets for voice resources and the
// SWITCH, commands for lines of other kinds and opcodes the lines do not know are counted and
// left alone; commands too short for their opcode are counted as bad.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qboard/firmware.h"
#include "qboard/line_model.h"
#include "qboard/resource_map.h"

namespace qboard {

struct LineFirmwareStats {
  uint64_t commands = 0;       // taken by a line model
  uint64_t badCommands = 0;    // too short for their opcode
  uint64_t otherCommands = 0;  // for no analogue line
  uint64_t receipts = 0;
};

class LineFirmware {
 public:
  explicit LineFirmware(const BoardDesc& desc) { Restart(desc); }
  explicit LineFirmware(FirmwareContext& ctx) : LineFirmware(ctx.Board()) {}  // as Firmware::Model makes it

  void Restart(const BoardDesc& desc);  // the firmware started: every line idle, every far end too
  void TakePacket(FirmwareContext& ctx, const Packet& packet);
  void Tick(FirmwareContext& ctx);

  // The model of a board line; null for lines of other kinds and past the last line.
  LineModel* Line(uint32_t line);
  size_t LineCount() const { return lines_.size(); }
  const LineFirmwareStats& Stats() const { return stats_; }

 private:
  void Flush(FirmwareContext& ctx);

  ResourceMap map_;
  std::vector<std::unique_ptr<LineModel>> lines_;
  LineFirmwareStats stats_;
};

// Installs the line program on a firmware model; its state is the firmware's Model<LineFirmware>().
void InstallLineFirmware(Firmware& fw);

}  // namespace qboard
