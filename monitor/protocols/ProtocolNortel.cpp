#include "ProtocolNortel.h"

#include <algorithm>
#include <string_view>

#include "DisplayText.h"
#include "LogerISDNM.h"
#include "TraceText.h"

namespace {

constexpr const char* kStation = "station";
constexpr const char* kPhone = "phone  ";

// Set bytes.
constexpr std::uint8_t kDigitKeys = 0x80;
constexpr std::uint8_t kMemoryKeys = 0xA0;
constexpr std::uint8_t kSetHookDown = 0xCC;
constexpr std::uint8_t kSetHookUp = 0xCD;
constexpr std::uint32_t kHookUpSeen = 1;
constexpr std::uint32_t kHookDownSeen = 2;

// Exchange messages: single bytes, then by byte 2 of longer ones.
constexpr std::uint8_t kRelease = 0x45;
constexpr std::uint8_t kHookUp = 0x4B;
constexpr std::uint8_t kSpeakerUp = 0x4D;
constexpr std::uint8_t kHookUpMessage = 0x0D;
constexpr std::uint8_t kRingOn = 0x0E;
constexpr std::uint8_t kPrint = 0x66;
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kDisplayText = 0x80;
constexpr int kTextStart = 3;
constexpr int kFieldHeader = 3;

constexpr std::string_view kClearedTexts[] = {
    "cleared",        "TRANSFR",          "INFO",          "No free lines",  "Invalid number",
    "Automatic dial", "Standard dial",    "Pre-dial",      "Feature:",       "Intercom #:",
    "Internl Autodial", "Call cleared",   "Last No. Redial", "Press a button", "Button Inquiry",
    "Call for you",   "Externl Autodial", "Program and OK", "Programmed",    "Autodial",
};

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// 2: a clock; 1: a prompt or state of the set; 0: a text that may name the other party.
int classifyText(std::string_view text) {
  if (has(text, ":") && (has(text, "am") || has(text, "pm"))) return 2;
  if (has(text, ":") || text == "Call") return 1;
  for (std::string_view cleared : kClearedTexts)
    if (has(text, cleared)) return 1;
  return 0;
}

void append(std::string& text, char c) {
  if (text.size() < ProtocolNortel::kTextMax) text += c;
}

void append(std::string& text, const std::string& more) {
  text.append(more, 0, ProtocolNortel::kTextMax - std::min(text.size(), ProtocolNortel::kTextMax));
}

bool holdsCalling(const std::string& words) { return has(words, "calling") || has(words, "Calling"); }

}  // namespace

ProtocolNortel::ProtocolNortel() : BaseProtocol(kName) {}

// --- Set packets ------------------------------------------------------------------------------

void ProtocolNortel::onTaPacket(const std::uint8_t* data, int len) {
  clearAnnotation();
  countPacket(Direction::Ta);
  if (len == 1) decodeKey(data[0]);
  trace(kPhone, data, len);
}

void ProtocolNortel::decodeKey(std::uint8_t key) {
  int n = key & 0x0F;
  if ((key & 0xF0) == kDigitKeys) {
    if (n < 1 || n > 10) {
      annotate("[Key Unknown]");
      return;
    }
    char digit = n == 10 ? '0' : static_cast<char>('0' + n);
    dialling_ = digitsKeyed_ = true;
    append(keyedDigits_, digit);
    annotatef("[Key %c]", digit);
  } else if ((key & 0xF0) == kMemoryKeys && n >= 1 && n <= 10) {
    dialling_ = memoryKey_ = true;
    annotate("[Key Unknown]");
  } else if (key == kSetHookDown) {
    // The hook is marked seen before it is evaluated: the hook-down that ends the call is one of
    // its own, and no mark is left over for the next call.
    annotate("[Hook DOWN]");
    hookEvents_ |= kHookDownSeen;
    setHookUp(false);
  } else if (key == kSetHookUp) {
    annotate("[Hook UP]");
    hookEvents_ |= kHookUpSeen;
    setHookUp(true);
  }
}

// --- Exchange packets -------------------------------------------------------------------------

void ProtocolNortel::onAtsPacket(const std::uint8_t* data, int len) {
  clearAnnotation();
  countPacket(Direction::Ats);
  decodeAts(data, len);
  trace(kStation, data, len);
}

void ProtocolNortel::decodeAts(const std::uint8_t* data, int len) {
  if (len == 1) {
    if (data[0] == kRelease) {
      release();
      memoryText_.clear();
      keyedDigits_.clear();
      annotate("[ATS Release]");
    } else if (data[0] == kHookUp) {
      setHookUp(true);
      annotate("[ATS Hook UP]");
    } else if (data[0] == kSpeakerUp) {
      setHookUp(true);
      annotate("[ATS SP UP]");
    }
  } else if (len == 3) {
    if (data[2] == kHookUpMessage) {
      setHookUp(true);
      annotate("[ATS Hook UP]");
    } else if (data[2] == kRingOn) {
      annotate("[Ring On]");
      if (call().idle()) {
        ringOn();
        deliverText();
        deliverDigits();
      }
    }
  } else if (len == 4 && data[2] == kPrint) {
    printSymbol(data[3]);
  } else if (len >= 5 && data[2] == kEscape) {
    if (data[3] == 0 && data[4] == 0 && len == 5) {
      release();
      annotate("[ATS Release]");
    }
  } else if (len >= 5 && data[2] == kDisplayText) {
    readDisplayText(data, len);
  }
}

