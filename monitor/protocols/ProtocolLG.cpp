#include "ProtocolLG.h"

#include "Cp1251Text.h"
#include "DisplayText.h"
#include "LogerISDNM.h"

namespace {

// Packets of one size with their 2-bit parity; the trace line of a bad size shows at most
// kTraceMax bytes.
PacketRules rules(const char* direction, int size, VersionMark version) {
  PacketRules r;
  r.direction = direction;
  r.minLength = size;
  r.maxLength = size;
  r.sizeError = "[ERR!!! BAD SIZE!] ";
  r.integrity = Integrity::Parity2;
  r.checkError = "[ERR!!! BAD CS!] ";
  r.version = version;
  r.traceMax = ProtocolLG::kTraceMax;
  return r;
}

const PacketRules kAtsRules = rules("ATS : ", ProtocolLG::kAtsLength, VersionMark::Ver2048First);
const PacketRules kTaRules = rules("TA  : ", ProtocolLG::kTaLength, VersionMark::None);

// Set key messages (byte 1 of a set packet).
constexpr std::uint8_t kHookUp = 0x01;
constexpr std::uint8_t kHookDown = 0x02;
constexpr std::uint8_t kFirstUndecoded = 0xC0;
constexpr int kLastDialKey = 11;

constexpr std::uint8_t kRingLampGroup = 8;
constexpr std::uint8_t kSpeakerLampGroup = 7;

constexpr std::string_view kKeywords[] = {
    "\xC0\xC1\xCE\xCD\xC5\xCD\xD2", "A\xC4O\xC7" "BOH", "BXO\xC4\xDF\xD9\xC8\xC9", "B\xDB\xC7OB", "KOH\xD4",
    "KOH\xD4\xC5\xD0", "\xCB\xC8H:", "\xCB\xC8H\xC8\xDF", "M\xC8K", "HO", "O\xC1PB\xDB\xC7", "O\xC4" "C",
    "OTK", "OTTOP\xC3H\xD3T\xDC", "\xCF" "EP", "\xCF" "EPEB", "\xCF" "EPEB\xCE\xC4", "\xCF" "EPEXB",
    "\xCFOBTOP", "PA\xC7\xC3OBOP", "COE\xC4\xC8HEH\xC8" "E", "\xD4\xCB\xDD\xD8", "\xC7" "BOHOK", "TE\xCB",
    "HOBA\xDF", "\xD4\xD3HK\xD6\xC8\xDF", "STA", "\xC1\xCBOK\xC8POBKA", "M\xC8K.B\xDBK", "KOH\xD4" "EP",
    "\xCF" "EPEBO\xC4", "OT\xC1O\xC9", "PE\xC6\xC8M", "\xCF" "EPEA\xC4P", "COO\xC1\xD9.", "T\xCB\xD4",
    "\xC4O\xC7" "BOH", "O\xC1P", "B\xDB\xC7", "ACNR", "Area", "DND", "HA", "ISDN", "LCR", "Of", "Out", "OT",
};

// Keys and display characters are kept up to kTextMax; the rest is dropped.
void append(std::string& text, char c) {
  if (text.size() < ProtocolLG::kTextMax) text += c;
}

// Characters that frame a label rather than a number or a name: "(", ")", "-", ":".
bool isFrameChar(char c) { return c == '(' || c == ')' || c == '-' || c == ':'; }

const char* lampState(int state) {
  switch (state) {
    case 0: return " 0 ";
    case 1: return " 1 ";
    case 15: return "N_C";
    default: return "0/1";
  }
}

// The two clock digits of a byte, high nibble first.
std::string clockDigits(std::uint8_t byte) {
  static constexpr char kDigits[] = "01234567890*#  .";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

}  // namespace

ProtocolLG::ProtocolLG() : BaseProtocol(kName) {}

std::uint8_t ProtocolLG::convertDisplayChar(std::uint8_t code) {
  static constexpr std::uint8_t kLetters[] = {0xC1, 0xC3, 0xC4, 0xC6, 0xC7, 0xCB, 0xCF, 0xD3, 0xD4, 0xD6, 0xD7,
                                              0xD8, 0xC9, 0xDC, 0xDE, 0xDF, 0xDB, 0xDD, 0x20, 0xC8, 0xD9, 0xDA};
  if (code >= 0x20 && code <= 0x7D) return code;
  if (code >= 0xB0 && code <= 0xC5) return kLetters[code - 0xB0];
  if (code >= 0xC6 && code <= 0xCF) return 0x00;
  return ' ';
}

bool ProtocolLG::isDisplayKeyword(std::string_view word) {
  if (!word.empty() && (isFrameChar(word.front()) || isFrameChar(word.back()))) return true;
  return isOneOf(word, kKeywords);
}

// The exchange sends some commands twice; the copy (byte 2 zero) right after a decoded packet
// is left out. Only bytes the packet carries are compared and kept.
bool ProtocolLG::isRepeat(const std::uint8_t* data, int len) {
  bool repeat = repeatPending_ && len == lastLength_ && len >= 3 && data[0] == lastByte0_ &&
                data[1] == lastByte1_ && data[2] == 0;
  repeatPending_ = false;
  lastLength_ = len;
  lastByte0_ = len > 0 ? data[0] : 0;
  lastByte1_ = len > 1 ? data[1] : 0;
  return repeat;
}

// A repeat is dropped before it is counted; a rejected packet leaves a repeat pending.
void ProtocolLG::onAtsPacket(const std::uint8_t* data, int len) {
  if (isRepeat(data, len)) return;
  repeatPending_ = true;
  handlePacket(Direction::Ats, kAtsRules, data, len, [this](const std::uint8_t* d, int) {
    if (decodeAts(d)) return true;
    repeatPending_ = false;
    return false;
  });
}

bool ProtocolLG::decodeAts(const std::uint8_t* p) {
  switch (p[0] >> 4) {
    case 0x0:
    case 0x2:
    case 0xE:
      decodeLamps(p);
      return true;
    case 0x7:
      decodeReset(p);
      return p[0] != 0x70 || p[1] != 0 || p[2] != 0;
    default:
      break;
  }
  switch (p[0]) {
    case 0x40:
    case 0x4F: decodeDisplay(p); break;
    case 0x41: decodeField(p); break;
    case 0x43: decodeCursor(p); break;
    case 0x4E: decodeRingAndSpeaker(p); break;
    case 0x50: annotate("[Set Year " + clockDigits(p[1]) + clockDigits(p[2]) + "] "); break;
    case 0x51: annotate("[Set Date: M=" + clockDigits(p[1]) + ", D=" + clockDigits(p[2]) + "] "); break;
    case 0x53: annotate("[Set Time: H=" + clockDigits(p[1]) + ", M=" + clockDigits(p[2]) + "] "); break;
    case 0x54:
      annotate("[Set Time Attr: " + std::string(reinterpret_cast<const char*>(p + 1), 2) + "] ");
      break;
    case 0x55:
    case 0x56: annotate("[Set Hronometer] "); break;
    default: break;
  }
  return true;
}

// Bytes 1 and 2 hold the 4-bit states of lamps 4, 3, 2 and 1 of the group.
void ProtocolLG::decodeLamps(const std::uint8_t* p) {
  const char* colour = (p[0] >> 4) == 0x0 ? "Red, " : (p[0] >> 4) == 0x2 ? "Green, " : "Orange, ";
  int group = p[0] & 0x0F;
  annotatef("[LED: %sGr=0x%x, {4,3,2,1}={%s,%s,%s,%s}] ", colour, group, lampState(p[1] >> 4),
            lampState(p[1] & 15), lampState(p[2] >> 4), lampState(p[2] & 15));
  if (group == kRingLampGroup) {
    if ((p[2] >= 0x10 && p[2] <= 0xEF) || p[2] == 0xF3)
      onRing();
    else if (p[2] == 0xF0)
      annotate("[Ring OFF] ");
  } else if (group == kSpeakerLampGroup) {
    if (p[1] == 0x1F) {
      annotate("[SP ON] ");
      setSpeaker(true);
    } else if (p[1] == 0x0F) {
      annotate("[SP OFF] ");
      setSpeaker(false);
    }
  }
}

void ProtocolLG::decodeDisplay(const std::uint8_t* p) {
  char c1 = static_cast<char>(convertDisplayChar(p[1]));
  char c2 = static_cast<char>(convertDisplayChar(p[2]));
  annotate(std::string("[Display \"") + c1 + c2 + "\"] ");
  collectNumber(c1);
  collectNumber(c2);
  collectWord(c1);
  collectWord(c2);
}

void ProtocolLG::decodeField(const std::uint8_t* p) {
  if (p[2] >= 16) return;
  if (p[1] == 0)
    annotatef("[Clear Field %d] ", p[2]);
  else if (p[1] == 4)
    annotatef("[Print Time to Field %d] ", p[2]);
}

// The cursor back at the start of the display ends the word shown last.
void ProtocolLG::decodeCursor(const std::uint8_t* p) {
  if (p[1] != 0) return;
  annotatef("[Move To {Pos=%d} ] ", p[2]);
  if (p[2] != 0 || call().idle()) return;
  if (wordDeliverable()) deliver(nameWord_, words_);
  nameWord_.clear();
  prevChar2_ = ' ';
}

void ProtocolLG::decodeRingAndSpeaker(const std::uint8_t* p) {
  int which = p[1] & 0x0F;
  if (which == 2) {
    if (p[2] >= 0x11 && p[2] <= 0x1F)
      onRing();
    else if (p[2] == 0x10)
      annotate("[Ring OFF] ");
  } else if (which == 1) {
    if (p[2] >= 0xF1) {
      annotate("[SP ON] ");
      setSpeaker(true);
    } else if (p[2] == 0xF0) {
      annotate("[SP OFF] ");
      setSpeaker(false);
    }
  }
}

void ProtocolLG::decodeReset(const std::uint8_t* p) {
  if (p[1] == 1 && p[2] == 0) {
    annotate("[ALL LED RESET] ");
  } else if (p[1] == 2 && p[2] == 0) {
    annotate("[VOICE DEV RESET] ");
    setSpeaker(false);
  } else if (p[0] == 0x70 && (p[1] >> 4) == 1) {
    annotate("[TONAL GEN CMD] ");
  } else if ((p[1] >> 4) == 1 && (p[1] & 0x08) == 0 && p[2] == 0) {
    onRing();
  }
}

void ProtocolLG::onTaPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ta, kTaRules, data, len, [this](const std::uint8_t* d, int) {
    if (d[1] == 0) return false;  // an empty message
    decodeTa(d[1]);
    return true;
  });
}

