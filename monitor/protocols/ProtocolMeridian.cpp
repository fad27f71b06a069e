#include "ProtocolMeridian.h"

#include <algorithm>

#include "DisplayText.h"
#include "LogerISDNM.h"
#include "TraceText.h"

namespace {

constexpr const char* kAtsDirection = "station";
constexpr const char* kTaDirection = "phone  ";

constexpr int kMinFrame = 3;
constexpr int kMaxFrame = 9;

// hookEvents bits: what the set did in this call.
constexpr std::uint32_t kHookKeyUp = 1;
constexpr std::uint32_t kHookKeyDown = 2;
constexpr std::uint32_t kSpeakerOn = 4;
constexpr std::uint32_t kSpeakerOff = 8;

// Key lamp states, and the keyActive bits.
constexpr std::uint8_t kLampOff = 0x00;
constexpr std::uint8_t kLampRing = 0x50;
constexpr std::uint8_t kLampWait = 0xA0;
constexpr std::uint8_t kLampTalk = 0xF0;
constexpr std::uint8_t kKeyInUse = 1;
constexpr std::uint8_t kKeyPressed = 2;

constexpr std::uint8_t kHookKey = 0x3F;

bool showsWaitOrTalk(std::uint8_t lamp) { return lamp == kLampWait || lamp == kLampTalk; }

char hexDigit(int value) { return "0123456789abcdef"[value & 15]; }

// Key groups 1-4 of the set's key messages and the exchange's key lamps, by message code.
int keyGroup(std::uint8_t code, std::uint8_t first) {
  if (code == first) return 0;
  if (code == first + 0x10) return 1;
  if (code == first + 0x14) return 2;
  if (code == first + 0x18) return 3;
  return -1;
}

// The print-digits element: 42 02 05 or 42 0C 1B, then the digits.
bool isPrintDigits(const std::uint8_t* p, int len) {
  return len >= 4 && p[1] == 0x42 && ((p[2] == 0x02 && p[3] == 0x05) || (p[2] == 0x0C && p[3] == 0x1B));
}

// A digit nibble: 1..9 the digit, 10 '0', anything else none.
void appendNibble(std::string& digits, int nibble) {
  if (nibble >= 1 && nibble <= 9)
    digits += static_cast<char>('0' + nibble);
  else if (nibble == 10)
    digits += '0';
}

void appendBounded(std::string& text, std::string_view more) {
  std::size_t room = ProtocolMeridian::kTextMax - std::min(text.size(), ProtocolMeridian::kTextMax);
  text.append(more.substr(0, room));
}

bool hasFillRun(const std::uint8_t* data, int len) {
  for (int i = 1; i < len; ++i)
    if (data[i] == 0xFF && data[i - 1] == 0xFF) return true;
  return false;
}

void note(const char* text) { writeLog(formatLog("%s", text)); }

}  // namespace

ProtocolMeridian::ProtocolMeridian() : BaseProtocol(kName) {}

// Every bad frame adds 2 to the score and every good one takes 1 off; a score above the
// limit resets the line.
bool ProtocolMeridian::frameOk(const std::uint8_t* data, int len) {
  bool ok = len >= kMinFrame && len <= kMaxFrame && len == (data[0] & 0x0F) + 2;
  if (!ok)
    errorScore_ = static_cast<std::uint16_t>(errorScore_ + 2);
  else if (errorScore_ > 0)
    --errorScore_;
  if (errorScore_ > kErrorScoreLimit) {
    logCallStatistics();
    note("\nTOO MANY ERRORS!!! RESET LINE!!!\n");
    call().lineReset();
    errorScore_ = 0;
  }
  return ok;
}

bool ProtocolMeridian::admit(Direction direction, const std::uint8_t* data, int len) {
  clearAnnotation();
  int count = countPacket(direction);
  if (direction == Direction::Ats) annotateVersion(VersionMark::LibVer1024, count);
  PacketCounters& counters = packetCounters(direction);
  bool frameGood = frameOk(data, len);
  if (!frameGood) {
    annotate("[ERROR!!!] ");
    ++counters.sizeErrors;
  }
  bool filled = hasFillRun(data, len);
  if (filled) {
    annotate("[0xff ERR!!!] ");
    ++counters.fillErrors;
  }
  return frameGood && !filled;
}

void ProtocolMeridian::onTaPacket(const std::uint8_t* data, int len) {
  bool clean = admit(Direction::Ta, data, len);
  if (len >= kMinFrame && (data[0] & 0x0F) == 1 && !decodeTa(data, clean)) {
    clearAnnotation();
    return;
  }
  trace(kTaDirection, data, len);
}

