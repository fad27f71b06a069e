#include "ProtocolNec.h"

#include <algorithm>

#include "NecText.h"

namespace {

// Exchange sub-packets: header 0x40 | length (31: the length is the next byte), command byte,
// as many parameter bytes as the length says.
constexpr std::uint8_t kHeaderMask = 0xE0;
constexpr std::uint8_t kHeader = 0x40;
constexpr int kLongLength = 31;

constexpr std::uint8_t kLampGroup = 0x50;
constexpr std::uint8_t kDisplayGroup = 0x60;
constexpr std::uint8_t kInCallLamp = 0x53;
constexpr std::uint8_t kSpeakerLampOn = 0x57;
constexpr std::uint8_t kSpeakerLampOff = 0x50;
constexpr std::uint8_t kLampSteady = 1;
constexpr std::uint8_t kSpeakerState = 7;

// Set words: a 12-bit header and a 12-bit value.
constexpr std::uint16_t kKeyHeader = 0x320;
constexpr std::uint16_t kRingOffHeader = 0x350;
constexpr std::uint16_t kHookHeader = 0x360;
constexpr std::uint16_t kKeyMask = 0xF0F;
constexpr std::uint16_t kKeyCommand = 0x700;
constexpr int kAllKeysOff = 15;
constexpr std::uint16_t kRingOff = 0x700;
constexpr std::uint16_t kSpeakerKey = 0x770;
constexpr std::uint16_t kHookDown = 0x700;
constexpr std::uint16_t kHookUp = 0x710;
constexpr std::string_view kKeyChars = " 1234567890*#";

bool inGroup(std::uint8_t c, std::uint8_t group) { return (c & 0xF0) == group; }

// Commands that need no action.
bool isPlainCommand(std::uint8_t c) {
  switch (c >> 4) {
    case 0x1: return c == 0x10 || c == 0x12 || c == 0x13 || c == 0x17 || c == 0x1A || c == 0x1F;
    case 0x3: return c == 0x30 || c == 0x34 || c == 0x36 || c == 0x37 || c == 0x38;
    case 0x7: return true;
    default: break;
  }
  switch (c) {
    case 0x80: case 0x90: case 0xAC: case 0xAD: case 0xAE: case 0xAF: case 0xB0: case 0xB6: case 0xB7:
    case 0xBA: case 0xBB: case 0xBE: case 0xBF: case 0xC2: case 0xC3: case 0xD2: case 0xD5: case 0xD7:
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xE6: case 0xE8: case 0xE9: case 0xEA: case 0xEB:
    case 0xEE:
      return true;
    default: return false;
  }
}

const PacketRules kTaRules = [] {
  PacketRules r;
  r.direction = "TA  ";
  r.minLength = ProtocolNec::kTaLength;
  r.maxLength = ProtocolNec::kTaLength;
  r.sizeError = "[Unknown Packet!] ";
  r.version = VersionMark::Ver2048;
  return r;
}();

}  // namespace

ProtocolNec::ProtocolNec() : BaseProtocol(kName) { clearDisplay(); }

std::string_view ProtocolNec::displayRow(int row) const {
  const auto& text = display_[static_cast<std::size_t>(row)];
  return {text.data(), text.size()};
}

// --- Exchange packets -------------------------------------------------------------------------

// Bytes outside sub-packets are passed over. A sub-packet cut by the end of the packet holds the
// bytes up to that end: it is decoded and traced over them.
void ProtocolNec::onAtsPacket(const std::uint8_t* data, int len) {
  countPacket(Direction::Ats);
  for (int at = 0; at < len;) {
    if ((data[at] & kHeaderMask) != kHeader) {
      ++at;
      continue;
    }
    int declared = data[at] & 0x1F;
    int command = at + 1;
    if (declared == kLongLength) {
      declared = command < len ? data[command] : 0;
      ++command;
    }
    int end = std::min(len, command + declared + 1);
    clearAnnotation();
    rowText_.clear();
    if (end > command) decodeSubPacket(data + command, declared, end - command);
    trace("ATS ", data + at, end - at);
    at = std::max(end, command);
  }
}

