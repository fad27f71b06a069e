// The E1 far ends as scenario calls and console commands.
#include <string>

#include "command_args.h"
#include "qboard/e1_trunks.h"
#include "qboard/machine.h"

namespace qboard {

namespace {

using command_args::Number;
using command_args::Target;
using command_args::Usage;

// Runs fn on the board's E1Trunks model inside WithFirmware and hands back its result. The error
// set beforehand is what the caller gets when the callback does not run. The callbacks capture
// arguments and results by reference, so they must finish before this returns.
template <class Fn>
CommandResult OnTrunks(Board& board, Fn&& fn) {
  CommandResult result{false, "the board has no firmware"};
  board.WithFirmware([&](Firmware& fw) { result = fn(fw.Model<E1Trunks>(), static_cast<FirmwareContext&>(fw)); });
  return result;
}

// Each usage text serves twice, as the error for a wrong call and as the help entry in kCommands.
// The word counts passed to Parse must agree with it and include the command word itself, so
// "e1-ring BOARD LINE CALLED" is 4.
constexpr const char* kRingUsage = "e1-ring BOARD LINE CALLED [CALLING]";
constexpr const char* kAnswerUsage = "e1-answer BOARD LINE";
constexpr const char* kHangUpUsage = "e1-hangup BOARD LINE [CAUSE]";
constexpr const char* kDigitsUsage = "e1-digits BOARD LINE DIGITS";
constexpr const char* kBusyUsage = "e1-busy BOARD LINE [on|off]";
constexpr const char* kSyncUsage = "e1-sync BOARD TRUNK [on|off]";
constexpr const char* kDChannelUsage = "e1-dchannel BOARD TRUNK [on|off]";
constexpr const char* kRestartFailUsage = "e1-restart-fail BOARD TRUNK [on|off]";
constexpr const char* kLinesUsage = "e1-lines BOARD";

// Every number after BOARD names a line or a trunk.
std::optional<Target> Parse(Machine& machine, std::span<const std::string> args, size_t min, size_t max,
                            const char* usage, CommandResult* error) {
  return command_args::Parse(machine, args, min, max, usage, "number", error);
}

// The setter is a template argument, so an on/off command needs only its setter and its usage
// text. The number is passed on unchecked against the board; the setter in E1Trunks rejects an
// unknown line or trunk.
template <CommandResult (*Call)(Board&, uint32_t, bool)>
CommandResult Switch(Machine& machine, std::span<const std::string> args, const char* usage) {
  return command_args::Switch<Call>(machine, args, usage, "number");
}

CommandResult RingCmd(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 4, 5, kRingUsage, &r);
  // Without CALLING an empty string is passed, and E1Trunks::Ring then leaves the calling number
  // out of the setup message.
  return t ? RingE1Line(*t->board, t->number, args[3], args.size() > 4 ? args[4] : std::string()) : r;
}

CommandResult AnswerCmd(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 3, kAnswerUsage, &r);
  return t ? AnswerE1Line(*t->board, t->number) : r;
}

CommandResult HangUpCmd(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 4, kHangUpUsage, &r);
  if (!t) return r;
  // This cause is sent when the command gives none.
  uint32_t cause = 16;
  if (args.size() == 4) {
    const auto value = Number(args[3]);
    // The limit also keeps the value within the uint8_t cast below; 128 or a word that is no
    // number gets the usage text.
    if (!value || *value > 127) return Usage(kHangUpUsage);
    cause = *value;
  }
  return HangUpE1Line(*t->board, t->number, uint8_t(cause));
}

CommandResult DigitsCmd(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 4, 4, kDigitsUsage, &r);
  return t ? SendE1Digits(*t->board, t->number, args[3]) : r;
}

CommandResult BusyCmd(Machine& m, std::span<const std::string> a) { return Switch<SetE1LineBusy>(m, a, kBusyUsage); }
CommandResult SyncCmd(Machine& m, std::span<const std::string> a) { return Switch<SetE1TrunkSync>(m, a, kSyncUsage); }
CommandResult DChannelCmd(Machine& m, std::span<const std::string> a) {
  return Switch<SetE1DChannel>(m, a, kDChannelUsage);
}
CommandResult RestartFailCmd(Machine& m, std::span<const std::string> a) {
  return Switch<SetE1RestartFails>(m, a, kRestartFailUsage);
}

// Builds one line of text per trunk, followed by an indented line for each of its time slots that
// is in a call. Idle slots are left out, so a quiet board shows just its trunks.
CommandResult LinesCmd(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  const auto t = Parse(machine, args, 2, 2, kLinesUsage, &r);
  if (!t) return r;
  return OnTrunks(*t->board, [](E1Trunks& e1, FirmwareContext&) {
    std::string text;
    for (uint32_t i = 0; i < e1.TrunkCount(); ++i) {
      // Trunk gives nullopt for an index past the last trunk, so the dereference relies on the
      // loop bound.
      const E1TrunkView v = *e1.Trunk(i);
      if (!text.empty()) text += '\n';
      text += "trunk " + std::to_string(i) + ": " + (v.synchronised ? "synchronised" : "not synchronised") +
              (v.dChannelUp ? ", D channel up" : ", D channel down");
      // This counts on the line numbers of a trunk running on from firstLine without a gap, since
      // Line gives nullopt for a number that is no time slot.
      for (uint32_t line = v.firstLine; line < v.firstLine + v.lines; ++line) {
        const E1LineView l = *e1.Line(line);
        // The comparison is with the text from StateName in the E1Trunks code, so the two must
        // change together.
        if (l.state == "idle") continue;
        text += "\n  line " + std::to_string(line) + ": " + l.state + " CRN " + std::to_string(l.crn) + " called " +
                l.called + (l.calling.empty() ? "" : " calling " + l.calling);
      }
    }
    // Each trunk adds text even when all its slots are idle, so empty text means there are no
    // trunks.
    return CommandResult{true, text.empty() ? "no E1 trunks" : text};
  });
}

