#include "ProtocolEricsson.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "LogerISDNM.h"
#include "TraceText.h"

namespace {

constexpr int kMinFrame = 3;
constexpr std::uint8_t kFill = 0xFF;
constexpr std::uint8_t kFillMark = 0xEE;  // the freed last byte of a frame without a fill byte

// Payload types (byte 2).
constexpr std::uint8_t kSetMessage = 0x02;
constexpr std::uint8_t kSetKey = 0x04;
constexpr std::uint8_t kExchange = 0x80;

// Set messages and keys (byte 3).
constexpr std::uint8_t kMessageQuiet = 0x0B;
constexpr std::uint8_t kMessageRelease = 0x07;
constexpr std::uint8_t kKeyRedial = 10;
constexpr std::uint8_t kKeySpeakerOff = 13;
constexpr std::uint8_t kKeySpeakerOn = 14;
constexpr std::uint8_t kKeyHookDown = 15;
constexpr std::uint8_t kKeyHookUp = 16;

// Line appearances of the line elements.
constexpr std::uint8_t kLineA = 0x0A;
constexpr std::uint8_t kLineB = 0x0B;

constexpr std::size_t kMinNumber = 4;
constexpr int kTextFieldMax = 12;  // bytes of a field-text element beyond which it carries extra text

// Packet numbers go up by two; after 14 any number is taken, and 0 always.
constexpr SequenceRule kNumbering{2, 14, 0, 0, false};

int packetNumber(const std::uint8_t* data, int len) { return len >= 2 ? data[1] & 0x0F : -1; }

// Rejected frames are counted without a trace line; their packet number is stored all the same.
PacketRules rules(VersionMark version) {
  PacketRules r;
  r.minLength = kMinFrame;
  r.maxLength = ProtocolEricsson::kMaxFrame;
  r.lengthInFirstByte = true;
  r.sizeError = "[Err: Bad size!] ";
  r.integrity = Integrity::Sum8;
  r.checkError = "[Err: Bad CS!] ";
  r.traceRejected = false;
  r.version = version;
  r.sequenceNumber = packetNumber;
  r.sequence = kNumbering;
  r.sequenceError = "[Err: Bad Pack Num!] ";
  r.numberRejected = true;
  return r;
}

const PacketRules kAtsRules = rules(VersionMark::LibVer1024);
const PacketRules kTaRules = rules(VersionMark::None);

std::string_view textOf(const std::uint8_t* bytes, int len) {
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len)};
}

bool isDialChar(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

bool isLetter(char ch) {
  auto c = static_cast<std::uint8_t>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xEF);
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Texts that are no party's number: agent and trunk prompts, extension prompts other than a
// call's, dates, month names and times.
bool isIgnoredText(std::string_view t) {
  if (contains(t, "ACD") || contains(t, "EXTERNAL") || contains(t, "AGENTAS")) return true;
  if (contains(t, "EXTENSION") && !contains(t, "CALLING") && !contains(t, "SPEECH")) return true;
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i] == ':' || t[i] == '#') return true;
    if (t[i] == '.' && i > 1 && i + 2 < n && isDialChar(t[i - 2]) && isDialChar(t[i - 1]) && isDialChar(t[i + 1]) &&
        isDialChar(t[i + 2]))
      return true;
    if (i > 0 && i + 4 < n && std::find(std::begin(kMonths), std::end(kMonths), t.substr(i, 3)) != std::end(kMonths) &&
        !isLetter(t[i - 1]) && !isLetter(t[i + 3]))
      return true;
  }
  return false;
}

// "[0x90 0x0A: A-Line IDLE]", "[0x90 0x0B: B-Line IDLE]", or "[0x90 0x: -Line IDLE]" for another line.
std::string lineText(std::uint8_t code, std::uint8_t line, const char* state) {
  if (line == kLineA) return formatText("[0x%02X 0x0A: A-Line %s]", code, state);
  if (line == kLineB) return formatText("[0x%02X 0x0B: B-Line %s]", code, state);
  return formatText("[0x%02X 0x: -Line %s]", code, state);
}

}  // namespace

ProtocolEricsson::ProtocolEricsson() : BaseProtocol(kName) {}

ProtocolEricsson::~ProtocolEricsson() { checkGuards(kGuardLineDestructor); }

bool ProtocolEricsson::checkGuards(int line) const {
  return checkGuardWords({guardWord1_, guardWord2_, guardWord3_, guardWord4_}, {kSource, line, false});
}

