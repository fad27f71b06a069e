#include "ProtocolDefinity.h"

#include "Cp1251Text.h"
#include "DisplayText.h"

namespace {

constexpr std::uint8_t kElementFrame = 0xE3;
constexpr std::uint8_t kSilentFrame = 0xE1;
constexpr std::uint8_t kEscape = 0x1B;

// Elements of both directions start at byte 2 and end before the two CRC bytes, so a frame
// holds an element code and one data byte from 6 bytes on.
constexpr int kCrcBytes = 2;
constexpr int kMinElementFrame = 6;

// Exchange elements.
constexpr std::uint8_t kLamps = 0x80;
constexpr std::uint8_t kDateTime = 0xE0;
constexpr std::uint8_t kDisplay = 0xE3;
constexpr std::uint8_t kDisplayMore = 0xE7;
constexpr std::uint8_t kResetCall = 0x0E;

// Set elements: byte 2 is 0x80, byte 3 the element.
constexpr std::uint8_t kSetElement = 0x80;
constexpr std::uint8_t kHookDown = 0x01;
constexpr std::uint8_t kHookUp = 0x02;
constexpr std::uint8_t kSecondHook = 0x20;
constexpr std::uint8_t kSecondHookUp = 0x0E;
constexpr std::uint8_t kSecondHookDown = 0x1C;
constexpr std::uint8_t kKeyPressed = 0x23;

// Lamps: {0x80, lamp, state} triplets.
constexpr std::uint8_t kTriplet = 0x80;
constexpr std::uint8_t kInCallLamp = 0x03;
constexpr std::uint8_t kCallLamp = 0x28;
constexpr std::uint8_t kHookUpLamp = 0x2F;
constexpr std::uint8_t kLampOn = 0x0F;

constexpr ByteTranslation kDisplayCodes = {
    {0x80, 0xC3}, {0x85, 0xCF}, {0x87, 0xD4}, {0x8A, 0xC1}, {0x8B, 0xC4}, {0x8C, 0xC6}, {0x8D, 0xC7},
    {0x8E, 0xC8}, {0x8F, 0xCB}, {0x90, 0xD6}, {0x91, 0xD7}, {0x92, 0xD8}, {0x93, 0xD9}, {0x94, 0xDA},
    {0x95, 0xDB}, {0x96, 0xDC}, {0x97, 0xDD}, {0x98, 0xDE}, {0x99, 0xDF}, {0x9A, 0xC9},
};

// The word for "conference" in Latin K, O, H, E, P, E, H and code page 1251 letters.
constexpr std::string_view kStopWords[] = {
    "\x4B\x4F\x48\xD4\x45\x50\x45\x48\xD6\xC8\xDF", "forward", "CALL FROM", "to", "HA", "CALL", "FROM",
};

int sequenceNumber(const std::uint8_t* data, int len) {
  return len >= 2 && data[0] == kElementFrame ? (data[1] >> 4) & 7 : -1;
}

PacketRules rules(const char* direction, const char* rejectDirection) {
  PacketRules r;
  r.direction = direction;
  r.rejectDirection = rejectDirection;
  r.minLength = 4;
  r.sizeError = "[ERR: Invalid PacketSize = %d]";
  r.integrity = Integrity::Crc16X25;
  r.checkError = "[CRC ERR!!! (0x%04x != 0x%04x)!] ";
  r.sequenceNumber = sequenceNumber;
  r.sequence = SequenceRule{1, 7, 0, 255, true};
  r.sequenceError = "[NUM ERR!!! (cur=%d, prev=%d)] ";
  return r;
}

const PacketRules kAtsRules = rules("ATS ", "ATS ");
const PacketRules kTaRules = rules("TA  ", "TA ");

bool isLetter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xDF) || c == '.' || c == '-';
}

void append(std::string& text, char c) {
  if (text.size() < ProtocolDefinity::kTextMax) text += c;
}

// An escape sequence at the front of the display bytes.
struct Escape {
  enum Kind { Incomplete, Plain, Charset, Csi, Cursor };
  Kind kind = Incomplete;
  std::size_t length = 0;
  std::uint8_t final = 0;  // Plain: the byte after ESC; Csi and Cursor: the final byte
  std::uint8_t row = 0;    // Cursor: the row byte
};

// ESC c; ESC ( x and ESC ) x; ESC [ [=] p X; ESC [ [=] row ; column F. The two '[' forms are
// taken only with at least one byte after them.
Escape parseEscape(std::string_view s) {
  if (s.size() < 2) return {};
  auto c = static_cast<std::uint8_t>(s[1]);
  if (c == '(' || c == ')') return s.size() >= 3 ? Escape{Escape::Charset, 3} : Escape{};
  if (c != '[') return {Escape::Plain, 2, c};
  if (s.size() < 3) return {};
  std::size_t e = s[2] == '=' ? 1 : 0;
  if (s.size() < e + 4) return {};
  auto p = static_cast<std::uint8_t>(s[2 + e]);
  auto x = static_cast<std::uint8_t>(s[3 + e]);
  if (x != ';') return s.size() > e + 4 ? Escape{Escape::Csi, e + 4, x} : Escape{};
  if (s.size() <= e + 6) return {};
  return {Escape::Cursor, e + 6, static_cast<std::uint8_t>(s[5 + e]), p};
}

}  // namespace