void ProtocolNec::decodeSubPacket(const std::uint8_t* command, int declared, int present) {
  decodeCommand(command, declared, present);
  switch (classifyText(rowText_, true)) {
    case nec::TEXT_WORDS:
      annotate("[-Text] ");
      parseWords(rowText_);
      break;
    case nec::TEXT_NUMBER: findNumber(rowText_); break;
    default: break;
  }
}

void ProtocolNec::decodeCommand(const std::uint8_t* command, int declared, int present) {
  std::uint8_t c = command[0];
  if (c < 0x10 || c > 0xEF) {
    annotate("[UNKNOWN packet!] ");
  } else if (inGroup(c, 0x20)) {
    if ((c & 0x0F) + 1 != declared) annotate("[Invalid 2x command length!] ");
  } else if (inGroup(c, kLampGroup)) {
    decodeLamps(command, present);
  } else if (inGroup(c, kDisplayGroup)) {
    writeDisplay(command, present);
  } else if (c == 0xA0 || c == 0xA1) {
    setHookFlag(false);
  } else if (c == 0xA4 || c == 0xA5) {
    setHookFlag(true);
  } else if (!isPlainCommand(c)) {
    annotate("[UNKNOWN packet!] ");
  }
}

void ProtocolNec::setHookFlag(bool up) {
  if (!up) {
    hookFlag_ = false;
    evaluateHook();
    annotate("[ATS HOOK FLAG=DOWN] ");
    return;
  }
  if (callType_ != INCOMING) callType_ = OUTGOING;
  bool changed = !hookFlag_;
  hookFlag_ = true;
  if (changed) evaluateHook();
  annotate("[ATS HOOK FLAG=UP] ");
}

// Pairs {command 0x5x, value}.
void ProtocolNec::decodeLamps(const std::uint8_t* pairs, int count) {
  for (int j = 0; j < count; j += 2) {
    std::uint8_t lamp = pairs[j];
    if (!inGroup(lamp, kLampGroup)) {
      annotate("[ERR: no 5x command in 5x packet!] ");
      return;
    }
    if (j + 1 >= count) return;
    std::uint8_t value = pairs[j + 1];
    if (lamp == kInCallLamp && value == kLampSteady) {
      annotate("[InCall!] ");
      if (callType_ != INCOMING) {
        if (callType_ == NO_CALL) callType_ = INCOMING;
        inCall_ = true;
        if (call().idle()) call().ring();
        rescanDisplay();
      }
    } else if (lamp == kSpeakerLampOn && value == kSpeakerState) {
      annotate("[SP LED On] ");
      speakerLed_ = true;
      evaluateHook();
    } else if (lamp == kSpeakerLampOff && value == kSpeakerState) {
      annotate("[SP LED Off] ");
      if (speakerLed_) rescanDisplay();
      speakerLed_ = false;
      evaluateHook();
    } else if ((lamp == kSpeakerLampOff || lamp == kSpeakerLampOn) && value == kLampSteady) {
      if (inCall_) {
        annotate("[InCall End] ");
        if (!call().inCall()) endOfCall();
      }
      inCall_ = false;
    }
  }
}

// Entries {command 0x6x, position (row << 5 | column), (command & 0x0F) + 1 characters}.
void ProtocolNec::writeDisplay(const std::uint8_t* entries, int count) {
  for (int j = 0; j < count;) {
    std::uint8_t command = entries[j];
    if (!inGroup(command, kDisplayGroup)) {
      annotate("[ERR: no 6x command in 6x packet!] ");
      return;
    }
    if (j + 1 >= count) return;
    std::uint8_t position = entries[j + 1];
    int row = position >> 5;
    if (row >= kRows) {
      annotatef(" [ERR: Invalid Display string number = %u ", static_cast<unsigned>(row));
      annotate("]");
      return;
    }
    int length = std::min((command & 0x0F) + 1, count - (j + 2));
    std::string characters;
    for (int k = 0; k < length; ++k)
      characters += static_cast<char>(nec::translateDisplayChar(entries[j + 2 + k]));
    writeRow(row, position & 0x1F, characters);
    j += 2 + (command & 0x0F) + 1;
  }
}