void ProtocolEricsson::onAtsPacket(const std::uint8_t* data, int len) { handleFrame(Direction::Ats, data, len); }

void ProtocolEricsson::onTaPacket(const std::uint8_t* data, int len) { handleFrame(Direction::Ta, data, len); }

// A frame is decoded from a copy, since taking out fill bytes rewrites it.
void ProtocolEricsson::handleFrame(Direction direction, const std::uint8_t* data, int len) {
  const PacketRules& r = direction == Direction::Ats ? kAtsRules : kTaRules;
  if (admitPacket(direction, r, data, len) != PacketVerdict::Passed) return;
  std::array<std::uint8_t, kMaxFrame> frame{};
  std::memcpy(frame.data(), data, static_cast<std::size_t>(len));
  len = removeFillBytes(frame.data(), len);
  if (const char* traceDirection = dispatchPacket(frame.data(), len))
    trace(traceDirection, frame.data(), len);
  else
    clearAnnotation();
}

// The checksum is no fill byte, even when it is 0xFF: taking it out would cost the frame its last
// payload byte.
int ProtocolEricsson::removeFillBytes(std::uint8_t* frame, int len) {
  for (int i = 2; i < len - 1;) {
    if (frame[i] != kFill) {
      ++i;
      continue;
    }
    std::memmove(frame + i, frame + i + 1, static_cast<std::size_t>(len - i - 1));
    --len;
    --frame[0];
    frame[len - 1] = kFillMark;
  }
  return len;
}

// Payload bytes lie before the checksum: byte 3 from 5 bytes on.
const char* ProtocolEricsson::dispatchPacket(const std::uint8_t* frame, int len) {
  const std::uint8_t type = frame[2];
  if (type >= kExchange) {
    hookLedSeen_ = false;
    for (int at = 2; at < len - 1;) {
      int size = decodeElement(len - 1 - at, frame + at);
      if (size == 0) break;
      at += size;
    }
    screenCleared_ = false;
    return "ATS  : ";
  }
  const char* direction = "TA  : ";
  switch (type) {
    case kSetMessage: decodeSetMessage(frame, len); break;
    case kSetKey: decodeKey(frame, len); break;
    case 0x01:
    case 0x03: annotate("[Unknown TA Packet] "); break;
    default:
      annotate("[Unknown packet] ");
      direction = nullptr;
      break;
  }
  bLineHeld_ = false;
  return direction;
}

void ProtocolEricsson::decodeSetMessage(const std::uint8_t* frame, int len) {
  if (len > 4 && (frame[3] == kMessageQuiet || frame[3] == kMessageRelease)) return;
  annotate("[Unknown TA packet] ");
}

void ProtocolEricsson::decodeKey(const std::uint8_t* frame, int len) {
  if (len <= 4) {
    annotate("[Unknown TA packet] ");
    return;
  }
  const std::uint8_t code = frame[3];
  if (code <= 9) {
    const char digit = static_cast<char>('0' + code);
    annotatef("[Key %c Pressed] ", digit);
    incoming_ = false;
    if (call().inCall()) {
      call().keyDigit(digit);
      delivered_ = true;
    } else {
      keyBuffer_ += digit;
      annotate("[Saved!] ");
    }
    dialledDigits_ += digit;
    return;
  }
  switch (code) {
    case kKeyRedial: annotate("[REDIAL] "); break;
    case kKeySpeakerOff: annotate("[TA SP Off] "); break;
    case kKeySpeakerOn: annotate("[TA SP On] "); break;
    case kKeyHookDown: annotate("[TA Hook Down] "); break;
    case kKeyHookUp: annotate("[TA Hook Up] "); break;
    default: annotate("[Unknown TA packet] "); break;
  }
}