ProtocolDefinity::ProtocolDefinity() : BaseProtocol(kName) {}

std::uint8_t ProtocolDefinity::translateDisplayChar(std::uint8_t code) { return kDisplayCodes(code); }

bool ProtocolDefinity::isStopWord(std::string_view word) { return isOneOf(word, kStopWords); }

void ProtocolDefinity::onAtsPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ats, kAtsRules, data, len, [this](const std::uint8_t* d, int n) { return decodeAts(d, n); });
}

void ProtocolDefinity::onTaPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ta, kTaRules, data, len, [this](const std::uint8_t* d, int n) { return decodeTa(d, n); });
}

bool ProtocolDefinity::decodeAts(const std::uint8_t* data, int len) {
  if (data[0] == kSilentFrame) return false;
  if (data[0] != kElementFrame || len < kMinElementFrame) return true;
  switch (data[2]) {
    case kLamps:
      if (len > kMinElementFrame) {
        decodeLamps(data + 2, len - 2 - kCrcBytes);
      } else if (data[3] == kResetCall) {
        annotate("[ATS reset call] ");
        if (!call().idle()) endOfCall();
      }
      break;
    case kDateTime:
      annotate("[Date/Time] ");
      break;
    case kDisplay:
    case kDisplayMore:
      takeDisplay(data + 3, len - 3 - kCrcBytes);
      break;
    default:
      break;
  }
  return true;
}

// Set elements are read only where their bytes lie before the CRC: byte 3 from 6 bytes on,
// byte 4 from 7 on.
bool ProtocolDefinity::decodeTa(const std::uint8_t* data, int len) {
  if (data[0] == kSilentFrame) return false;
  if (data[0] != kElementFrame || len < kMinElementFrame || data[2] != kSetElement) return true;
  bool hasByte4 = len > kMinElementFrame;
  switch (data[3]) {
    case kHookDown:
      annotate("[TA HOOK DOWN] ");
      endOfCall();
      break;
    case kHookUp:
      annotate("[TA HOOK UP] ");
      call().hookOff();
      break;
    case kSecondHook:
      annotate("[TA ");
      if (hasByte4 && data[4] == kSecondHookUp) {
        annotate("HOOK UP 2] ");
        call().hookOff();
      } else if (hasByte4 && data[4] == kSecondHookDown) {
        annotate("HOOK DOWN 2] ");
        endOfCall();
      }
      break;
    case kKeyPressed:
      if (hasByte4) annotate("[TA key pressed] ");
      break;
    default:
      break;
  }
  return true;
}

void ProtocolDefinity::decodeLamps(const std::uint8_t* p, int count) {
  int hookUpState = -1;
  for (int j = 0; j < count;) {
    if (p[j] != kTriplet) {
      ++j;
      continue;
    }
    if (j + 2 < count) {
      std::uint8_t lamp = p[j + 1];
      std::uint8_t state = p[j + 2];
      if ((lamp == kInCallLamp && state != 0) || (lamp == kCallLamp && state == kLampOn)) {
        annotate("[ATS in call] ");
        if (!call().idle()) {
          connected_ = true;
        } else {
          call().ring();
          incoming_ = true;
          displayBytes_.clear();
          screen_.clear();
        }
      } else if (lamp == kInCallLamp) {
        annotate("[ATS In call lamp: OFF] ");
        if (call().ringing()) endOfCall();
      } else if (lamp == kHookUpLamp) {
        hookUpState = state;
      }
    }
    j += 3;
  }
  if (hookUpState == kLampOn) {
    annotate("[ATS hook Up lamp] ");
    if (!call().inCall()) call().hookOff();
  }
}

void ProtocolDefinity::takeDisplay(const std::uint8_t* text, int len) {
  for (int i = 0; i < len; ++i) append(displayBytes_, static_cast<char>(text[i]));
  std::string readable;
  for (int i = 0; i < len; ++i) {
    if (text[i] == kEscape)
      i += 5;
    else
      readable += static_cast<char>(translateDisplayChar(text[i]));
  }
  annotate(readable);
  processDisplay();
}