// A digit printed after a delivery of a call dialled on the keypad goes out with it.
void ProtocolNortel::printSymbol(std::uint8_t symbol) {
  auto c = static_cast<char>(symbol);
  if (c < '0' || c > '9') {
    annotatef("PrintSymbol '%c'", c);
    return;
  }
  annotatef("PrintDigit '%c'", c);
  if (!digitsKeyed_ || !dialling_ || !delivered_ || !call().inCall()) return;
  annotate("SendDigit '");
  call().outputChar(c);
  digitsSent_ = true;
  if (!sent_[0].empty()) sent_[0] += c;
}

// The text from byte 3 on, in fields: byte 1 is where the first field ends; where a field ends
// inside the packet a 3-byte header stands whose second byte, added to the field's end, is where
// the next one ends. A header whose field would run past the packet is read as text.
void ProtocolNortel::readDisplayText(const std::uint8_t* data, int len) {
  annotate("print text '");
  printedText_.clear();
  int end = data[1];
  for (int at = kTextStart; at < len;) {
    if (at == end && end + 1 < len && end + data[end + 1] <= len) {
      end += data[end + 1];
      at += kFieldHeader;
      continue;
    }
    std::uint8_t c = data[at++];
    if (c >= 0x20 && c <= 0x7A) takeDisplayChar(static_cast<char>(c));
  }
  int kind = classifyText(printedText_);
  if (kind == 1 || kind == 2) {
    printedText_.clear();
    wordsA_.clear();
    wordsB_.clear();
  }
  annotate("'");
  wordToggle_ = false;
  if (!call().idle()) {
    deliverDigits();
    deliverText();
  } else if (dialling_ && memoryKey_) {
    append(memoryText_, wordsA_);
    append(memoryText_, wordsB_);
    wordsA_.clear();
    wordsB_.clear();
  }
  annotate("[Find Text] ");
}

// Words alternate between the two buffers; a word holding "calling" empties its buffer.
void ProtocolNortel::takeDisplayChar(char c) {
  printedText_ += c;
  append(wordToggle_ ? wordsA_ : wordsB_, c);
  annotate(std::string_view(&c, 1));
  if (c != ' ') return;
  wordToggle_ = !wordToggle_;
  if (holdsCalling(wordsA_)) wordsA_.clear();
  if (holdsCalling(wordsB_)) wordsB_.clear();
}

// --- Calls ------------------------------------------------------------------------------------

void ProtocolNortel::setHookUp(bool up) {
  if (hookUp_ == up) return;
  hookUp_ = up;
  evaluateHook();
}

// The exchange released the line: a call that only rang ends here too.
void ProtocolNortel::release() {
  hookUp_ = false;
  evaluateHook();
}

void ProtocolNortel::evaluateHook() {
  if (call().idle()) {
    if (hookUp_) hookOff();
  } else if (call().ringing()) {
    if (hookUp_) hookOff();
    if (!hookUp_) hookOn();
  } else if (!hookUp_) {
    hookOn();
  }
}

void ProtocolNortel::hookOff() {
  if (call().idle()) {
    if (!digitsKeyed_) {
      wordsA_.clear();
      wordsB_.clear();
    }
    for (std::string& text : sent_) text.clear();
  }
  writeLog(formatLog("=== hookOff ==="));
  if (call().inCall()) return;
  writeLog(formatLog("=== hookOff -> OUT ==="));
  call().hookOff();
}

void ProtocolNortel::ringOn() {
  if (call().idle())
    for (std::string& text : sent_) text.clear();
  writeLog(formatLog("=== RingOn ==="));
  call().ring();
  incoming_ = true;
}

void ProtocolNortel::hookOn() {
  writeLog(formatLog("=== hookOn ==="));
  if (!call().idle()) {
    if (!delivered_) {
      deliverDigits();
      deliverText();
    }
    if (!delivered_ && call().inCall() && dialling_) {
      if (digitsKeyed_ && keyedDigits_.size() >= 3) {
        detected(keyedDigits_);
        call().outputChars(keyedDigits_);
      } else if (memoryKey_ && memoryText_.size() >= 3) {
        detected(memoryText_);
        call().outputChars(memoryText_);
      }
    }
    if (hookEvents_ == 0) writeLog(formatLog("=== ODD SEANCE ==="));
    writeLog(formatLog("=== hookOn -> OUT ==="));
    call().hookOn();
    hookEvents_ = 0;
  }
  incoming_ = memoryKey_ = digitsKeyed_ = dialling_ = wordToggle_ = delivered_ = digitsSent_ = false;
  for (std::string* text : {&printedText_, &wordsA_, &wordsB_, &memoryText_, &keyedDigits_}) text->clear();
  for (std::string& text : sent_) text.clear();
  logCallStatistics();
}

void ProtocolNortel::deliverBuffer(std::string& text) {
  text = trimSpaces(text);
  if (text.size() <= 1 || !deliverCandidate(text)) return;
  detected(text);
  text.clear();
  delivered_ = true;
}

// Refused while idle; a text among the last four delivered is taken without being sent again.
bool ProtocolNortel::deliverCandidate(const std::string& text) {
  if (call().idle()) return false;
  for (const std::string& held : sent_)
    if (held == text) return true;
  for (std::size_t i = sent_.size() - 1; i > 0; --i) sent_[i] = std::move(sent_[i - 1]);
  sent_[0] = text;
  std::string shown = text;
  if (shown.size() > 2 && !digitsKeyed_) shown += ' ';
  call().deliverText(shown, incoming_, !incoming_ && digitsSent_);
  return true;
}

void ProtocolNortel::detected(const std::string& text) const {
  logWireText("=== Text ===\t\tdetect text: [%s]", text);
}

// The packets of each direction; this protocol has no frame check, so no errors are counted.
void ProtocolNortel::logCallStatistics() const {
  logStatistics({Counter::SizeErrors, Counter::CheckErrors, Counter::FillErrors},
                {Counter::SizeErrors, Counter::CheckErrors, Counter::FillErrors});
}