bool ProtocolMeridian::decodeTa(const std::uint8_t* p, bool clean) {
  int group = keyGroup(p[1], 0x11);
  if (group >= 0) {
    decodeKey(group, p[2]);
    return true;
  }
  switch (p[1]) {
    case 0x12:
      if (p[2] == 0xF0) annotate("[Lamp State Ack] ");
      break;
    case 0x13:
      if (p[2] == 0x3F) {
        annotate("[Hook Is Down] ");
        setMicro(false);
      } else if (p[2] == 0xFF) {
        annotate("[Hook Is Up] ");
        setMicro(true);
      }
      break;
    case 0x9E:
      return !(p[2] == 0xE8 && clean);  // the set's idle poll
    default:
      break;
  }
  return true;
}

// A key message: the key in bits 0-5, pressed when bit 6 or 7 is set.
void ProtocolMeridian::decodeKey(int group, std::uint8_t message) {
  int key = message & 0x3F;
  bool pressed = (message & 0xC0) != 0;
  if (key == kHookKey) {
    hookEvents_ |= pressed ? kHookKeyUp : kHookKeyDown;
    annotate((message & 0xC0) == 0xC0 ? "[Hook UP] " : "[Hook DOWN] ");
    setMicro(pressed);
    return;
  }
  if (key < kKeysPerGroup) {
    std::uint8_t lamp = keyLamp_[group][key];
    keyActive_[group][key] |= showsWaitOrTalk(lamp) ? kKeyPressed | kKeyInUse : kKeyPressed;
    evaluateLamps();
    if (lamp == kLampRing && !incoming_) {
      annotate("[Revers inCall] ");
      incoming_ = true;
    }
  }
  switch (key) {
    case 0x21:
      annotate("[Transfer? ");
      transferKey_ = transferOrHexKey_ = true;
      break;
    case 0x23: annotate("[Hold? "); break;
    case 0x33: annotate("[SP "); break;
    case 0x35: annotate("[Release "); break;
    default: {
      std::string text = "[Key ";
      text += static_cast<char>('1' + group);
      text += '_';
      if ((key & 0x30) != 0) {
        text += "0x";
        text += hexDigit(key >> 4);
        hexKey_ = transferOrHexKey_ = true;
      }
      text += hexDigit(key);
      text += ' ';
      annotate(text);
      break;
    }
  }
  annotate(pressed ? "DOWN] " : "UP] ");
}

void ProtocolMeridian::onAtsPacket(const std::uint8_t* data, int len) {
  bool clean = admit(Direction::Ats, data, len);
  if (len >= kMinFrame && !decodeAts(data, len, clean)) {
    clearAnnotation();
    return;
  }
  trace(kAtsDirection, data, len);
}

bool ProtocolMeridian::decodeAts(const std::uint8_t* p, int len, bool clean) {
  if (len >= 4 && p[1] == 0x42 && p[2] == 0x0C && p[3] == 0x29) annotate("[Date-Time]");
  bool printed = false;
  if ((p[0] & 0x0F) == 1) {
    if (!decodeAtsMessage(p, clean)) return false;
  } else if (len > 3) {
    if ((p[0] & 0x0F) == 2 && p[1] == 0x40)
      printed = decodeDisplay(p);
    else if (len > 4 && isPrintDigits(p, len))
      printed = decodePrintDigits(p, len);
  }
  if ((p[1] & 0xF0) == 0x40 && !printed) {
    if (textWanted()) deliverText();
    deliverDigits();
  }
  textElementSeen_ = p[1] == 0x43;
  if (textElementSeen_)
    annotate("[TEXT='" + std::string(reinterpret_cast<const char*>(p + 2), static_cast<std::size_t>(len - 2)) + "']");
  printDigitsSeen_ = isPrintDigits(p, len);
  return true;
}