void ProtocolLG::decodeTa(std::uint8_t message) {
  if (message >= kFirstUndecoded) return;
  if (message == kHookUp || message == kHookDown) {
    handsetUp_ = message == kHookUp;
    annotate(handsetUp_ ? "[Hook UP] " : "[Hook DOWN] ");
    evaluateHook();
    return;
  }
  switch (message >> 4) {
    case 0x1:
    case 0x9: decodeDialKey(message); break;
    case 0x2:
    case 0xA:
    case 0x3:
    case 0xB: decodeFlexKey(message); break;
    default: break;
  }
}

// 0x1k pressed, 0x9k released: keys 0..9 are the digits 1..9 and 0, 10 '*', 11 '#'.
void ProtocolLG::decodeDialKey(std::uint8_t message) {
  int k = message & 0x0F;
  if (k > kLastDialKey) {
    annotate("[Unknown Key!!!] ");
    return;
  }
  char key = k == 10 ? '*' : k == 11 ? '#' : static_cast<char>('0' + (k + 1) % 10);
  if ((message >> 4) == 0x1) {
    annotate(std::string("[Key Down ") + key + "] ");
  } else {
    annotate(std::string("[Key Up ") + key + "] ");
    if (call().inCall()) {
      call().keyDigit(key);
    } else {
      append(savedKeys_, key);
      annotate("[Saved] ");
    }
    append(dialledKeys_, key);
  }
  if (!call().idle()) {
    keyDuringCall_ = true;
    digitKeyDuringCall_ = true;
  }
}

