#include "ProtocolAlcatel.h"

#include <algorithm>
#include <iterator>

#include "CPipes/Exception.h"
#include "ConfigText.h"
#include "Cp1251Text.h"
#include "DisplayText.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "TraceText.h"

namespace {

constexpr std::uint8_t kSubPackets = 0x0B;
constexpr int kHeader = 2;
constexpr int kTrailer = 4;
constexpr int kMinElementPacket = kHeader + kTrailer;

// Element kinds.
constexpr std::uint8_t kSetHookUp = 0x01;
constexpr std::uint8_t kSetHookDown = 0x02;
constexpr std::uint8_t kSetKey = 0x03;
constexpr std::uint8_t kSetFrame = 0x15;
constexpr std::uint8_t kEchoFrame = 0x17;
constexpr std::uint8_t kDisplayText = 0x27;
constexpr std::uint8_t kExchangeHook = 0x29;
constexpr std::uint8_t kExchangeHookDown = 0x3A;
constexpr std::uint8_t kExchangeRing = 0x4F;

// A zero-size sub-packet that still carries an element: its size lies at byte 19.
constexpr int kZeroSizeMark = 18;
constexpr std::uint8_t kZeroSizeKind = 0x37;

constexpr std::string_view kServiceWords[] = {
    "/", "Voice", "Mail", "Please", "Alerted", "hang up", "dial", "Calling", "no answer", "Feature", "rejected",
    "Wrong", "nubmer", "Admin", "External", "Reserved", "attendant", "Busy", "On hold", "Replace handset", "wait",
    "please", "No match", "request", "     ",
};

constexpr std::string_view kResetWords[] = {"Rinkite numeri"};

// Lithuanian and Russian (code page 1251) prompts.
constexpr std::string_view kLocalServiceWords[] = {
    "zvana",
    "numeri",
    "rageli",
    "OMNITEL",
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xED\xEE\xEC\xE5",                        // Неверный номе
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xED\xEE\xEC\xE5\xF0",                    // Неверный номер
    "\xCD\xE5\xF2 \xEE\xF2\xE2\xE5\xF2\xE0",                                    // Нет ответа
    "\xCF\xE5\xF0\xE5\xE3\xF0\xF3\xE7\xEA\xE0",                                 // Перегрузка
    "\xCA\xED\xEE\xEF\xEA\xE0 \xED\xE5 \xE7\xE0\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE8\xF0\xEE\xE2\xE0\xED\xE0",  // Кнопка не запрограммирована
    "\xC7\xE0\xF0\xE5\xE7\xE5\xF0\xE2. \xEE\xEF\xE5\xF0\xE0\xF2\xEE\xF0\xEE\xEC",  // Зарезерв. оператором
    "\xC2\xFB\xE7\xEE\xE2",                                                      // Вызов
    "\xD3\xE4\xE5\xF0\xE6\xE0\xED\xE8\xE5",                                      // Удержание
    "\xC2\xFB\xE7\xFB\xE2\xE0\xE5\xF2\xF1\xFF",                                  // Вызывается
    "\xCD\xE0\xE1\xE5\xF0\xE8\xF2\xE5",                                          // Наберите
    "\xCF\xEE\xE2\xE5\xF1\xFC\xF2\xE5 \xF2\xF0\xF3\xE1\xEA\xF3",                // Повесьте трубку
    "\xF2\xF0\xF3\xE1\xEA\xF3",                                                  // трубку
    "\xC7\xE0\xEF\xF0\xE0\xF8\xE8\xE2\xE0\xE5\xEC\xE0\xFF \xF1\xF2\xE0\xED\xF6\xE8\xFF",  // Запрашиваемая станция
    "\xC2\xED\xE5\xF8\xED\xE8\xE9",                                              // Внешний
    "\xD4\xF3\xED\xEA\xF6\xE8\xFF",                                              // Функция
    "\xEE\xF2\xEA\xEB\xEE\xED\xE5\xED\xE8",                                      // отклонени
};

constexpr std::string_view kEnquiry = "Enquiry ";
constexpr std::string_view kConversation = "Conv   ";

bool isTextChar(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 || isDigit(c) || c == ':' || c == '.' ||
         c == '-' || c == '&' || c == ' ';
}

// The three bytes that stand before a number on some displays.
bool isNumberMark(std::string_view s, std::size_t at) {
  return at + 3 <= s.size() && (s[at] == '\xCE' || s[at] == '\xEE') && s[at + 1] == '\x83' && s[at + 2] == '\x87';
}

bool isNumberMark(const std::uint8_t* p) { return (p[0] == 0xCE || p[0] == 0xEE) && p[1] == 0x83 && p[2] == 0x87; }

// Is text one more character than its prefix.
bool extendsByOne(const std::string& text, const std::string& prefix) {
  return text.size() == prefix.size() + 1 && text.compare(0, prefix.size(), prefix) == 0;
}

void appendDigit(std::string& digits, char digit) {
  if (digits.size() < ProtocolAlcatel::kDigitsMax) digits += digit;
}

}  // namespace