bool ProtocolMeridian::decodeAtsMessage(const std::uint8_t* p, bool clean) {
  int group = keyGroup(p[1], 0x10);
  if (group >= 0) {
    decodeKeyLamp(group, p[2]);
    return true;
  }
  switch (p[1]) {
    case 0x12:
      if (p[2] == 0x00) annotate("[ATS Lamp State Req] ");
      break;
    case 0x13:
      if (p[2] == 0xFF) annotate("[ATS Hook Req] ");
      break;
    case 0x14:
      if (p[2] == 0x01) {
        annotate("[Micro OFF] ");
        setMicro(false);
      } else if (p[2] == 0xC1) {
        annotate("[Micro ON] ");
        setMicro(true);
      } else if (p[2] == 0x02) {
        annotate("[SP Micro OFF] ");
        hookEvents_ |= kSpeakerOff;
        setSpeakerMicro(false);
      } else if (p[2] == 0xC2) {
        annotate("[SP Micro ON] ");
        hookEvents_ |= kSpeakerOn;
        setSpeakerMicro(true);
      }
      break;
    case 0x15:
      if (p[2] == 0xC8) {
        annotate("[SP Lamp ON] ");
        hookEvents_ |= kSpeakerOn;
        setSpeakerMicro(true);
      } else if (p[2] == 0x08) {
        annotate("[SP Lamp OFF] ");
        hookEvents_ |= kSpeakerOff;
        setSpeakerMicro(false);
      }
      break;
    case 0x18:
      if (p[2] == 0xD0) {
        annotate("[Bell On] ");
        if (call().idle()) {
          ringOn();
          deliverText();
          deliverDigits();
        }
      } else if (p[2] == 0x10) {
        annotate("[Bell Off] ");
      }
      break;
    case 0x9C:
      return !(p[2] == 0xF2 && clean);  // the exchange's idle poll
    default:
      break;
  }
  return true;
}

// A key's lamp: the key in the low nibble, the state in the high one. A pressed key whose lamp
// comes to wait or talk is in use; a ringing lamp taken up makes the call incoming, any other
// one outgoing.
void ProtocolMeridian::decodeKeyLamp(int group, std::uint8_t lampByte) {
  int key = lampByte & 0x0F;
  std::uint8_t state = lampByte & 0xF0;
  std::uint8_t& lamp = keyLamp_[group][key];
  std::uint8_t& active = keyActive_[group][key];
  if (state != lamp) {
    std::uint8_t from = lamp;
    lamp = state;
    if (state == kLampOff) {
      active &= static_cast<std::uint8_t>(~kKeyInUse);
    } else if (showsWaitOrTalk(state) && (active & kKeyPressed) != 0) {
      active |= kKeyInUse;
      if (incoming_ != (from == kLampRing)) {
        incoming_ = from == kLampRing;
        annotate("[Revers inCall] ");
      }
    }
    evaluateLamps();
  }
  switch (state) {
    case kLampOff: annotate("Key lamp OFF '"); break;
    case kLampRing: annotate("Key lamp ON [Ring] '"); break;
    case kLampWait: annotate("Key lamp ON [Wait] '"); break;
    case kLampTalk: annotate("Key lamp ON [Talk] '"); break;
    default: annotate("Key lamp UNK '"); break;
  }
  annotate(std::string{static_cast<char>('1' + group), '_', hexDigit(key), '\''});
}

bool ProtocolMeridian::decodeDisplay(const std::uint8_t* p) {
  switch (p[2]) {
    case 0x06: {
      if (textElementSeen_ || !printDigitsSeen_) break;
      std::string digits;
      appendNibble(digits, p[3] & 15);
      appendNibble(digits, p[3] >> 4);
      appendBounded(displayDigits_, digits);
      displayText_.clear();
      annotate("print Digits  '" + digits + "'");
      return true;
    }
    case 0x10:
      if (p[3] != 0x02 && p[3] != 0x13) break;
      if (textWanted()) deliverText();
      annotate("[Stop Display Number] ");
      break;
    case 0x11:
      deliverDigits();
      if (p[3] == 0x1C) {
        if (textWanted()) deliverText();
        annotate("[Print Command] ");
      } else if (p[3] != ' ' || !displayText_.empty()) {
        char symbol = static_cast<char>(p[3]);
        appendBounded(displayText_, {&symbol, 1});
        annotate(std::string("print symbol  '") + symbol + "'");
        return true;
      }
      break;
    case 0x13:
      if (!incoming_ || transferOrHexKey_) {
        displayDigits_.clear();
        displayText_.clear();
      } else {
        deliverText();
        deliverDigits();
      }
      stopDisplayNumber_ = true;
      annotate("[Start AON] ");
      break;
    case 0x14:
      if (p[3] == 0x00) {
        annotate("[Display Clear] ");
        if (!call().idle()) annotatef("[error line state %d] ", call().state());
      } else if (p[3] == 0x08) {
        annotate("[Display connect] ");
        if (call().idle()) annotate("[error line state 0] ");
      } else if (p[3] == 0x04 || p[3] == 0x06 || p[3] == 0x07) {
        if (textWanted()) deliverText();
        annotate("[Stop Display Number] ");
      }
      break;
    default:
      break;
  }
  return false;
}