// 0x2k and 0xAk: FLEX key k + 1 down and up; 0x3k and 0xBk (k below 8): FLEX key k + 17.
void ProtocolLG::decodeFlexKey(std::uint8_t message) {
  int high = message >> 4;
  int k = message & 0x0F;
  bool firstBank = high == 0x2 || high == 0xA;
  if (!firstBank && k >= 8) return;
  bool down = high == 0x2 || high == 0x3;
  annotatef("[FLEX_%02d %s] ", firstBank ? k + 1 : k + 17, down ? "Down" : "Up");
  if (!call().idle() && (!firstBank || k != 0)) {
    keyDuringCall_ = true;
    digitKeyDuringCall_ = false;
  }
}

// A number on the display: a run of at least two digits, not framed by a label's brackets,
// dashes or colons, that is not what the set dialled. An outgoing call takes it only when the
// number was chosen with a FLEX key.
bool ProtocolLG::numberDeliverable(char c) const {
  const std::string& digits = displayDigits_;
  return digits.size() >= 2 && !numberDelivered_ && !isFrameChar(c) && !isFrameChar(charBeforeNumber_) &&
         digits != dialledKeys_ && (dialledKeys_.empty() || digits != dialledKeys_.substr(1)) &&
         !numbers_.contains(digits) && (incoming_ || (keyDuringCall_ && !digitKeyDuringCall_));
}

