/*
 * Entry points for acting as the far end of one analogue line. Each goes through OnLine, which
 * enters the board's firmware, finds the line's model and runs one call on it, so the model is
 * touched only inside WithFirmware. The model's answer is returned unchanged.
 */
#include "qboard/line_scenario.h"

#include <string>

#include "qboard/line_firmware.h"

namespace qboard {

namespace {

template <class Fn>
CommandResult OnLine(Board& board, uint32_t line, Fn&& fn) {
  // This answer stands when WithFirmware does not run the function below.
  CommandResult result{false, "the board has no firmware"};
  board.WithFirmware([&](Firmware& fw) {
    // Null for a number past the last line as well as for a line of another kind; both get the
    // same refusal.
    LineModel* model = fw.Model<LineFirmware>().Line(line);
    result = model ? fn(*model) : CommandResult{false, "line " + std::to_string(line) + " is no FXS, FXO or FXOM line"};
  });
  return result;
}

}  // namespace

CommandResult RingLine(Board& board, uint32_t line, const CallerIdInfo& callerId) {
  return OnLine(board, line, [&](LineModel& m) { return m.Ring(callerId); });
}
CommandResult AnswerLine(Board& board, uint32_t line) {
  return OnLine(board, line, [](LineModel& m) { return m.Answer(); });
}
CommandResult HangUpLine(Board& board, uint32_t line) {
  return OnLine(board, line, [](LineModel& m) { return m.HangUp(); });
}
CommandResult SendLineDigits(Board& board, uint32_t line, std::string_view digits, DialMode mode) {
  return OnLine(board, line, [&](LineModel& m) { return m.SendDigits(digits, mode); });
}
CommandResult SetLineBusy(Board& board, uint32_t line, bool busy) {
  return OnLine(board, line, [&](LineModel& m) { return m.SetBusy(busy); });
}
CommandResult ReverseLinePolarity(Board& board, uint32_t line) {
  return OnLine(board, line, [](LineModel& m) { return m.ReversePolarity(); });
}
CommandResult CutLine(Board& board, uint32_t line, bool cut) {
  return OnLine(board, line, [&](LineModel& m) { return m.Cut(cut); });
}
CommandResult FlashLine(Board& board, uint32_t line) {
  return OnLine(board, line, [](LineModel& m) { return m.Flash(); });
}

std::optional<LineView> ViewLine(Board& board, uint32_t line) {
  std::optional<LineView> view;
  // OnLine's result is dropped here, because an empty view already says that there was no model.
  // The empty CommandResult just satisfies OnLine.
  OnLine(board, line, [&](LineModel& m) {
    view = m.View();
    return CommandResult{};
  });
  return view;
}

}  // namespace qboard
