/*
 * Reads a machine description from text, one setting per line. A board line starts a new board and
 * the key lines after it apply to that board, so order matters. ParseMachine strips comments and
 * splits each line into tokens, ApplyKey stores the values, and NormaliseMachine checks the
 * finished machine and fills in the defaults. The first error stops the parse.
 */
#include <charconv>
#include <optional>
#include <vector>

#include "qboard/machine_desc.h"

namespace qboard {

namespace {

std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Blanks at the end of a line leave j equal to i, and no empty token is added. Carriage
    // returns count as blanks, so files with CRLF line ends parse alike.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<uint32_t> Number(std::string_view s, int base = 0) {
  if (base == 0) {
    base = 10;
    // from_chars takes no 0x prefix, so it is removed here: 0x1F becomes 1F in base 16, which is
    // 31. A leading zero alone does not mean octal; 010 is 10.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      s.remove_prefix(2);
      base = 16;
    }
  }
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The whole text has to be used up, so 12a is refused, as are an empty text, a minus sign and a
  // value beyond 32 bits.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<BoardModel> Model(std::string_view s) {
  for (BoardModel m : {BoardModel::QuillMX, BoardModel::QuillNX, BoardModel::QuillMW, BoardModel::QuillMK,
                       BoardModel::QuillMR}) {
    // A model may be given by name or by its enum number. An empty Number result compares unequal
    // to any value.
    if (s == ModelName(m) || Number(s) == uint32_t(m)) return m;
  }
  return std::nullopt;
}

std::optional<AtticKind> Attic(std::string_view s) {
  if (s == "FXS") return AtticKind::FXS;
  if (s == "FXO") return AtticKind::FXO;
  if (s == "FXOM") return AtticKind::FXOM;
  if (s == "E1") return AtticKind::E1;
  if (s == "ISDNM") return AtticKind::ISDNM;
  if (s == "DSP") return AtticKind::DSP;
  return std::nullopt;
}

std::optional<AtticDsp> Dsp(std::string_view s) {
  if (s == "TMS6713") return AtticDsp::TMS6713;
  if (s == "TMS6412") return AtticDsp::TMS6412;
  if (s == "TMS6412_SURF") return AtticDsp::TMS6412Surf;
  if (s == "AUDIOCODES") return AtticDsp::AudioCodes;
  return std::nullopt;
}

// Applies one key line to a board; an error text when it does not parse.
std::string ApplyKey(BoardDesc& b, const std::vector<std::string_view>& t) {
  const std::string_view key = t[0];
  // Counts the values after the key, not the key itself.
  auto want = [&](size_t n) { return t.size() == n + 1; };
  if (key == "frames" && want(1)) {
    if (t[1] != "ports" && t[1] != "memory") return "frames is 'ports' or 'memory'";
    b.memoryFrames = t[1] == "memory";
    return {};
  }
  if (key == "pci" && want(1)) {
    const size_t colon = t[1].find(':');
    // Without a colon this takes the whole text, and the empty dev makes the check below refuse
    // it. With base 16 given, a 0x prefix is not accepted.
    auto ven = Number(t[1].substr(0, colon), 16);
    auto dev = colon == std::string_view::npos ? std::nullopt : Number(t[1].substr(colon + 1), 16);
    if (!ven || !dev || *ven > 0xFFFF || *dev > 0xFFFF) return "pci wants VVVV:DDDD in hexadecimal";
    b.vendorId = uint16_t(*ven);
    b.deviceId = uint16_t(*dev);
    return {};
  }
  if (key == "attic" && want(2)) {
    auto kind = Attic(t[1]);
    if (!kind) return "unknown attic module '" + std::string(t[1]) + "'";
    AtticModule a{*kind, 1};
    if (*kind == AtticKind::DSP) {
      auto dsp = Dsp(t[2]);
      if (!dsp) return "unknown DSP module '" + std::string(t[2]) + "'";
      a.dsp = *dsp;
    } else {
      auto n = Number(t[2]);
      // Limits one module; the total over the board is checked later by NormaliseMachine.
      if (!n || *n > kMaxLinesPerBoard) return "bad line count '" + std::string(t[2]) + "'";
      a.count = *n;
    }
    b.attics.push_back(a);
    return {};
  }
  // The remaining keys each hold one number, so the key just picks the field to store it in.
  uint32_t* field = key == "factory"   ? &b.factoryNumber
                    : key == "hwflags" ? &b.hardwareFlags
                    : key == "dsptype" ? &b.dspType
                    : key == "irq"     ? &b.irq
                    : key == "h100"    ? &b.h100Lines
                                       : nullptr;
  // The keys handled above also end up here when their number of values is wrong, hence the
  // wording.
  if (!field) return "unknown key '" + std::string(key) + "' or wrong number of values";
  if (!want(1)) return "'" + std::string(key) + "' takes one value";
  auto n = Number(t[1]);
  if (!n) return "bad number '" + std::string(t[1]) + "'";
  *field = *n;
  // Giving the key turns H.100 on, whatever the number, even 0.
  if (field == &b.h100Lines) b.h100 = true;
  return {};
}

}  // namespace

MachineParseResult ParseMachine(std::string_view text) {
  MachineParseResult r;
  size_t lineNo = 0;
  auto fail = [&](const std::string& what) {
    r.ok = false;
    r.error = "line " + std::to_string(lineNo) + ": " + what;
    return r;
  };
  while (!text.empty()) {
    ++lineNo;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The test for npos is needed: npos + 1 wraps to 0, and the last line would be read again
    // without end.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto t = Tokens(line);
    if (t.empty()) continue;
    if (t[0] == "board") {
      if (t.size() != 2) return fail("'board' takes the board model");
      auto model = Model(t[1]);
      if (!model) return fail("unknown board model '" + std::string(t[1]) + "'");
      // Also limited by NormaliseMachine, but caught here the message can name the line.
      if (r.machine.boards.size() == kMaxBoards) return fail("more than 16 boards");
      r.machine.boards.push_back(BoardDesc{});
      r.machine.boards.back().model = *model;
      continue;
    }
    if (r.machine.boards.empty()) return fail("'" + std::string(t[0]) + "' before the first board");
    if (std::string e = ApplyKey(r.machine.boards.back(), t); !e.empty()) return fail(e);
  }
  if (std::string e = NormaliseMachine(r.machine); !e.empty()) {
    // This error concerns a board as a whole, so it names the board and has no line number.
    r.error = e;
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace qboard
