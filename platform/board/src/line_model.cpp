/*
 * Holds what the analogue line models share: decoding command words, queuing receipts, refusing
 * actions that do not suit a line, and turning far-end digits into codes. A parsed command names
 * its line, so the caller can pick the model that is to carry it out.
 */
#include "qboard/line_model.h"

#include <utility>

namespace qboard {

namespace {

// Words a command needs, besides the dial commands and the caller-ID block.
size_t FixedWords(uint8_t op, uint8_t param) {
  switch (op) {
    case opcode::kFxsBlock: return 4;
    case opcode::kFxoBlock: return 3;
    case opcode::kTone: return 2;
    case opcode::kRingFilter: return 2;
    case opcode::kDtmfDial: return param == kDtmfTimingParam ? 2 : 1;
    default: return 1;
  }
}

}  // namespace

std::optional<LineCommand> ParseLineCommand(std::span<const uint32_t> words) {
  if (words.empty()) return std::nullopt;
  LineCommand c;
  c.opcode = uint8_t(words[0] >> 24);
  c.param = uint8_t(words[0] >> 16);
  c.line = words[0] & 0xFFFF;
  size_t needed = FixedWords(c.opcode, c.param);
  if (c.opcode == opcode::kPulseDial || c.opcode == opcode::kToneDial) {
    // {op << 24 | n + 1, line, n codes}
    needed = 1 + (words[0] & 0xFFFF);
    // Refuses a count that leaves no room for the line number, and makes sure words[1] exists
    // before it is read.
    if (needed < 2 || words.size() < needed) return std::nullopt;
    c.param = 0;
    c.line = words[1] & 0xFFFF;
  } else if (c.opcode == opcode::kCallerIdBlock) {
    // Here param is a byte count, rounded up to whole words: 5 bytes need 1 + 8 / 4 = 3 words.
    needed = 1 + (size_t(c.param) + 3) / 4;
  }
  if (words.size() < needed) return std::nullopt;
  // A view into the caller's words, not a copy, so it must not outlive them. Surplus words are cut
  // off.
  c.words = words.first(needed);
  return c;
}

void Receipts::Add(uint8_t type, uint8_t code, std::span<const uint32_t> data) {
  std::vector<uint32_t> packet{ReceiptWord(type, code, line_)};
  packet.insert(packet.end(), data.begin(), data.end());
  packets_.push_back(std::move(packet));
}

// Hands over the queued packets and leaves an empty queue.
std::vector<std::vector<uint32_t>> Receipts::Take() { return std::exchange(packets_, {}); }

// These defaults answer for line types that do not override the action.
CommandResult LineModel::Ring(const CallerIdInfo&) { return Refuse("an FXS line's phone is rung by the board"); }
CommandResult LineModel::Flash() { return Refuse("only an FXS line's phone flashes"); }
CommandResult LineModel::SetBusy(bool) { return Refuse("only the far end of an FXO line can be busy"); }
CommandResult LineModel::ReversePolarity() { return Refuse("only the exchange behind an FXO line reverses polarity"); }
CommandResult LineModel::Cut(bool) { return Refuse("only an FXO line can be cut"); }

std::optional<std::vector<uint8_t>> LineModel::FarEndCodes(std::string_view digits, DialMode mode,
                                                           CommandResult* error) {
  std::vector<uint8_t> codes;
  for (char c : digits) {
    const size_t key = kDtmfKeys.find(c);
    // In tone mode the code is the key's position in kDtmfKeys; in pulse mode DialCodeOf decides.
    const auto code = mode == DialMode::Tone ? (key == std::string_view::npos ? std::nullopt : std::optional<uint8_t>(key))
                                             : DialCodeOf(mode, c);
    if (!code || (mode == DialMode::Pulse && *code == kDialWaitCode)) {
      *error = Refuse(std::string("cannot dial '") + c + (mode == DialMode::Pulse ? "' in pulse mode" : "' in tone mode"));
      return std::nullopt;
    }
    codes.push_back(*code);
  }
  if (codes.empty()) {
    *error = Refuse("no digits");
    return std::nullopt;
  }
  return codes;
}

}  // namespace qboard