ProtocolAlcatel::ProtocolAlcatel() : BaseProtocol(kName) {}

ProtocolAlcatel::TextKind ProtocolAlcatel::classifyText(std::string_view text) {
  if (containsAnyOf(text, kServiceWords)) return TextKind::Service;
  if (containsAnyOf(text, kResetWords)) return TextKind::ServiceReset;
  if (containsAnyOf(text, kLocalServiceWords)) return TextKind::Service;
  return TextKind::Number;
}

std::string ProtocolAlcatel::readableText(std::string_view s, bool* hasOther) {
  std::string text;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i).starts_with(kEnquiry)) i += kEnquiry.size();
    if (s.substr(i).starts_with(kConversation)) i += kConversation.size();
    if (isNumberMark(s, i)) i += 3;
    if (i >= s.size()) break;
    auto c = static_cast<std::uint8_t>(s[i++]);
    if (c == '_') c = '-';
    if (!isTextChar(c)) continue;
    text += static_cast<char>(c);
    if (!isDigit(c) && hasOther != nullptr) *hasOther = true;
  }
  return text;
}

void ProtocolAlcatel::onAtsPacket(const std::uint8_t* data, int len) {
  try {
    std::span<const std::uint8_t> packet = atsAssembly_.take(data, len);
    if (!packet.empty()) decodePacket(Direction::Ats, packet);
  } catch (const Exception& e) {
    clearAnnotation();
    logWireText("ERROR: THROW %s", e.text());
  } catch (...) {
    clearAnnotation();
    writeLog(formatLog("ERROR: THROW unknown"));
  }
}

void ProtocolAlcatel::onTaPacket(const std::uint8_t* data, int len) {
  try {
    std::span<const std::uint8_t> packet = taAssembly_.take(data, len);
    if (!packet.empty()) decodePacket(Direction::Ta, packet);
  } catch (...) {
    clearAnnotation();
    writeLog(formatLog("catch ta"));
  }
}

void ProtocolAlcatel::decodePacket(Direction direction, std::span<const std::uint8_t> packet) {
  const std::uint8_t* data = packet.data();
  int len = static_cast<int>(packet.size());
  clearAnnotation();
  if (len > 2 && data[2] == kSubPackets)
    decodeSubPackets(direction, data, len);
  else if (len >= kMinElementPacket)
    decodeElement(data + kHeader, len - kMinElementPacket);
  trace(direction == Direction::Ats ? "ATS " : "TA  ", data, len > kTrailer ? len - kTrailer : 0);
}

// Sub-packets from byte 3, each led by its size, up to the end named by byte 1. A zero size is
// taken only where byte 18 of the sub-packet marks the form whose size lies at byte 19.
void ProtocolAlcatel::decodeSubPackets(Direction direction, const std::uint8_t* data, int len) {
  const bool ats = direction == Direction::Ats;
  const int end = data[1];
  for (int c = 3; c < len && c < end;) {
    int d = data[c];
    if (d != 0) {
      if (c + d < len) decodeElement(data + c + 1, d);
      c += d + 1;
      continue;
    }
    if (c + kZeroSizeMark + 1 < len && data[c + kZeroSizeMark] == kZeroSizeKind && data[c + 1] == kSetFrame) {
      setAnnotation(ats ? "Warning: SubPacket Size = 0" : "BAD Packet Size!!! = 0");
      int g = data[c + kZeroSizeMark + 1] + kZeroSizeMark + 1;
      if (c + g < len) decodeElement(data + c + 1, g);
      c += g + 1;
      continue;
    }
    setAnnotation(ats ? "Invalid SubPacket Size!!!, exit" : "BAD Packet Size!!! = 0, exit");
    return;
  }
}