// A row joins the command word, its usage, its help text and its handler; E1Commands hands out
// this table as it stands.
constexpr FaultCommand kCommands[] = {
    {"e1-ring", kRingUsage, "the network offers a call on an E1 time slot", RingCmd},
    {"e1-answer", kAnswerUsage, "the called party of an outgoing E1 call answers", AnswerCmd},
    {"e1-hangup", kHangUpUsage, "the far end releases an E1 call", HangUpCmd},
    {"e1-digits", kDigitsUsage, "more called digits of an incoming E1 call", DigitsCmd},
    {"e1-busy", kBusyUsage, "the called party of the next E1 call is busy or free", BusyCmd},
    {"e1-sync", kSyncUsage, "an E1 trunk gains or loses synchronisation", SyncCmd},
    {"e1-dchannel", kDChannelUsage, "an E1 trunk's D channel comes up or goes down", DChannelCmd},
    {"e1-restart-fail", kRestartFailUsage, "an E1 trunk's restarts fail or succeed", RestartFailCmd},
    {"e1-lines", kLinesUsage, "shows a board's E1 trunks and their calls", LinesCmd},
};

}  // namespace

// This and the functions after it are the scenario calls, and the console handlers above go
// through them too. Checks on the line and its state are left to E1Trunks, whose refusal comes
// back as the result.
CommandResult RingE1Line(Board& board, uint32_t line, std::string_view called, std::string_view calling) {
  return OnTrunks(board, [&](E1Trunks& e1, FirmwareContext& ctx) { return e1.Ring(ctx, line, called, calling); });
}
CommandResult AnswerE1Line(Board& board, uint32_t line) {
  return OnTrunks(board, [&](E1Trunks& e1, FirmwareContext& ctx) { return e1.Answer(ctx, line); });
}
CommandResult HangUpE1Line(Board& board, uint32_t line, uint8_t cause) {
  return OnTrunks(board, [&](E1Trunks& e1, FirmwareContext& ctx) { return e1.HangUp(ctx, line, cause); });
}
CommandResult SendE1Digits(Board& board, uint32_t line, std::string_view digits) {
  return OnTrunks(board, [&](E1Trunks& e1, FirmwareContext& ctx) { return e1.SendDigits(ctx, line, digits); });
}
CommandResult SetE1LineBusy(Board& board, uint32_t line, bool busy) {
  return OnTrunks(board, [&](E1Trunks& e1, FirmwareContext&) { return e1.SetBusy(line, busy); });
}
CommandResult SetE1TrunkSync(Board& board, uint32_t trunk, bool synchronised) {
  return OnTrunks(board,
                  [&](E1Trunks& e1, FirmwareContext& ctx) { return e1.SetSynchronised(ctx, trunk, synchronised); });
}
CommandResult SetE1DChannel(Board& board, uint32_t trunk, bool up) {
  return OnTrunks(board, [&](E1Trunks& e1, FirmwareContext& ctx) { return e1.SetDChannel(ctx, trunk, up); });
}
CommandResult SetE1RestartFails(Board& board, uint32_t trunk, bool fails) {
  return OnTrunks(board, [&](E1Trunks& e1, FirmwareContext&) { return e1.SetRestartFails(trunk, fails); });
}

// The view stays empty both when OnTrunks finds no firmware and when the line is no time slot; the
// caller cannot tell the two apart.
std::optional<E1LineView> ViewE1Line(Board& board, uint32_t line) {
  std::optional<E1LineView> view;
  OnTrunks(board, [&](E1Trunks& e1, FirmwareContext&) {
    view = e1.Line(line);
    return CommandResult{};
  });
  return view;
}

// Gives the caller its own list, which is empty without firmware. The model goes on collecting
// messages until ClearE1Received or a restart of the model empties its list.
std::vector<E1Message> E1Received(Board& board) {
  std::vector<E1Message> messages;
  OnTrunks(board, [&](E1Trunks& e1, FirmwareContext&) {
    messages = e1.Received();
    return CommandResult{};
  });
  return messages;
}

// Without firmware this does nothing, and the error from OnTrunks is dropped.
void ClearE1Received(Board& board) {
  OnTrunks(board, [](E1Trunks& e1, FirmwareContext&) {
    e1.ClearReceived();
    return CommandResult{};
  });
}

std::span<const FaultCommand> E1Commands() { return kCommands; }

}  // namespace qboard