void ProtocolDefinity::processDisplay() {
  const std::string bytes = displayBytes_;
  for (std::size_t i = 0; i < bytes.size();) {
    auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte != kEscape) {
      append(screen_, static_cast<char>(translateDisplayChar(byte)));
      ++i;
      continue;
    }
    Escape escape = parseEscape(std::string_view(bytes).substr(i));
    switch (escape.kind) {
      case Escape::Incomplete:
        displayBytes_ = bytes.substr(i);  // the next element completes it
        return;
      case Escape::Plain: scanOnEscape(escape.final); break;
      case Escape::Charset: break;
      case Escape::Csi: scanOnCsi(escape.final); break;
      case Escape::Cursor:
        if (escape.final == 'H') scanOnCursor(escape.row);
        break;
    }
    i += escape.length;
  }
  displayBytes_.clear();
  if (screen_.size() > kFullScreen) scanScreen();
  findNumber(true);
  findName(true);
}

void ProtocolDefinity::scanOnEscape(std::uint8_t c) {
  if (c == 'F' || c == 'T') scanScreen();
}

void ProtocolDefinity::scanOnCsi(std::uint8_t x) {
  if (x == 'H' || x == 'K') scanScreen();
}

void ProtocolDefinity::scanOnCursor(std::uint8_t row) {
  if (row == 0) scanScreen();
}

void ProtocolDefinity::scanScreen() {
  findNumber(false);
  findName(false);
  screen_.clear();
}

void ProtocolDefinity::deliver(std::string run, bool& changed, bool asDigits) {
  if (call().idle() || !changed) return;
  append(run, ' ');
  if (incoming_) {
    call().inputText(run);
    delivered_ = true;
  } else if (!connected_) {
    if (asDigits)
      call().keyDigits(run);
    else
      call().outputChars(run);
    delivered_ = true;
  }
  changed = false;
}

// Digit runs of more than two digits, '-' passed over; with mustEndBeforeEnd, a run that
// touches the end of the text waits for a later element. The walk covers the text as it was
// when it began, even after a taken run empties the screen.
void ProtocolDefinity::findNumber(bool mustEndBeforeEnd) {
  const std::string text = screen_;
  forEachNumberRun(text, kTextMax, [&](std::string run, bool endsText) {
    if (mustEndBeforeEnd && endsText) return;
    annotate("<ATS find number> ");
    if (differsFromBoth(run, number_, prevNumber_)) numberChanged_ = true;
    prevNumber_ = number_;
    number_ = run;
    deliver(run, numberChanged_, true);
    screen_.clear();
  });
}

// Runs of letters and single blanks, digits passed over; stop words empty the run that starts
// with them, which then delivers a lone blank.
void ProtocolDefinity::findName(bool mustEndBeforeEnd) {
  const std::string text = screen_;
  for (std::size_t i = 0; i < text.size();) {
    auto first = static_cast<std::uint8_t>(text[i]);
    if (!isLetter(first) && !(first == ' ' && !blankSeen_)) {
      if (first != ' ') blankSeen_ = false;
      ++i;
      continue;
    }
    std::string run;
    for (; i < text.size(); ++i) {
      auto c = static_cast<std::uint8_t>(text[i]);
      if (c == ' ') {
        if (!blankSeen_) append(run, ' ');
        blankSeen_ = true;
        continue;
      }
      if (!isLetter(c) && !isDigit(c)) break;
      blankSeen_ = false;
      if (isLetter(c)) append(run, static_cast<char>(c));
    }
    if (run.size() <= 2 || (mustEndBeforeEnd && i == text.size())) continue;
    annotate("<ATS find letter> ");
    if (differsFromBoth(run, name_, prevName_)) nameChanged_ = true;
    prevName_ = name_;
    name_ = run;
    std::string word;
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k] != ' ') {
        word += run[k];
      } else if (isStopWord(word)) {
        run.clear();
        word.clear();
        screen_.clear();
      }
    }
    if (isStopWord(word)) {
      run.clear();
      screen_.clear();
    }
    deliver(run, nameChanged_, false);
    screen_.clear();
  }
}

void ProtocolDefinity::endOfCall() {
  findNumber(false);
  findName(false);
  if (!call().idle()) {
    if (!delivered_) {
      if (incoming_ && (!number_.empty() || !name_.empty())) {
        call().inputChars(name_);
        call().inputChars(number_);
        call().groupEnd();
      } else {
        call().numberNotDefined(incoming_);
      }
    }
    call().hookOn();
    annotate("[HOOK ON] ");
    logCallStatistics();
  }
  connected_ = false;
  incoming_ = false;
  screen_.clear();
  delivered_ = false;
  checkGuardWords({guardWord1_, guardWord2_}, {kSource, kGuardLine, true});
  number_.clear();
  prevNumber_.clear();
  numberChanged_ = false;
  name_.clear();
  prevName_.clear();
  nameChanged_ = false;
}

// Each line shows its direction's sequence errors and both frame errors: the first two fields
// as they always were, the third the error kind that would otherwise go unreported.
void ProtocolDefinity::logCallStatistics() const {
  logStatistics({Counter::SequenceErrors, Counter::SizeErrors, Counter::CheckErrors},
                {Counter::SequenceErrors, Counter::CheckErrors, Counter::SizeErrors});
}