void ProtocolAlcatel::decodeElement(const std::uint8_t* q, int a) {
  call_ = call(0);
  if (!call_.present() || a < 1) return;
  decodeSetElement(q, a);
  if (a == 1 && q[0] == kExchangeHookDown) {
    if (!call_.idle()) {
      endOfCall();
      setAnnotation("ATS HOOK DOWN");
    } else {
      setAnnotation("ats hook down");
    }
  }
  if (a < 2) return;
  switch (q[0]) {
    case kSetFrame:
      if (q[1] == 0x04) decodeSetKeypad(q, a);
      if (q[1] == 0x02) decodeDialEcho(q, a);
      break;
    case kDisplayText:
      decodeDisplay(q, a);
      break;
    case kExchangeHook:
      decodeExchangeHook(q[1]);
      break;
    case kExchangeRing:
      if (q[1] == 0x00) {
        if (call_.ringing()) {
          endOfCall();
          setAnnotation("ATS HOOK DOWN");
        } else {
          setAnnotation("ats hook down");
        }
      } else if (q[1] == 0x01) {
        ring();
      }
      break;
    case kEchoFrame: {
      static constexpr std::uint8_t kEchoed[] = {0x00, 0x15, 0x02, 0x84, 0x11, 0x11};
      if (a >= 8 && std::equal(std::begin(kEchoed), std::end(kEchoed), q + 2) && q[1] + 10 < a)
        processText(q + 8, q[1], true);
      break;
    }
    default:
      break;
  }
}

void ProtocolAlcatel::decodeSetElement(const std::uint8_t* q, int a) {
  switch (q[0]) {
    case kSetHookUp:
      hookOff("ta hook up", "TA HOOK UP");
      break;
    case kSetHookDown:
      if (call_.inCall()) {
        endOfCall();
        setAnnotation("TA HOOK DOWN");
      } else {
        setAnnotation("ta hook down");
      }
      break;
    case kSetKey:
      if (a >= 2 && q[1] <= 9) keyDigit(static_cast<char>('0' + q[1]));
      break;
    default:
      break;
  }
}

// 15 04 xx: keys, speaker and hook of the set. The speaker and hot-key forms carry their code
// at byte 5, so they need six bytes.
void ProtocolAlcatel::decodeSetKeypad(const std::uint8_t* q, int a) {
  if (a < 3) return;
  const bool speakerForm = a >= 6 && q[3] == 0xEE && q[4] == 0x84;
  switch (q[2]) {
    case 0x02:
      if (a >= 4 && isDigit(q[3])) keyDigit(static_cast<char>(q[3]));
      if (speakerForm && q[5] >= 0x80) setAnnotation("TA SP OFF");
      break;
    case 0x04:
      if (speakerForm && q[5] >= 0x83 && q[5] < 0xA0) setAnnotation("TA SP ON");
      if (speakerForm && q[5] >= 0xA0) writeLog(formatLog("HotKey Pressed \"%x\"", q[5]));
      break;
    case 0x06:
      if (call_.inCall()) {
        endOfCall();
        setAnnotation("TA HOOK DOWN");
      } else {
        setAnnotation("ta hook down");
      }
      break;
    case 0x07:
      hookOff("ta hook up", "TA HOOK UP");
      break;
    default:
      break;
  }
}

// 27 p1 p2 text: the display. p1 p2 = 80 00 and then 02 00 mark the caller's number of an
// answered incoming call; any other text after 80 00 holds back the caller's number.
void ProtocolAlcatel::decodeDisplay(const std::uint8_t* q, int a) {
  const bool hasMode = a >= 3;
  const bool first = hasMode && q[1] == 0x80 && q[2] == 0x00;
  const bool second = hasMode && q[1] == 0x02 && q[2] == 0x00;
  if (!phaseLocked_) {
    if (first) {
      textPhase_ = 1;
    } else if (second) {
      textPhase_ = textPhase_ == 1 ? 2 : 0;
    } else {
      if (textPhase_ == 1) {
        inputHeld_ = 1;
        phaseLocked_ = 1;
      }
      textPhase_ = 0;
    }
  }
  const bool idleLine = hasMode && q[1] == 0x01 && q[2] == 0x00 && !ringSeen_ && dialledDigits_.empty();
  if (!idleLine) processText(q + 3, a > 3 ? a - 3 : 0, true);
}

