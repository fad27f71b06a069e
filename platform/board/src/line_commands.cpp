/*
 * Console commands that act as the far end of a board's analogue lines: ringing, answering,
 * dialling, cutting and so on. Each handler has its arguments checked by the shared command_args
 * helpers, which yield a board and a number or a ready error. It then calls the matching line
 * scenario function and returns that function's result as its own. The lines command instead
 * collects a view of each line and prints them. The table at the end ties the command names to the
 * handlers.
 */
#include "qboard/line_commands.h"

#include <optional>
#include <string>

#include "command_args.h"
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

using command_args::Target;
using command_args::Usage;

// The number after BOARD names a line.
std::optional<Target> Parse(Machine& machine, std::span<const std::string> args, size_t min, size_t max,
                            const char* usage, CommandResult* error) {
  return command_args::Parse(machine, args, min, max, usage, "line", error);
}

CommandResult Ring(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 6, kRingUsage, &r);
  if (!t) return r;
  // Index of the first argument not yet used; it moves past the format word when there is one.
  size_t at = 3;
  std::optional<CallerIdFormat> format;
  if (args.size() > at) {
    // A word that is none of the three leaves format empty and is taken as the number, so the
    // format can be left out.
    if (args[at] == "sdmf") format = CallerIdFormat::Sdmf;
    if (args[at] == "mdmf") format = CallerIdFormat::Mdmf;
    if (args[at] == "none") format = CallerIdFormat::None;
    if (format) ++at;
  }
  // Parse allows six arguments, which fits only the form with a format word. Without one, at is
  // still 3 and a sixth argument is one too many: 6 > 3 + 2.
  if (args.size() > at + 2) return Usage(kRingUsage);
  CallerIdInfo id;
  if (args.size() > at) id.number = args[at];
  if (args.size() > at + 1) id.name = args[at + 1];
  // A format that was given wins. Otherwise it follows from what is left: number and name give
  // MDMF, a number alone gives SDMF, nothing gives None. So five arguments without a format word,
  // at being 3, choose MDMF.
  id.format = format ? *format
              : args.size() > at + 1 ? CallerIdFormat::Mdmf
              : args.size() > at     ? CallerIdFormat::Sdmf
                                     : CallerIdFormat::None;
  return RingLine(*t->board, t->number, id);
}

// Serves the commands that take nothing but a board and a line. The scenario function is a
// template argument, so each wrapper below has the plain handler signature the command table
// needs.
template <CommandResult (*Call)(Board&, uint32_t)>
CommandResult Plain(Machine& machine, std::span<const std::string> args, const char* usage) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 3, usage, &r);
  return t ? Call(*t->board, t->number) : r;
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
    // Checked before anything is sent, so a misspelt mode gives the usage text and does not fall
    // back to tone.
    if (args[4] != "tone" && args[4] != "pulse") return Usage(kDigitsUsage);
    mode = args[4] == "pulse" ? DialMode::Pulse : DialMode::Tone;
  }
  return SendLineDigits(*t->board, t->number, args[3], mode);
}

CommandResult Busy(Machine& m, std::span<const std::string> a) {
  // Switch deals with the optional on or off word and calls the function named in the template
  // argument.
  return command_args::Switch<SetLineBusy>(m, a, kBusyUsage, "line");
}
CommandResult Cut(Machine& m, std::span<const std::string> a) {
  return command_args::Switch<CutLine>(m, a, kCutUsage, "line");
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
  // Number and name are shown only while the display is marked valid; the name is left out when
  // empty.
  if (v.display.valid) text += ", display " + v.display.number + (v.display.name.empty() ? "" : " " + v.display.name);
  return text;
}

CommandResult Lines(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  // Exactly one argument follows the command name here, so t->number has no meaning and is not
  // used.
  const auto t = Parse(machine, args, 2, 2, kLinesUsage, &r);
  if (!t) return r;
  std::string text;
  // Walks the numbers of all lines, digital ones too. ViewLine returns nothing for a line without
  // an analogue model, and such lines are skipped.
  for (uint32_t line = 0; line < t->board->Desc().TotalLines(); ++line) {
    const auto view = ViewLine(*t->board, line);
    if (!view) continue;
    // The break goes before each entry but the first, so the text does not end in an empty line.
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

// The span points at a constant table with static lifetime, so callers may keep it.
std::span<const FaultCommand> LineCommands() { return kCommands; }

}  // namespace qboard
