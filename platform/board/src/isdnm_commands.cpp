/*
 * Console commands that feed an ISDNM line: one replays a packet script, the other sends a group's
 * set-up record. Both check the argument count, resolve board and line through BoardLineArgs, then
 * call the Isdnm functions, whose refusal text is put after the board and line in the answer. The
 * handlers are reached through the table at the end.
 */
#include "qboard/isdnm_commands.h"

#include "qboard/isdnm_line.h"

namespace qboard {

namespace {

constexpr const char* kReplayUsage = "isdnm-replay BOARD LINE FILE";
constexpr const char* kSetUpUsage = "isdnm-setup BOARD LINE PROTOCOL [CHANNELS]";

CommandResult Error(std::string text) { return {false, std::move(text)}; }

// The board and line of args[1] and args[2]; null with *error set when they name none.
Board* BoardLineArgs(Machine& machine, std::span<const std::string> args, uint32_t* line, CommandResult* error) {
  const auto index = CommandNumber(args[1]);
  if (!index || *index >= machine.BoardCount()) {
    *error = Error("no board " + args[1]);
    return nullptr;
  }
  const auto number = CommandNumber(args[2]);
  // The line is checked here for being a number; whether the board has such an ISDNM line is found
  // out by the Isdnm functions.
  if (!number) {
    *error = Error("not a line: " + args[2]);
    return nullptr;
  }
  *line = *number;
  return &machine.GetBoard(*index);
}

std::string Where(std::span<const std::string> args) { return "board " + args[1] + " line " + args[2]; }

CommandResult Replay(Machine& machine, std::span<const std::string> args) {
  if (args.size() != 4) return Error(std::string("usage: ") + kReplayUsage);
  CommandResult r;
  uint32_t line = 0;
  Board* board = BoardLineArgs(machine, args, &line, &r);
  if (!board) return r;
  std::string why;
  // Tested before the file is loaded, so a wrong line is reported ahead of a bad script.
  if (!IsdnmCheckLine(*board, line, &why)) return Error(Where(args) + ": " + why);
  PacketScript script = LoadPacketScript(args[3]);
  if (!script.ok()) return Error(Where(args) + ": nothing replayed: " + args[3] + ": " + script.error);
  const size_t count = script.packets.size();
  // Read before the packets are moved away. The last time is also the largest, since the replay
  // refuses a list whose times go back.
  const uint32_t lastMs = count == 0 ? 0 : script.packets.back().timeMs;
  if (!IsdnmReplay(*board, line, std::move(script.packets), &why)) return Error(Where(args) + ": " + why);
  return {true, Where(args) + ": replaying " + std::to_string(count) + " packets over " + std::to_string(lastMs) +
                    " ms from " + args[3]};
}

CommandResult SetUp(Machine& machine, std::span<const std::string> args) {
  if (args.size() != 4 && args.size() != 5) return Error(std::string("usage: ") + kSetUpUsage);
  CommandResult r;
  uint32_t line = 0;
  Board* board = BoardLineArgs(machine, args, &line, &r);
  if (!board) return r;
  const auto protocol = CommandNumber(args[3]);
  // The limit keeps the cast to uint8_t below from losing bits.
  if (!protocol || *protocol > 0xFF) return Error("not a protocol code: " + args[3]);
  const auto channels = args.size() == 5 ? CommandNumber(args[4]) : std::optional<uint32_t>(1);
  // With four arguments channels is 1 and this cannot fail, so args[4] is read only when it is
  // there. Zero passes here and is refused by IsdnmSetUp.
  if (!channels || *channels > 0xFF) return Error("not a channel count: " + args[4]);
  std::string why;
  if (!IsdnmSetUp(*board, line, uint8_t(*channels), uint8_t(*protocol), &why)) return Error(Where(args) + ": " + why);
  return {true, Where(args) + ": its group set up for protocol " + args[3] + ", " + std::to_string(*channels) +
                    " channel(s) a line"};
}

constexpr FaultCommand kCommands[] = {
    {"isdnm-replay", kReplayUsage, "replays PBX traffic from a packet script onto an ISDNM line", Replay},
    {"isdnm-setup", kSetUpUsage, "sends the set-up record of an ISDNM line group", SetUp},
};

}  // namespace

std::span<const FaultCommand> IsdnmCommands() { return kCommands; }

}  // namespace qboard