void ProtocolAlcatel::decodeExchangeHook(std::uint8_t code) {
  switch (code) {
    case 0x00:
      if (!call_.idle()) {
        endOfCall();
        setAnnotation("ATS HOOK DOWN");
      } else {
        setAnnotation("ats hook down");
      }
      break;
    case 0x01:
    case 0x04:
    case 0x11:
      hookOff("ats hook up", "ATS HOOK UP");
      break;
    case 0x06:
      ring();
      break;
    case 0x10:
      if (call_.inCall()) {
        endOfCall();
        setAnnotation("ATS HOOK DOWN");
      } else {
        setAnnotation("ats hook down");
      }
      break;
    case 0x13:
      hookOff("ats sp on", "ATS SP ON");
      break;
    default:
      break;
  }
}

// 15 02 84 11 11 text, 15 02 84 with items, 15 02 07 with text items.
void ProtocolAlcatel::decodeDialEcho(const std::uint8_t* q, int a) {
  if (a < 3) return;
  if (q[2] == 0x84) {
    if (a >= 5 && q[3] == 0x11 && q[4] == 0x11)
      processText(q + 5, a - 5, true);
    else
      decodeDialItems(q, a);
  } else if (q[2] == 0x07) {
    decodeTextItems(q, a);
  }
}

// Items {0x37 or 0x48, length, bytes} every third byte from 5; only an item that reaches the
// end of the element counts: a single byte is a digit that the exchange echoes, more is text.
void ProtocolAlcatel::decodeDialItems(const std::uint8_t* q, int a) {
  for (int v = 5; v + 1 < a; v += 3) {
    if ((q[v] != 0x37 && q[v] != 0x48) || q[v + 1] != a - v - 2) continue;
    int length = a - v - 2;
    if (length == 1 && !ringSeen_) {
      char digit = static_cast<char>(q[v + 2]);
      logWireText("Dial Digit \"%s\"", {&digit, 1});
      appendDigit(dialledDigits_, digit);
    } else if (length >= 3 && isNumberMark(q + v + 2)) {
      processText(q + v + 5, length - 3, true);
    } else {
      processText(q + v + 2, length, true);
    }
  }
}

// Items {0x93, 0 or 1, n, n bytes of text} from byte 3, read without reporting.
void ProtocolAlcatel::decodeTextItems(const std::uint8_t* q, int a) {
  for (int v = 3; v < a;) {
    if (v + 2 >= a || q[v] != 0x93 || q[v + 1] > 1) return;
    int n = q[v + 2];
    if (v + n + 3 <= a) processText(q + v + 3, n, false);
    v += n + 3;
  }
}

void ProtocolAlcatel::hookOff(const char* inCall, const char* otherwise) {
  if (call_.inCall()) {
    setAnnotation(inCall);
    return;
  }
  call_.hookOff();
  setAnnotation(otherwise);
  preDial();
}

// An outgoing call whose number was keyed on hook gets its digits once the set is off hook. An
// answered ring (or a call whose number went out) keeps its numbers: only a call the set starts
// itself forgets the texts shown before it, which were no party's number of this call.
void ProtocolAlcatel::preDial() {
  if (digitsSent_ || ringSeen_) return;
  if (!keyedDigits_.empty() && keysWhileIdle_) {
    logWireText("OutdigitBufferTA \"%s\"", keyedDigits_);
    call_.keyDigits(keyedDigits_);
    digitsSent_ = 1;
  } else {
    currentNumber_.clear();
    lastNumber_.clear();
    previousNumber_.clear();
  }
}

void ProtocolAlcatel::keyDigit(char digit) {
  writeLog(formatLog("Key Digit \"%c\"", digit));
  appendDigit(keyedDigits_, digit);
  if (call_.inCall()) {
    call_.keyDigit(digit);
    digitsSent_ = 1;
  } else if (call_.idle()) {
    keysWhileIdle_ = 1;
  }
}