// Two digits a byte from byte 4 on: the low nibble first, then the high one.
bool ProtocolMeridian::decodePrintDigits(const std::uint8_t* p, int len) {
  std::string digits;
  for (int i = 4; i < len; ++i) {
    appendNibble(digits, p[i] & 15);
    if (p[i] >= 0x10 && p[i] <= 0x9F)
      digits += static_cast<char>('0' + p[i] / 16);
    else if (p[i] >= 0xA0 && p[i] <= 0xAF)
      digits += '0';
  }
  appendBounded(displayDigits_, digits);
  displayText_.clear();
  annotate("print Digits  '" + digits + "'");
  return true;
}

void ProtocolMeridian::setMicro(bool on) {
  if (microOn_ == on) return;
  microOn_ = on;
  evaluateLamps();
}

void ProtocolMeridian::setSpeakerMicro(bool on) {
  if (speakerMicroOn_ == on) return;
  speakerMicroOn_ = on;
  evaluateLamps();
}

void ProtocolMeridian::evaluateLamps() {
  bool inUse = false;
  bool lit = false;
  for (int g = 0; g < kKeyGroups; ++g)
    for (int k = 0; k < kKeysPerGroup; ++k) {
      inUse = inUse || (keyActive_[g][k] & kKeyInUse) != 0;
      lit = lit || keyLamp_[g][k] != kLampOff;
    }
  bool microphone = microOn_ || speakerMicroOn_;
  if (call().inCall()) {
    if (!microphone && !inUse) hookOn();
    return;
  }
  bool ringing = call().ringing();
  if (microphone || inUse) hookOff();
  if (ringing && !microphone && !lit && !inUse) hookOn();
}

void ProtocolMeridian::hookOff() {
  if (call().idle()) {
    if (!transferKey_ && !hexKey_) {
      displayText_.clear();
      displayDigits_.clear();
    }
    sent_.clear();
  }
  stopDisplayNumber_ = false;
  note("=== hookOff ===");
  if (call().inCall()) return;
  note("=== hookOff -> OUT ===");
  call().hookOff();
}

void ProtocolMeridian::ringOn() {
  if (call().idle()) sent_.clear();
  note("=== RingOn ===");
  call().ring();
  incoming_ = true;
}

void ProtocolMeridian::hookOn() {
  note("=== hookOn ===");
  if (!call().idle()) {
    if (!textDelivered_ && !digitsDelivered_) {
      deliverDigits();
      deliverText();
    }
    if (hookEvents_ == 0) note("=== ODD SEANCE ===");
    note("=== hookOn -> OUT ===");
    call().hookOn();
    hookEvents_ = 0;
  }
  incoming_ = transferKey_ = hexKey_ = transferOrHexKey_ = stopDisplayNumber_ = false;
  textDelivered_ = digitsDelivered_ = textElementSeen_ = printDigitsSeen_ = false;
  displayText_.clear();
  displayDigits_.clear();
  sent_.clear();
  keyActive_ = {};
  logCallStatistics();
}

bool ProtocolMeridian::textWanted() const { return (incoming_ && !transferOrHexKey_) || stopDisplayNumber_; }

void ProtocolMeridian::deliverText() { deliver(displayText_, textDelivered_, "Text"); }

void ProtocolMeridian::deliverDigits() { deliver(displayDigits_, digitsDelivered_, "Digits"); }

void ProtocolMeridian::deliver(std::string& text, bool& delivered, const char* kind) {
  text = trimSpaces(text);
  if (text.size() <= 1 || !deliverCandidate(text)) return;
  writeLog(formatLog("=== %s ===\t\tdetect text: [%s]", kind, traceText(text).c_str()));
  text.clear();
  delivered = true;
}

// Refused while the line is idle. A text shown again within the last four deliveries is
// taken but not handed on twice.
bool ProtocolMeridian::deliverCandidate(std::string text) {
  if (call().idle()) return false;
  if (!sent_.pushNew(text)) return true;
  text += "  ";
  call().deliverText(text, incoming_ && !transferOrHexKey_, false);
  return true;
}

void ProtocolMeridian::logCallStatistics() const {
  logStatistics({Counter::SizeErrors, Counter::FillErrors, Counter::Zero},
                {Counter::SizeErrors, Counter::FillErrors, Counter::Zero});
}