void ProtocolLG::collectNumber(char c) {
  if (call().idle()) {
    displayDigits_.clear();
    prevChar_ = c;
    return;
  }
  if (isDigit(c)) {
    if (displayDigits_.empty()) charBeforeNumber_ = prevChar_;
    append(displayDigits_, c);
    prevChar_ = c;
    return;
  }
  if (numberDeliverable(c)) {
    deliver(displayDigits_, numbers_);
    numberDelivered_ = true;
  }
  displayDigits_.clear();
  prevChar_ = c;
}

// A word on the display, after a blank (the caller's blank is checked by collectWord), before
// the number, and no prompt of the set.
bool ProtocolLG::wordDeliverable() const {
  return nameWord_.size() >= 2 && !numberDelivered_ && !isDisplayKeyword(nameWord_) && charBeforeWord_ == ' ' &&
         !words_.contains(nameWord_) && (incoming_ || keyDuringCall_);
}

void ProtocolLG::collectWord(char c) {
  if (call().idle()) {
    nameWord_.clear();
    prevChar2_ = c;
    return;
  }
  if (!isDigit(c) && c != ' ' && c != '\0') {
    if (nameWord_.empty()) charBeforeWord_ = prevChar2_;
    append(nameWord_, c);
    prevChar2_ = c;
    return;
  }
  if (c == ' ' && wordDeliverable()) deliver(nameWord_, words_);
  nameWord_.clear();
  prevChar2_ = c;
}

void ProtocolLG::deliver(std::string text, RecentValues<2>& recent) {
  recent.push(text);
  text += ' ';
  call().deliverText(text, incoming_, true);
}

void ProtocolLG::onRing() {
  annotate("[Ring] ");
  if (call().idle()) {
    writeLog(formatLog("=== RingOn ==="));
    call().ring();
  }
  incoming_ = true;
}

void ProtocolLG::setSpeaker(bool on) {
  speakerOn_ = on;
  evaluateHook();
}

// Off hook is the speaker on or the handset up.
void ProtocolLG::evaluateHook() {
  bool offHook = speakerOn_ || handsetUp_;
  if (call().idle()) {
    if (offHook) startCall();
  } else if (call().ringing()) {
    if (offHook)
      startCall();
    else
      endOfCall();
  } else if (!offHook) {
    endOfCall();
  }
}

void ProtocolLG::startCall() {
  if (call().inCall()) return;
  writeLog(formatLog("=== Seance_Beg ==="));
  call().hookOff();
  annotate("[HOOK OFF] ");
  if (savedKeys_.empty()) return;
  annotate("[KEY_BUF=" + savedKeys_ + "] ");
  call().keyDigits(savedKeys_);
  savedKeys_.clear();
}

void ProtocolLG::endOfCall() {
  displayDigits_.clear();
  numbers_.clear();
  savedKeys_.clear();
  nameWord_.clear();
  words_.clear();
  dialledKeys_.clear();
  incoming_ = false;
  numberDelivered_ = false;
  keyDuringCall_ = false;
  digitKeyDuringCall_ = false;
  prevChar_ = ' ';
  prevChar2_ = ' ';
  if (call().idle()) return;
  writeLog(formatLog("=== Seance_End ==="));
  logStatistics({Counter::SizeErrors, Counter::CheckErrors}, {Counter::SizeErrors, Counter::CheckErrors});
  call().hookOn();
  annotate("[HOOK ON] ");
}