// A write that starts with a zero byte clears as many characters. Characters past the 32nd
// column are not part of the display.
void ProtocolNec::writeRow(int row, int column, const std::string& characters) {
  std::string text = !characters.empty() && characters[0] != '\0' ? characters : std::string(characters.size(), ' ');
  auto& cells = display_[static_cast<std::size_t>(row)];
  for (std::size_t k = 0; k < text.size() && column + k < cells.size(); ++k) cells[column + k] = text[k];
  rowExtent_ = std::max(rowExtent_, std::min(kColumns, column + static_cast<int>(text.size())));
  annotatef(" (%u, %u) <- [", static_cast<unsigned>(row), static_cast<unsigned>(column));
  annotate(text);
  annotate("]");
  // A write that starts a row is classified when a later write continues it.
  if (row == lastRow_ && column > lastColumn_) {
    rowAccum_ += text;
    rowText_ = rowAccum_;
  } else {
    rowAccum_ = text;
    lastRow_ = row;
  }
  lastColumn_ = column;
}

void ProtocolNec::rescanDisplay() {
  for (const auto& cells : display_) {
    std::string text(cells.data(), cells.size());
    text.resize(std::min(text.find('\0'), static_cast<std::size_t>(rowExtent_)));
    switch (classifyText(text, false)) {
      case nec::TEXT_WORDS: parseWords(text); break;
      case nec::TEXT_NUMBER: findNumber(text); break;
      default: break;
    }
  }
}

int ProtocolNec::classifyText(const std::string& text, bool annotateText) {
  if (text.empty()) return nec::TEXT_NONE;
  if (annotateText) {
    annotate(" text : [");
    annotate(text);
    annotate("] ");
  }
  nec::TextClass kind = nec::classifyText(text);
  if (annotateText) annotate(kind.note);
  keywordSeen_ = kind.keyword;
  if (kind.decided) return kind.kind;
  if (blockNumber_) return nec::TEXT_NONE;
  if (inCall_) keywordSeen_ = true;
  return nec::TEXT_NUMBER;
}

// The outgoing number goes out when a call keyword stands with it or when it is shown twice;
// digits the display adds to it later follow once.
void ProtocolNec::findNumber(const std::string& text) {
  if (call().idle()) return;
  std::string number = nec::findNumberRun(text);
  annotate("[Number = ");
  annotate(number);
  annotate("] ");
  if (callType_ == NO_CALL || number.size() < 3) return;
  if (number == dialledDigits_) {
    lastNumber_ = number;
    return;
  }
  if (numberSent_) {
    if (callType_ == OUTGOING && !extraSent_ && number.size() > lastNumber_.size() &&
        number.compare(0, lastNumber_.size(), lastNumber_) == 0) {
      call().keyDigits(std::string_view(number).substr(lastNumber_.size()));
      lastNumber_ = number;
      if (keywordSeen_) extraSent_ = true;
      blockNumber_ = true;
    }
    return;
  }
  if (callType_ == OUTGOING) {
    if (keywordSeen_ || number == lastNumber_) {
      call().outputChar(' ');
      call().keyDigits(number);
      numberSent_ = true;
      if (keywordSeen_) extraSent_ = true;
      blockNumber_ = true;
    }
    lastNumber_ = number;
    return;
  }
  call().inputChar(' ');
  call().inputChars(number);
  numberSent_ = true;
  blockNumber_ = true;
}

void ProtocolNec::parseWords(const std::string& text) {
  if (call().idle() || blockNumber_) return;
  for (const std::string& word : nec::splitWords(text)) deliverWord(word);
}

void ProtocolNec::deliverWord(const std::string& word) {
  if (nec::isStopWord(word) || word == lastWord_ || word == prevWord_ || word == dialledDigits_) return;
  prevWord_ = lastWord_;
  lastWord_ = word;
  call().deliverText(word, callType_ == INCOMING, true);
  blockNumber_ = true;
}

// --- Set packets ------------------------------------------------------------------------------

void ProtocolNec::onTaPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ta, kTaRules, data, len, [this](const std::uint8_t* d, int) { return decodeTa(d); });
}

