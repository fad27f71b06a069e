#include "ProtocolCoral.h"

#include <algorithm>
#include <array>
#include <string>

#include "DisplayText.h"

namespace {

constexpr std::uint8_t kOwnSet = 0xC1;  // mode byte of the monitored set's own traffic

// Frame types (bytes 0 and 4) of each direction.
constexpr std::uint8_t kAtsFrame = 0xD6;
constexpr std::uint8_t kAtsSubtype = 0xFF;
constexpr std::uint8_t kTaFrame = 0xD4;
constexpr std::uint8_t kTaSubtype = 0x28;

constexpr int kModeByte = 1;
constexpr int kSubtypeByte = 4;
constexpr int kFirstElement = 5;
constexpr int kClosingBytes = 2;  // belong to no element and are not traced
constexpr int kMinFrame = 8;
constexpr int kUntraced = 6;  // packets of this length get no trace line

// Exchange elements, by e[1].
constexpr std::uint8_t kLamp = 0x2C;
constexpr std::uint8_t kLampInCall = 0x2E;
constexpr std::uint8_t kInCall = 0x45;
constexpr std::uint8_t kDisplay = 0x40;  // also the reset-call element, with two bytes
constexpr std::uint8_t kResetCall = 0x12;
constexpr std::uint8_t kDigits = 0x44;
constexpr std::array<std::uint8_t, 4> kCallCheck = {0x60, 0xFF, 0xFF, 0x00};

// Set elements: one-byte hook steps, and key elements {5, code}.
constexpr std::uint8_t kHookUpArm = 6;
constexpr std::uint8_t kHookUp = 0;
constexpr std::uint8_t kHookDownArm = 7;
constexpr std::uint8_t kHookDown = 1;
constexpr std::uint8_t kKey = 5;
constexpr std::uint8_t kRedial = 0x28;
constexpr std::uint8_t kSpeaker = 0x2E;

// Key codes of the digits 0 to 9.
constexpr std::array<std::uint8_t, 10> kKeypad = {0x20, 0x2B, 0x23, 0x1B, 0x2A, 0x22, 0x1A, 0x29, 0x21, 0x19};

constexpr std::size_t kMinNumber = 3;

}  // namespace

ProtocolCoral::ProtocolCoral() : BaseProtocol(kName) {}

template <typename Visit>
void ProtocolCoral::walkElements(const std::uint8_t* data, int len, Visit&& visit) {
  const int end = len - kClosingBytes;
  for (int at = kFirstElement; at < end;) {
    int n = data[at];
    if (at + n >= end) return;
    visit(Element{data + at, n});
    at += n + 1;
  }
}

void ProtocolCoral::onAtsPacket(const std::uint8_t* data, int len) {
  clearAnnotation();
  if (len >= kMinFrame && data[0] == kAtsFrame && data[kSubtypeByte] == kAtsSubtype) {
    std::uint8_t mode = data[kModeByte];
    walkElements(data, len, [&](Element element) { decodeAtsElement(mode, element); });
  }
  traceFrame("ATS : ", data, len);
}

void ProtocolCoral::onTaPacket(const std::uint8_t* data, int len) {
  clearAnnotation();
  if (len >= kMinFrame && data[0] == kTaFrame && data[kSubtypeByte] == kTaSubtype) {
    std::uint8_t mode = data[kModeByte];
    walkElements(data, len, [&](Element element) { decodeTaElement(mode, element); });
  }
  traceFrame("TA  : ", data, len);
}

void ProtocolCoral::traceFrame(const char* direction, const std::uint8_t* data, int len) {
  if (len == kUntraced) {
    clearAnnotation();
    return;
  }
  if (annotation().empty()) annotate("unknown");
  trace(direction, data, len - kClosingBytes);
}

void ProtocolCoral::decodeAtsElement(std::uint8_t mode, Element element) {
  if (mode == kOwnSet) {
    if (!detectCall(element) && !decodeDigitElement(element) && !decodeLampElement(element))
      decodeDisplayElement(element);
    return;
  }
  const std::uint8_t* e = element.e;
  if (element.n == 3 && e[1] == kLamp) annotatef("  Pult %02X   Lamp state  %02X %02X ", mode, e[2], e[3]);
}

bool ProtocolCoral::detectCall(Element element) {
  const std::uint8_t* e = element.e;
  if (callCheckArmed_ && element.n == 2) {
    if (e[1] == kInCall && (e[2] == 1 || e[2] == 2)) {
      callCheckArmed_ = false;
      annotate(" IN CALL Detected ");
      if (call().idle()) {
        callDetected_ = true;
        call().ring();
      }
      evaluateHook();
      return true;
    }
    if (e[1] == kDisplay && e[2] == kResetCall) {
      callCheckArmed_ = false;
      annotate(" RESET CALL Detected ");
      if (!call().idle()) endOfCall();
      return true;
    }
  }
  if (element.n == 4 && std::equal(kCallCheck.begin(), kCallCheck.end(), e + 1)) callCheckArmed_ = true;
  return false;
}

