/*
 * Turns console commands into faults that a simulated board will show. A handler has BoardArg
 * check the word count and the board, looks its fault word up in a table and then sets fields in
 * BoardFaults through Board::Inject. Nothing is injected until all words have been accepted, so a
 * mistyped command leaves the board as it was.
 */
#include "qboard/fault_commands.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace qboard {

namespace {

template <class T>
struct Named {
  const char* name;
  T value;
};

// The words must match those in kBreakUsage, which is written out by hand. "length" is missing
// here because it takes a number and Break handles it separately.
constexpr Named<StreamFault> kStreamFaults[] = {
    {"zero-size", StreamFault::ZeroSize},   {"short-size", StreamFault::ShortSize},
    {"oversize", StreamFault::Oversize},    {"beyond-data", StreamFault::BeyondData},
    {"too-many", StreamFault::TooManyPackets}, {"assert", StreamFault::Assertion},
    {"halt", StreamFault::Halt},
};

// "normal" maps to None, which takes back a fault chosen earlier.
constexpr Named<ReceiptFault> kReceiptFaults[] = {
    {"normal", ReceiptFault::None},
    {"never", ReceiptFault::Never},
    {"missing-dsp", ReceiptFault::MissingDspReceipt},
    {"out-of-order", ReceiptFault::OutOfOrder},
    {"no-count", ReceiptFault::NoCount},
    {"too-many", ReceiptFault::TooManyElements},
    {"bad-weight", ReceiptFault::BadWeightEntry},
    {"assert", ReceiptFault::Assertion},
    {"dsp-first", ReceiptFault::DspReceiptsFirst},
};

// The match is exact, including case; an unknown word gives nullopt.
template <class T, size_t N>
std::optional<T> Find(const Named<T> (&table)[N], const std::string& word) {
  for (const auto& n : table) {
    if (word == n.name) return n.value;
  }
  return std::nullopt;
}

constexpr const char* kBreakUsage = "break BOARD zero-size|short-size|oversize|beyond-data|too-many|assert|halt|length N";
constexpr const char* kReceiptsUsage =
    "receipts BOARD normal|never|missing-dsp|out-of-order|no-count|too-many|bad-weight|assert|dsp-first";
constexpr const char* kIrqUsage = "irq BOARD stuck|normal";

CommandResult Error(std::string text) { return {false, std::move(text)}; }

// The board the second word names; null with *error set when there is none.
Board* BoardArg(Machine& machine, std::span<const std::string> args, size_t words, const char* usage,
               CommandResult* error) {
  // The count includes the command word, so BOARD is args[1].
  if (args.size() != words) {
    *error = Error(std::string("usage: ") + usage);
    return nullptr;
  }
  const auto index = CommandNumber(args[1]);
  // Boards count from 0: with two boards, 2 gets the same error as a word that is no number.
  if (!index || *index >= machine.BoardCount()) {
    *error = Error("no board " + args[1]);
    return nullptr;
  }
  return &machine.GetBoard(*index);
}

CommandResult Break(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  // "break 0 length" without N has three words, so it is looked up as a fault name and reported as
  // unknown.
  const bool length = args.size() == 4 && args[2] == "length";
  Board* board = BoardArg(machine, args, length ? 4 : 3, kBreakUsage, &r);
  if (!board) return r;
  if (length) {
    const auto n = CommandNumber(args[3]);
    if (!n) return Error("not a length: " + args[3]);
    board->Inject([&](BoardFaults& f) {
      // A flag of its own marks the request, so a length of 0 can be asked for as well.
      f.firmware.corruptNextBlock = true;
      f.firmware.corruptBlockLength = *n;
    });
    return {true, "board " + args[1] + ": the next block has length word " + args[3]};
  }
  const auto fault = Find(kStreamFaults, args[2]);
  if (!fault) return Error("unknown packet fault: " + args[2]);
  board->Inject([&](BoardFaults& f) { f.firmware.nextBlock = *fault; });
  return {true, "board " + args[1] + ": the next block carries the " + args[2] + " fault"};
}

CommandResult Receipts(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  Board* board = BoardArg(machine, args, 3, kReceiptsUsage, &r);
  if (!board) return r;
  const auto fault = Find(kReceiptFaults, args[2]);
  if (!fault) return Error("unknown receipt fault: " + args[2]);
  board->Inject([&](BoardFaults& f) { f.firmware.receipts = *fault; });
  return {true, "board " + args[1] + ": receipts " + args[2] + " from its next start"};
}

CommandResult Irq(Machine& machine, std::span<const std::string> args) {
  CommandResult r;
  Board* board = BoardArg(machine, args, 3, kIrqUsage, &r);
  if (!board) return r;
  // The test below only looks for "stuck", so without this check a mistyped word would count as
  // "normal".
  if (args[2] != "stuck" && args[2] != "normal") return Error(std::string("usage: ") + kIrqUsage);
  const bool stuck = args[2] == "stuck";
  board->Inject([&](BoardFaults& f) { f.stuckPciInterrupt = stuck; });
  return {true, "board " + args[1] + ": interrupt " + args[2]};
}

constexpr FaultCommand kCommands[] = {
    {"break", kBreakUsage, "breaks the next block a board sends", Break},
    {"receipts", kReceiptsUsage, "bends the configuration receipts of a board's next start", Receipts},
    {"irq", kIrqUsage, "makes a board's interrupt stick or behave", Irq},
};

}  // namespace

// Reads a decimal number, or a hexadecimal one after 0x. The whole word must be used and fit 32
// bits: "0x10" gives 16 and "010" gives 10, while "12a", "-1", "0x" and "4294967296" give nullopt.
std::optional<uint32_t> CommandNumber(const std::string& word) {
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const char* first = word.data() + (hex ? 2 : 0);
  const char* last = word.data() + word.size();
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::span<const FaultCommand> FaultCommands() { return kCommands; }

}  // namespace qboard