// Returns whether the packet is traced: a hook message that changes nothing is not.
bool ProtocolNec::decodeTa(const std::uint8_t* data) {
  Vote header = voteTriple(unpack12(data, 0), unpack12(data, 1), unpack12(data, 2));
  Vote value = voteTriple(unpack12(data, 3), unpack12(data, 4), unpack12(data, 5));
  if (header.result != VoteResult::Agreed || value.result != VoteResult::Agreed) {
    annotate("[Error In Packet!] ");
    ++packetCounters(Direction::Ta).checkErrors;
  }
  if (header.result == VoteResult::Failed || value.result == VoteResult::Failed) {
    annotate("[BAD Packet!] ");
    return true;
  }
  switch (header.value) {
    case kKeyHeader: decodeKey(value.value); break;
    case kRingOffHeader: decodeRingOff(value.value); break;
    case kHookHeader: return decodeHook(value.value);
    default: annotate("[Unknown Pack HDR!] "); break;
  }
  return true;
}

void ProtocolNec::decodeKey(std::uint16_t value) {
  if ((value & kKeyMask) != kKeyCommand) {
    annotate("[Unknown Key CMD!] ");
    return;
  }
  int k = (value >> 4) & 0x0F;
  if (k == kAllKeysOff) {
    annotate("[All Keys Off] ");
    return;
  }
  if (k < 1 || k > 12) {
    annotate("[Unknown Key Code!] ");
    return;
  }
  char key = kKeyChars[static_cast<std::size_t>(k)];
  annotate("[Key ");
  annotate(std::string_view(&key, 1));
  annotate(" Pressed] ");
  blockNumber_ = true;
  if (call().inCall()) {
    call().keyDigit(key);
  } else {
    keyBuffer_ += key;
    annotate("[Saved!] ");
  }
  dialledDigits_ += key;
  callType_ = OUTGOING;
}

void ProtocolNec::decodeRingOff(std::uint16_t value) {
  if (value == kSpeakerKey) {
    annotate("[SP Pressed!] ");
    return;
  }
  if (value != kRingOff) return;
  annotate("[RING OFF Pressed!] ");
  if (!call().inCall()) return;
  keyBuffer_.clear();
  dialledDigits_.clear();
  numberSent_ = false;
  extraSent_ = false;
  if (callType_ == OUTGOING)
    call().outputChar(' ');
  else
    call().inputChar(' ');
}

bool ProtocolNec::decodeHook(std::uint16_t value) {
  bool changed = false;
  if (value == kHookDown) {
    changed = hookUp_;
    if (changed) annotate("[HOOK DOWN!] ");
    hookUp_ = false;
  } else if (value == kHookUp) {
    changed = !hookUp_;
    if (changed) annotate("[HOOK UP!] ");
    hookUp_ = true;
  } else {
    annotate("[Unknown Hook CMD!] ");
    return true;
  }
  evaluateHook();
  // A repeated hook message leaves no trace line.
  return changed;
}

// --- Calls ------------------------------------------------------------------------------------

void ProtocolNec::evaluateHook() {
  if (!call().inCall()) {
    if (hookUp_ || hookFlag_ || speakerLed_) startCall();
  } else if (!hookUp_ && !hookFlag_ && !inCall_ && !speakerLed_) {
    endOfCall();
  }
}

void ProtocolNec::startCall() {
  if (call().inCall()) return;
  call().hookOff();
  annotate("[HOOK OFF] [REC START!] ");
  if (keyBuffer_.empty()) return;
  annotate("[KEY_BUF=");
  annotate(keyBuffer_);
  annotate("] ");
  call().keyDigits(keyBuffer_);
  keyBuffer_.clear();
}

void ProtocolNec::endOfCall() {
  if (!call().idle()) {
    bool recording = call().inCall();  // a call that was answered or dialled, not one that only rang
    if (!blockNumber_) call().numberNotDefined(callType_ == INCOMING);
    speakerLed_ = false;
    hookUp_ = false;
    call().hookOn();
    annotate("[HOOK ON] ");
    if (recording) annotate("[REC STOP!] ");
    clearDisplay();
  }
  lastNumber_.clear();
  dialledDigits_.clear();
  keyBuffer_.clear();
  lastWord_.clear();
  prevWord_.clear();
  callType_ = NO_CALL;
  numberSent_ = false;
  inCall_ = false;
  extraSent_ = false;
  blockNumber_ = false;
}

void ProtocolNec::clearDisplay() {
  for (auto& cells : display_) cells.fill(' ');
}
