// The argument words of the console commands that name a board and a line or trunk:
// "COMMAND BOARD NUMBER ...".
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qboard/fault_commands.h"
#include "qboard/machine.h"

namespace qboard::command_args {

// A whole decimal word; nullopt for anything else.
inline std::optional<uint32_t> Number(const std::string& word) {
  uint32_t value = 0;
  const char* last = word.data() + word.size();
  const auto [end, error] = std::from_chars(word.data(), last, value);
  if (word.empty() || error != std::errc() || end != last) return std::nullopt;
  return value;
}

inline CommandResult Usage(const char* usage) { return {false, std::string("usage: ") + usage}; }

struct Target {
  Board* board = nullptr;
  uint32_t number = 0;  // the line or the trunk
};

// BOARD from args[1] and, when there is a third word, the number in it (`what` names it
// in the error), with between min and max words in all.
inline std::optional<Target> Parse(Machine& machine, std::span<const std::string> args, size_t min, size_t max,
                                   const char* usage, const char* what, CommandResult* error) {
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
  if (args.size() < 3) return t;
  const auto number = Number(args[2]);
  if (!number) {
    *error = {false, std::string("not a ") + what + ": " + args[2]};
    return std::nullopt;
  }
  t.number = *number;
  return t;
}

// "on" (the default when the word is absent) or "off"; nullopt for another word.
inline std::optional<bool> OnOff(std::span<const std::string> args, size_t at) {
  if (args.size() <= at || args[at] == "on") return true;
  if (args[at] == "off") return false;
  return std::nullopt;
}

// "COMMAND BOARD NUMBER [on|off]" calling Call with the board, the number and the switch.
template <CommandResult (*Call)(Board&, uint32_t, bool)>
CommandResult Switch(Machine& machine, std::span<const std::string> args, const char* usage, const char* what) {
  CommandResult r;
  const auto t = Parse(machine, args, 3, 4, usage, what, &r);
  if (!t) return r;
  const auto on = OnOff(args, 3);
  return on ? Call(*t->board, t->number, *on) : Usage(usage);
}

}  // namespace qboard::command_args