void ProtocolAlcatel::ring() {
  if (!call_.idle()) {
    setAnnotation("ats ring");
    return;
  }
  ringSeen_ = 1;
  call_.ring();
  setAnnotation("ATS RING");
  keyedDigits_.clear();
}

void ProtocolAlcatel::processText(const std::uint8_t* text, int count, bool reporting) {
  bool hasOther = false;
  std::string readable =
      readableText(utf8ToCp1251({reinterpret_cast<const char*>(text), static_cast<std::size_t>(count)}), &hasOther);
  if (hasOther) textHasOther_ = 1;
  logWireText("Text \"%s\"", readable);
  takeNumber(readable);
  logWireText("currentNumber \"%s\"", currentNumber_);
  textHasOther_ = 0;
  if (dialledDigits_ == lastNumber_ || dialledDigits_ == previousNumber_)
    dialledDigits_.clear();
  else if (extendsByOne(currentNumber_, dialledDigits_) && !numberHasOther_)
    dialledDigits_ = currentNumber_;
  if (reporting) reportNumber();
}

void ProtocolAlcatel::takeNumber(const std::string& text) {
  TextKind kind = classifyText(text);
  if (kind == TextKind::ServiceReset) {
    currentNumber_.clear();
    lastNumber_.clear();
    previousNumber_.clear();
  }
  if (kind != TextKind::Number || text.size() < 3 || text == currentNumber_ || text == lastNumber_ ||
      text == previousNumber_)
    return;
  std::string number = upperCase1251(text);
  if (IniSettings* settings = processSettings()) number = settings->applyAonSkip(number);
  if (number.empty()) return;
  currentNumber_ = number;
  if (textHasOther_) numberHasOther_ = 1;
}

void ProtocolAlcatel::reportNumber() {
  if (currentNumber_.empty() || currentNumber_ == lastNumber_ || currentNumber_ == previousNumber_) return;
  if (call_.ringing()) {
    if (!inputSent_) call_.inputChars(currentNumber_);
    inputSent_ = 1;
  } else if (call_.inCall() && ringSeen_) {
    if (!inputSent_ && !inputHeld_) {
      call_.inputChars(currentNumber_);
      if (textPhase_ == 0) {
        inputHeld_ = 1;
        phaseLocked_ = 1;
      }
    }
    if (textPhase_ == 2) {
      inputSent_ = 1;
      phaseLocked_ = 1;
      textPhase_ = 0;
    }
  } else if (call_.inCall()) {
    if (!digitsSent_ && (currentNumber_ == dialledDigits_ || !numberHasOther_)) {
      call_.keyDigits(currentNumber_);
      digitsSent_ = 1;
      dialledDigits_.clear();
    }
  }
  previousNumber_ = std::move(lastNumber_);
  lastNumber_ = std::move(currentNumber_);
  currentNumber_.clear();
  numberHasOther_ = 0;
}

void ProtocolAlcatel::endOfCall() {
  if (!dialledDigits_.empty() && extendsByOne(keyedDigits_, dialledDigits_)) {
    dialledDigits_ = keyedDigits_;
    keyedDigits_.clear();
  }
  if (!digitsSent_ && !ringSeen_) {
    if (!dialledDigits_.empty()) {
      if (dialledDigits_ != currentNumber_ && dialledDigits_ != lastNumber_ && dialledDigits_ != previousNumber_) {
        logWireText("OutdigitBuffer \"%s\"", dialledDigits_);
        call_.keyDigits(dialledDigits_);
      }
    } else {
      const std::string& number =
          !currentNumber_.empty() ? currentNumber_ : !lastNumber_.empty() ? lastNumber_ : previousNumber_;
      if (!number.empty()) {
        logWireText("OutNumber \"%s\"", number);
        call_.outputChars(number);
      }
    }
  }
  call_.hookOn();
  clearCall();
}

void ProtocolAlcatel::clearCall() {
  inputSent_ = 0;
  digitsSent_ = 0;
  textPhase_ = 0;
  inputHeld_ = 0;
  phaseLocked_ = 0;
  ringSeen_ = 0;
  numberHasOther_ = 0;
  textHasOther_ = 0;
  currentNumber_.clear();
  lastNumber_.clear();
  previousNumber_.clear();
  dialledDigits_.clear();
  keyedDigits_.clear();
  keysWhileIdle_ = 0;
}