bool ProtocolCoral::decodeDigitElement(Element element) {
  const std::uint8_t* e = element.e;
  if (element.n < 5 || e[1] != kDigits || e[2] != 1) return false;
  annotate(" Digit key pressed ");
  if (call().inCall() && !digitsSent_) {
    for (int k = 5; k <= element.n; ++k) {
      if (!isDigit(e[k])) continue;
      call().keyDigit(static_cast<char>(e[k]));
      annotate(std::string_view(reinterpret_cast<const char*>(e + k), 1));
    }
  }
  return true;
}

bool ProtocolCoral::decodeLampElement(Element element) {
  const std::uint8_t* e = element.e;
  if (element.n != 3 || e[1] != kLamp) return false;
  annotatef("  Lamp state  %02X %02X ", e[2], e[3]);
  if (e[2] == kLampInCall) {
    if (e[3] == 3) {
      lampInCall_ = true;
      if (!callCheckArmed_) evaluateHook();
    } else if (e[3] == 0) {
      lampInCall_ = false;
      evaluateHook();
    }
  }
  return true;
}

bool ProtocolCoral::decodeDisplayElement(Element element) {
  const std::uint8_t* e = element.e;
  if (element.n <= 5 || e[1] != kDisplay) return false;
  std::string_view text(reinterpret_cast<const char*>(e + 4), static_cast<std::size_t>(element.n - 3));
  annotate("Display text ");
  annotate(text);
  findNumber(text);
  return true;
}

// Digits with '-' passed over; another character ends a number of three digits or more and
// empties a shorter one. The number goes out once a call, while ringing or in call.
void ProtocolCoral::findNumber(std::string_view text) {
  std::string number;
  for (char c : text) {
    if (c == '-') continue;
    if (isDigit(static_cast<std::uint8_t>(c))) {
      number += c;
      continue;
    }
    if (number.size() >= kMinNumber) break;
    number.clear();
  }
  if (number.size() < kMinNumber || digitsSent_) return;
  if (call().ringing() || (call().inCall() && !callDetected_)) {
    call().inputChars(number);
  } else if (call().inCall()) {
    call().keyDigits(number);
  } else {
    return;
  }
  digitsSent_ = true;
}

void ProtocolCoral::decodeTaElement(std::uint8_t mode, Element element) {
  const std::uint8_t* e = element.e;
  if (mode != kOwnSet) {
    if (element.n == 2 && e[1] == kKey) annotatef(" Key %02X  pressed on pult %02X ", e[2], mode);
    return;
  }
  if (element.n == 1) {
    decodeHookElement(e[1]);
    return;
  }
  hookStep_ = 0;
  if (element.n == 2 && e[1] == kKey) decodeKeyElement(e[2]);
}

// A hook change takes two elements: 6 then 0 for up, 7 then 1 for down.
void ProtocolCoral::decodeHookElement(std::uint8_t value) {
  if (hookStep_ == 1 && value == kHookUp) {
    hookStep_ = 0;
    hookUp_ = true;
    annotate("HOOK up");
    evaluateHook();
  } else if (hookStep_ == 2 && value == kHookDown) {
    hookUp_ = false;
    hookStep_ = 0;
    annotate("HOOK down");
    evaluateHook();
  } else if (value == kHookUpArm) {
    hookStep_ = 1;
  } else if (value == kHookDownArm) {
    hookStep_ = 2;
  }
}

void ProtocolCoral::decodeKeyElement(std::uint8_t code) {
  const auto* key = std::find(kKeypad.begin(), kKeypad.end(), code);
  if (key != kKeypad.end()) {
    char digit = static_cast<char>('0' + (key - kKeypad.begin()));
    annotate("Digit press= ");
    annotate(std::string_view(&digit, 1));
    if (call().inCall()) {
      digitsSent_ = true;
      call().keyDigit(digit);
    }
  } else if (code == kRedial) {
    annotate("REDIAL pressed");
  } else if (code == kSpeaker) {
    annotate("SP key pressed");
  } else {
    annotatef(" key pressed %02X ", code);
  }
}

void ProtocolCoral::evaluateHook() {
  bool offHook = hookUp_ || lampInCall_;
  if (!offHook && call().inCall()) {
    callDetected_ = false;
    digitsSent_ = false;
    call().hookOn();
  } else if (offHook && !call().inCall()) {
    call().hookOff();
  }
}

void ProtocolCoral::endOfCall() {
  callDetected_ = false;
  digitsSent_ = false;
  call().hookOn();
}