int ProtocolEricsson::decodeElement(int remaining, const std::uint8_t* e) {
  const std::uint8_t code = e[0];
  int size = 1;
  switch (code) {
    case 0x61:
    case 0x62:
    case 0x63:
    case 0xE2:
      if (remaining < 2) return 0;
      size = e[1] + 2;
      break;
    case 0x84:
    case 0x86:
    case 0x90:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x9A: size = 2; break;
    case 0xA8: size = 3; break;
    case 0x95:
    case 0x99: size = remaining; break;
    default: break;
  }
  if (size > remaining) return 0;
  switch (code) {
    case 0x61:
      annotatef("[length= %d] ", e[1]);
      annotate("[Service text='");
      annotate(textOf(e + 2, e[1]));
      annotate("] ");
      break;
    case 0x62:
    case 0x63:
    case 0xE2: decodeTextElement(e); break;
    case 0x81: annotate("[0x81: phone question] "); break;
    case 0x84:
      if (hookLedSeen_) break;
      hookLedSeen_ = true;
      if (e[1] == 0) setAnnotation("[0x84 00: Hook LED Off]");
      if (e[1] == 1) setAnnotation("[0x84 01: Hook LED On]");
      if (e[1] == 2) setAnnotation("[0x84 02: SP LED On]");
      break;
    case 0x85: annotate("[0x85: ?] "); break;
    case 0x86:
      annotatef("[0x86: ClrScr: SEG=0x%02x] ", e[1]);
      clearField(e[1]);
      break;
    case 0x88:
    case 0x8A: annotatef("[0x%02x: Ring] ", code); break;
    case 0x8B: annotate("[0x8B: ?] "); break;
    case 0x8E: annotate("[0x8E: ATS Release] "); break;
    case 0x90:
      setAnnotation(lineText(code, e[1], "IDLE"));
      lineIdle(e[1]);
      break;
    case 0x91: annotatef("[0x%02x: LED=0x%02x] ", code, e[1]); break;
    case 0x92:
      setAnnotation(lineText(code, e[1], "TALK"));
      lineTalk(e[1]);
      break;
    case 0x93: lineHold(code, e[1]); break;
    case 0x94:
      setAnnotation(lineText(code, e[1], "RING"));
      lineRing(e[1]);
      break;
    case 0x95:
    case 0x99: decodeFieldText(remaining, e); break;
    case 0x9A: annotate("[0x9A: Monitor Clear End] "); break;
    case 0x9F:
      setAnnotation("[0x9F: Monitor Separate] ");
      if (!call().idle()) processScreen();
      break;
    case 0xA8:
      if (e[1] == 0x07 && e[2] == 0x07) {
        annotate("[0xA8 0x07 0x07: ATS Release?] ");
        bLineHeld_ = false;
      } else {
        annotate("[0xA8: ?] ");
      }
      break;
    default: break;
  }
  return size;
}

void ProtocolEricsson::decodeTextElement(const std::uint8_t* e) {
  std::string_view text = textOf(e + 2, e[1]);
  parseDisplayText(text);
  annotate("[Text='");
  annotate(text);
  annotate("] ");
}

// A field text: the segment byte, then the text; of a longer text only the last ten bytes
// belong to the field. A shorter text fills the rest of its field with blanks.
void ProtocolEricsson::decodeFieldText(int remaining, const std::uint8_t* e) {
  if (remaining <= 2) {
    annotate("[Text Too Short!] ");
    return;
  }
  const int extra = remaining > kTextFieldMax ? remaining - kTextFieldMax : 0;
  if (extra != 0) annotatef("[Extra Text=%d] ", extra);
  const std::uint8_t* text = e + 2 + extra;
  const int count = remaining - 2 - extra;
  annotate("[Text='");
  annotate(textOf(text, count));
  annotatef("' SEG=0x%02x] ", e[1]);
  screen_.writeField(e[1], textOf(text, count));
}

void ProtocolEricsson::clearField(std::uint8_t seg) {
  if (!screenCleared_) processScreen();
  screen_.clearField(seg);
  screenCleared_ = true;
}

void ProtocolEricsson::lineIdle(std::uint8_t line) {
  if (line == kLineA) {
    if (aLineState_ == kTalk) {
      if (!delivered_) processScreen();
      if (delivered_) call().outputChar(' ');
      delivered_ = false;
      keyBuffer_.clear();
      dialledDigits_.clear();
    }
    aLineState_ = kIdle;
  } else {
    bLineState_ = kIdle;
  }
  evaluateLines();
}

void ProtocolEricsson::lineTalk(std::uint8_t line) {
  if (line == kLineA) {
    aLineState_ = kTalk;
  } else {
    bLineState_ = kTalk;
    bLineHeld_ = false;
  }
  evaluateLines();
}

void ProtocolEricsson::lineHold(std::uint8_t code, std::uint8_t line) {
  if (line == kLineA) {
    setAnnotation(lineText(code, line, "HOLD"));
    aLineState_ = kHold;
  } else if (line == kLineB) {
    setAnnotation(lineText(code, line, "HOLD"));
    bLineState_ = kHold;
    processScreen();
    if (delivered_) call().outputChar(' ');
    bLineHeld_ = true;
  } else {
    annotatef("[0x%02x: LED=0x%02x] ", code, line);
  }
}

