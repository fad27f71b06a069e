// The firmware's model of one analogue line and its far end: the commands it obeys, the
// receipts it sends, the scenario calls that move its far end, and what a test can see of it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qboard/caller_id.h"
#include "qboard/digit_sender.h"
#include "qboard/fault_commands.h"
#include "qboard/line_receipts.h"
#include "quill/enums.h"

namespace qboard {

// One command as the host sent it: its words, the opcode and parameter of the first, and
// the line it names (word 1 for the dial commands, else bits 15-0 of word 0).
struct LineCommand {
  uint8_t opcode = 0;
  uint8_t param = 0;
  uint32_t line = 0;
  std::span<const uint32_t> words;
};

// Reads one command from a packet's payload words; nullopt when the words are too few for
// the opcode (a dial command's count or a caller-ID block's length past the words).
std::optional<LineCommand> ParseLineCommand(std::span<const uint32_t> words);

// Receipts a line queues for the board to send.
class Receipts {
 public:
  explicit Receipts(uint32_t line) : line_(line) {}
  void State(uint8_t code) { Add(receipt::kLineState, code, {}); }
  void Add(uint8_t type, uint8_t code, std::span<const uint32_t> data);
  std::vector<std::vector<uint32_t>> Take();
  bool Empty() const { return packets_.empty(); }

 private:
  uint32_t line_;
  std::vector<std::vector<uint32_t>> packets_;
};

// What a test or the console sees of a line.
struct LineView {
  TLineKind kind = LINE_KIND_FXS;
  std::string state;           // the far end's state, as a word: "idle", "ringing", "dial tone" ...
  bool offHook = false;        // FXO: the host's hook as it took effect; FXS: the phone's hook
  bool ringing = false;        // FXO: the exchange rings the line; FXS: the phone's bell rings
  bool polarityReversed = false;
  bool cut = false;            // FXO: the line is broken
  bool locked = false;         // FXS
  std::string dialled;         // FXO: the number the exchange collected for the last call
  std::string heard;           // digits the far end heard from the board (in a call, or an FXS phone)
  uint32_t toneHz = 0;         // the tone the board plays to the far end
  uint32_t pbxTone = 0;        // the PBX tone code it plays (0 none)
  CallerIdDisplay display;     // FXS: the phone's caller-ID display
  uint32_t callerIdMode = 0;
  int8_t rxGain = 0;
  int8_t txGain = 0;
};

// Commands and scenario calls change the line at once; what the line reports waits in its
// receipts until the board takes them, on its tick.
class LineModel {
 public:
  explicit LineModel(uint32_t line) : out_(line) {}
  virtual ~LineModel() = default;
  virtual void Command(const LineCommand& command) = 0;
  virtual void Tick() = 0;  // 10 ms
  virtual LineView View() const = 0;
  Receipts& Out() { return out_; }

  // Scenario: what the far end does.
  virtual CommandResult Ring(const CallerIdInfo& callerId);
  virtual CommandResult Answer() = 0;
  virtual CommandResult HangUp() = 0;
  virtual CommandResult SendDigits(std::string_view digits, DialMode mode) = 0;
  virtual CommandResult Flash();
  virtual CommandResult SetBusy(bool busy);
  virtual CommandResult ReversePolarity();
  virtual CommandResult Cut(bool cut);

 protected:
  static CommandResult Refuse(std::string why) { return {false, std::move(why)}; }
  static CommandResult Done(std::string what) { return {true, std::move(what)}; }
  // The codes of a far end's dial string (tone: the 16 keys, D among them; pulse: '0'..'9');
  // nullopt (with the reason) when it has a character the mode cannot send.
  static std::optional<std::vector<uint8_t>> FarEndCodes(std::string_view digits, DialMode mode, CommandResult* error);
  // Counts a timer down; true at the tick it runs out. A zero timer is off.
  static bool Expired(uint32_t& ticks) { return ticks && --ticks == 0; }

  Receipts out_;
};

}  // namespace qboard
