/*
 * Runs the analogue lines of a board inside its firmware. Restart builds one model per line,
 * TakePacket parses a command and gives it to its line's model, and Tick lets the models move on
 * in time. Both finish with Flush, which sends the receipts the models have queued.
 */
#include "qboard/line_firmware.h"

#include <cstring>

#include "qboard/fxo_line.h"
#include "qboard/fxs_line.h"

namespace qboard {

namespace {

std::unique_ptr<LineModel> ModelFor(uint32_t line, TLineKind kind) {
  switch (kind) {
    case LINE_KIND_FXS: return std::make_unique<FxsLine>(line);
    case LINE_KIND_FXO:
    case LINE_KIND_FXOM: return std::make_unique<FxoLine>(line, kind);
    default: return nullptr;
  }
}

bool IsLineInterface(const ResourceMap& map, uint32_t resource) {
  // The first test must come first: below the base the unsigned subtraction would wrap.
  return resource >= kLineResourceBase && resource - kLineResourceBase < map.lines.size();
}

}  // namespace

void LineFirmware::Restart(const BoardDesc& desc) {
  map_ = BuildResourceMap(desc);
  lines_.clear();
  // Lines of other kinds get a null entry, so that the index stays equal to the line number.
  for (uint32_t i = 0; i < map_.lines.size(); ++i) lines_.push_back(ModelFor(i, map_.lines[i].kind));
}

LineModel* LineFirmware::Line(uint32_t line) { return line < lines_.size() ? lines_[line].get() : nullptr; }

void LineFirmware::TakePacket(FirmwareContext& ctx, const Packet& packet) {
  // Whole words only: a payload of 10 bytes gives 2 words and the last 2 bytes are ignored.
  std::vector<uint32_t> words(packet.payload.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), packet.payload.data(), words.size() * 4);
  // The top four bits of the address are masked off before it is compared with the resource
  // numbers.
  if (!IsLineInterface(map_, packet.header.address & 0x0FFFFFFF)) {
    ++stats_.otherCommands;
    return;
  }
  const auto command = ParseLineCommand(words);
  if (!command) {
    ++stats_.badCommands;
    return;
  }
  LineModel* model = Line(command->line);
  if (!model) {
    ++stats_.otherCommands;
    return;
  }
  ++stats_.commands;
  model->Command(*command);
  Flush(ctx);
}

void LineFirmware::Tick(FirmwareContext& ctx) {
  for (auto& line : lines_) {
    if (line) line->Tick();
  }
  Flush(ctx);
}

void LineFirmware::Flush(FirmwareContext& ctx) {
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    if (!lines_[i] || lines_[i]->Out().Empty()) continue;
    // Take empties the queue, so a receipt is not sent again by the next Flush.
    for (const auto& receipt : lines_[i]->Out().Take()) {
      ctx.SendWords(kClassLine, 0, map_.lines[i].resource, receipt);
      ++stats_.receipts;
    }
  }
}

void InstallLineFirmware(Firmware& fw) {
  fw.OnStart([&fw](FirmwareContext& ctx) { fw.Model<LineFirmware>().Restart(ctx.Board()); });
  fw.OnPacket(kClassLine, [&fw](FirmwareContext& ctx, const Packet& p) { fw.Model<LineFirmware>().TakePacket(ctx, p); });
  fw.OnTick([&fw](FirmwareContext& ctx) { fw.Model<LineFirmware>().Tick(ctx); });
}

}  // namespace qboard