void ProtocolEricsson::lineRing(std::uint8_t line) {
  if (line == kLineA)
    aLineState_ = kRing;
  else
    bLineState_ = kRing;
  onRing();
  screen_.clear();
}

void ProtocolEricsson::onRing() {
  if (!call().idle()) return;
  call().ring();
  incoming_ = true;
}

void ProtocolEricsson::evaluateLines() {
  const bool talk = aLineState_ == kTalk || bLineState_ == kTalk;
  const bool bothIdle = aLineState_ == kIdle && bLineState_ == kIdle;
  if (call().idle()) {
    if (talk) startCall();
  } else if (call().ringing()) {
    if (talk) startCall();
    if (bothIdle) endOfCall();
  } else if (bothIdle) {
    if (!delivered_ && !incoming_) {
      annotate("[Idle_Number=" + idleNumber_ + "] ");
      call().deliverText(idleNumber_, false, true);
      delivered_ = true;
    }
    endOfCall();
  }
}

void ProtocolEricsson::startCall() {
  if (call().inCall()) return;
  call().hookOff();
  annotate("[REC START] ");
  if (!keyBuffer_.empty()) {
    annotate("[KEY_BUF=" + keyBuffer_ + "] ");
    call().keyDigits(keyBuffer_);
    delivered_ = true;
    keyBuffer_.clear();
  }
  if (!incoming_) screen_.clear();
  if (!delivered_) processScreen();
}

void ProtocolEricsson::endOfCall() {
  if (!call().idle()) {
    if (!delivered_) processScreen();
    call().hookOn();
    annotate("[REC STOP] ");
    screen_.clear();
    logStatistics({Counter::CheckErrors, Counter::SizeErrors, Counter::SequenceErrors},
                  {Counter::CheckErrors, Counter::SizeErrors, Counter::SequenceErrors});
  }
  keyBuffer_.clear();
  dialledDigits_.clear();
  idleNumber_.clear();
  lastNumber_.clear();
  prevNumber_.clear();
  aLineState_ = kIdle;
  bLineState_ = kIdle;
  incoming_ = false;
  hookLedSeen_ = false;
  bLineHeld_ = false;
  delivered_ = false;
  checkGuards(kGuardLineEndOfCall);
}

void ProtocolEricsson::parseDisplayText(std::string_view text) {
  if (isIgnoredText(text)) return;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    std::string_view word = text.substr(start, end - start);
    if (!word.empty() && std::all_of(word.begin(), word.end(), isDialChar)) deliverNumber(std::string(word));
    start = end + 1;
  }
}

void ProtocolEricsson::deliverNumber(const std::string& word) {
  if (word.size() < kMinNumber || word == dialledDigits_ || word == lastNumber_ || word == prevNumber_) return;
  if (call().idle()) {
    idleNumber_ = word;
    return;
  }
  if (dialledDigits_.compare(0, word.size(), word) == 0) return;
  annotate("['" + word + "'] ");
  prevNumber_ = lastNumber_;
  lastNumber_ = word;
  const bool grown = word.size() == prevNumber_.size() + 1 && word.compare(0, prevNumber_.size(), prevNumber_) == 0;
  if (grown) {
    if (incoming_ && bLineHeld_) return;
    call().deliverText(word.substr(word.size() - 1), incoming_, false);
    delivered_ = true;
  } else if (incoming_ ? !bLineHeld_ : !delivered_) {
    call().deliverText(word, incoming_, true);
    delivered_ = true;
  }
}

void ProtocolEricsson::processScreen() {
  dumpScreen();
  for (int segment = 0; segment < 2; ++segment)
    if (!screen_.segment(segment).empty()) parseDisplayText(screen_.segment(segment));
}

void ProtocolEricsson::dumpScreen() const {
  auto address =
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(static_cast<const BaseProtocol*>(this)) & 0xFFFFFFFFu);
  for (int segment = 0; segment < EricssonScreen::kSegments; ++segment) {
    std::string text(screen_.segment(segment));
    if (text.empty()) continue;
    std::replace(text.begin(), text.end(), '\0', ' ');
    writeLog(formatLog("-*- [0x%08x-%01d] '%s'", address, segment, traceText(text).c_str()));
  }
}
