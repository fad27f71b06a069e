#include "qboard/line_commands.h"

#include <charconv>
#include <optional>
#include <string>

#include "qboard/line_scenario.h"

namespace qboard {

namespace {

constexpr const char* kRingUsage = "ring BOARD LINE [sdmf|mdmf|none] [NUMBER [NAME]]";
constexpr const char* kAnswerUsage = "answer BOARD LINE";
constexpr const char* kHangUpUsage = "hangup BOARD LINE";
constexpr const char* kDigitsUsage = "digits BOARD LINE DIGITS [tone|pulse]";
constexpr const char* kBusyUsage = "busy BOARD LINE [on|off]";
constexpr const char* kReverseUsage = "reverse BOARD LINE";
constexpr const char* kFlashUsage = "flash BOARD LINE";
constexpr const char* kCutUsage = "cut BOARD LINE [on|off]";
constexpr const char* kLinesUsage = "lines BOARD";

std::optional<uint32_t> Number(const std::string& word) {
  uint32_t value = 0;
  const char* last = word.data() + word.size();
  const auto [end, error] = std::from_chars(word.data(), last, value);
  if (word.empty() || error != std::errc() || end != last) return std::nullopt;
  return value;
}

CommandResult Usage(const char* usage) { return {false, std::string("usage: ") + usage}; }

struct Target {
  Board* board = nullptr;
  uint32_t line = 0;
};

// BOARD (and LINE) from args[1] (and args[2]), with between min and max words in all.
std::optional<Target> Parse(Machine& machine, std::span<const std::string> args, size_t min, size_t max,
                            const char* usage, CommandResult* error, bool withLine = true) {
  if (args.size() < min || args.size() > max) {
    *error = Usage(usage);
    return std::nullopt;
  }
  const auto board = Number(args[1]);
  if (!board || *board >= machine.BoardCount()) {
    *error = {false, "no board " + args[1]};
    return std::nullopt;
  }
  Target t{&machine.GetBoard(*board)};
  if (!withLine) return t;
  const auto line = Number(args[2]);
  if (!line) {
    *error = {false, "not a line: " + args[2]};
    return std::nullopt;
  }
  t.line = *line;
  return t;
}

// "on" (the default when the word is absent) or "off"; nullopt for another word.
std::optional<bool> OnOff(std::span<const std::string> args, size_t at) {
  if (args.size() <= at || args[at] == "on") return true;
  if (args[at] == "off") return false;
  return std::nullopt;
}

CommandResult Ring(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 6, kRingUsage, &r);
  if (!t) return r;
  size_t at = 3;
  std::optional<CallerIdFormat> format;
  if (args.size() > at) {
    if (args[at] == "sdmf") format = CallerIdFormat::Sdmf;
    if (args[at] == "mdmf") format = CallerIdFormat::Mdmf;
    if (args[at] == "none") format = CallerIdFormat::None;
    if (format) ++at;
  }
  if (args.size() > at + 2) return Usage(kRingUsage);
  CallerIdInfo id;
  if (args.size() > at) id.number = args[at];
  if (args.size() > at + 1) id.name = args[at + 1];
  id.format = format ? *format
              : args.size() > at + 1 ? CallerIdFormat::Mdmf
              : args.size() > at     ? CallerIdFormat::Sdmf
                                     : CallerIdFormat::None;
  return RingLine(*t->board, t->line, id);
}

template <CommandResult (*Call)(Board&, uint32_t)>
CommandResult Plain(Machine& machine, std::span<const std::string> args, const char* usage) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 3, usage, &r);
  return t ? Call(*t->board, t->line) : r;
}

CommandResult AnswerCmd(Machine& m, std::span<const std::string> a) { return Plain<AnswerLine>(m, a, kAnswerUsage); }
CommandResult HangUpCmd(Machine& m, std::span<const std::string> a) { return Plain<HangUpLine>(m, a, kHangUpUsage); }
CommandResult ReverseCmd(Machine& m, std::span<const std::string> a) { return Plain<ReverseLinePolarity>(m, a, kReverseUsage); }
CommandResult FlashCmd(Machine& m, std::span<const std::string> a) { return Plain<FlashLine>(m, a, kFlashUsage); }

CommandResult Digits(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 4, 5, kDigitsUsage, &r);
  if (!t) return r;
  DialMode mode = DialMode::Tone;
  if (args.size() == 5) {
    if (args[4] != "tone" && args[4] != "pulse") return Usage(kDigitsUsage);
    mode = args[4] == "pulse" ? DialMode::Pulse : DialMode::Tone;
  }
  return SendLineDigits(*t->board, t->line, args[3], mode);
}

CommandResult Busy(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 4, kBusyUsage, &r);
  if (!t) return r;
  const auto on = OnOff(args, 3);
  return on ? SetLineBusy(*t->board, t->line, *on) : Usage(kBusyUsage);
}

CommandResult Cut(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 4, kCutUsage, &r);
  if (!t) return r;
  const auto on = OnOff(args, 3);
  return on ? CutLine(*t->board, t->line, *on) : Usage(kCutUsage);
}

const char* KindName(TLineKind kind) {
  switch (kind) {
    case LINE_KIND_FXS: return "FXS";
    case LINE_KIND_FXO: return "FXO";
    case LINE_KIND_FXOM: return "FXOM";
    default: return "?";
  }
}

std::string Describe(uint32_t line, const LineView& v) {
  std::string text = "line " + std::to_string(line) + " " + KindName(v.kind) + ": " + v.state;
  if (v.polarityReversed) text += ", polarity reversed";
  if (v.cut) text += ", cut";
  if (!v.dialled.empty()) text += ", dialled " + v.dialled;
  if (v.display.valid) text += ", display " + v.display.number + (v.display.name.empty() ? "" : " " + v.display.name);
  return text;
}

CommandResult Lines(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 2, 2, kLinesUsage, &r, false);
  if (!t) return r;
  std::string text;
  for (uint32_t line = 0; line < t->board->Desc().TotalLines(); ++line) {
    const auto view = ViewLine(*t->board, line);
    if (!view) continue;
    if (!text.empty()) text += '\n';
    text += Describe(line, *view);
  }
  return {true, text.empty() ? "no analogue lines" : text};
}

constexpr FaultCommand kCommands[] = {
    {"ring", kRingUsage, "the exchange rings an FXO line, with caller ID", Ring},
    {"answer", kAnswerUsage, "the far end of a line answers", AnswerCmd},
    {"hangup", kHangUpUsage, "the far end of a line hangs up", HangUpCmd},
    {"digits", kDigitsUsage, "the far end of a line sends digits", Digits},
    {"busy", kBusyUsage, "the called party of an FXO line is busy or free", Busy},
    {"reverse", kReverseUsage, "the exchange reverses an FXO line's polarity", ReverseCmd},
    {"flash", kFlashUsage, "an FXS line's phone flashes", FlashCmd},
    {"cut", kCutUsage, "an FXO line breaks or is whole again", Cut},
    {"lines", kLinesUsage, "shows the far ends of a board's analogue lines", Lines},
};

}  // namespace

std::span<const FaultCommand> LineCommands() { return kCommands; }

}  // namespace qboard
