#include "ProtocolTelrad.h"

#include <algorithm>

#include "DisplayText.h"

namespace {

constexpr int kCrcBytes = 2;
constexpr int kMinFrame = 8;
constexpr std::uint8_t kIdleFiller = 0x7F;
constexpr std::uint8_t kCommandMark = 0xFE;

// Exchange commands (byte 4) with their parameters (bytes 5 and 6).
constexpr std::uint8_t kHookCommand = 0xA3;
constexpr std::uint8_t kRingCommand = 0xA6;
constexpr std::uint8_t kDisplayLine = 0xBA;
constexpr std::uint8_t kTwoLineDisplay = 0xD2;
// A command frame holds its two parameters before the CRC.
constexpr int kMinCommandFrame = 9;
constexpr std::uint8_t kDisplayLineHead[] = {0x01, 0xFE, 0xB5, 0x00, 0x00, 0xFE, 0xD5};
constexpr int kDisplayLineText = 12;
constexpr int kTwoLineText = 17;

// Set key frames: byte 0 0x44, byte 7 0xFE, byte 8 the key, each before the CRC.
constexpr std::uint8_t kKeyFrame = 0x44;
constexpr std::uint8_t kUntracedFrame = 0x20;
constexpr int kMinKeyFrame = 11;
constexpr std::uint8_t kHookUpKey = 0x0E;
constexpr std::uint8_t kHookDownKey = 0x0F;
constexpr std::uint8_t kSpeakerKey = 0xD5;
constexpr std::uint8_t kFirstDigitKey = 0x20;
constexpr std::uint8_t kLastDigitKey = 0x28;
constexpr std::uint8_t kZeroKey = 0x29;

PacketRules rules(const char* direction, const char* rejectDirection) {
  PacketRules r;
  r.direction = direction;
  r.rejectDirection = rejectDirection;
  r.minLength = kMinFrame;
  r.sizeError = "[ERR: Invalid PacketSize = %d]";
  r.integrity = Integrity::Crc16X25;
  r.checkError = "[CRC ERR!!! (0x%04x != 0x%04x)!] ";
  return r;
}

const PacketRules kAtsRules = rules("ATS ", "ATS ");
const PacketRules kTaRules = rules("TA  ", "TA ");

// Appends the bytes one by one while the buffer holds fewer than 70.
void appendScreenBytes(std::string& buffer, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count && buffer.size() < ProtocolTelrad::kTextMax; ++i) buffer += static_cast<char>(bytes[i]);
}

// The bytes from first to the CRC.
std::string_view textFrom(const std::uint8_t* data, int len, int first) {
  int count = std::max(len - kCrcBytes - first, 0);
  return {reinterpret_cast<const char*>(data + first), static_cast<std::size_t>(count)};
}

}  // namespace

ProtocolTelrad::ProtocolTelrad() : BaseProtocol(kName) {}

// The idle filler is only counted; a frame that does not start with 0x00 is an incorrect
// packet, counted as a size error.
void ProtocolTelrad::onAtsPacket(const std::uint8_t* data, int len) {
  if (len == 1 && data[0] == kIdleFiller) {
    clearAnnotation();
    countPacket(Direction::Ats);
    return;
  }
  if (len >= 1 && data[0] != 0) {
    clearAnnotation();
    countPacket(Direction::Ats);
    annotate("Incorrect Packet");
    trace(kAtsRules.direction, data, len);
    ++packetCounters(Direction::Ats).sizeErrors;
    return;
  }
  handlePacket(Direction::Ats, kAtsRules, data, len, [this](const std::uint8_t* d, int n) { return decodeAts(d, n); });
}

void ProtocolTelrad::onTaPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ta, kTaRules, data, len, [this](const std::uint8_t* d, int n) { return decodeTa(d, n); });
}

// --- The exchange -----------------------------------------------------------------------------

bool ProtocolTelrad::decodeAts(const std::uint8_t* data, int len) {
  if (data[3] != kCommandMark || len < kMinCommandFrame) return true;
  switch (data[4]) {
    case kHookCommand:
      decodeHook(data[5], data[6]);
      break;
    case kRingCommand:
      decodeRing(data[5], data[6]);
      break;
    case kDisplayLine:
      decodeDisplay(data, len);
      break;
    case kTwoLineDisplay:
      decodeTwoLineDisplay(data, len);
      break;
    default:
      break;
  }
  return true;
}

void ProtocolTelrad::decodeHook(std::uint8_t first, std::uint8_t second) {
  if ((first == 0x01 && second == 0x2F) || (first == 0x14 && second == 0x03)) {
    annotate(first == 0x01 ? "[ATS HOOK UP] " : "[ATS SP ON] ");
    startUnlessInCall();
  } else if ((first == 0x05 && second == 0x0B) || (first == 0x0A && second == 0xFC)) {
    annotate(first == 0x05 ? "[ATS HOOK DOWN] " : "[ATS SP OFF] ");
    if (!call().idle()) endOfCall();
  }
}

void ProtocolTelrad::decodeRing(std::uint8_t first, std::uint8_t second) {
  if (second != 0) return;
  if (first == 0x27 || first == 0x0F) {
    annotate("[ATS Ring] ");
    if (!call().idle()) return;
    call().ring();
    incoming_ = true;
    displayBytes_.clear();
    screen_.clear();
  } else if (first == 0x00) {
    annotate("[ATS Ring End] ");
    if (call().ringing()) endOfCall();
  }
}

void ProtocolTelrad::decodeDisplay(const std::uint8_t* data, int len) {
  if (len < 15 || !std::equal(std::begin(kDisplayLineHead), std::end(kDisplayLineHead), data + 5)) return;
  std::string_view text = textFrom(data, len, kDisplayLineText);
  appendScreenBytes(screen_, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
  findNumber();
}

// The first line is held for the second: when the second line brings no number of the call,
// the first line is scanned in its place. Each first line replaces the one before it.
void ProtocolTelrad::decodeTwoLineDisplay(const std::uint8_t* data, int len) {
  if (len < 18 || data[5] != 0x05 || data[7] != 0x01) return;
  std::string_view text = textFrom(data, len, kTwoLineText);
  auto bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (data[6] == 0x01) {
    displayBytes_.clear();
    appendScreenBytes(displayBytes_, bytes, static_cast<int>(text.size()));
  } else if (data[6] == 0x02) {
    appendScreenBytes(screen_, bytes, static_cast<int>(text.size()));
    findNumber();
    if (!delivered_) screen_ = displayBytes_;
    findNumber();
  }
}

// --- The set ----------------------------------------------------------------------------------

bool ProtocolTelrad::decodeTa(const std::uint8_t* data, int len) {
  if (data[0] == kKeyFrame && len >= kMinKeyFrame && data[7] == kCommandMark) {
    std::uint8_t key = data[8];
    if (key == kHookUpKey || key == kSpeakerKey) {
      annotate(key == kHookUpKey ? "[TA HOOK UP] " : "[TA SP KEY DOWN] ");
      startUnlessInCall();
    } else if (key == kHookDownKey) {
      annotate("[TA HOOK DOWN] ");
      endOfCall();
    } else if ((key >= kFirstDigitKey && key <= kLastDigitKey) || key == kZeroKey) {
      char digit = key == kZeroKey ? '0' : static_cast<char>(key + 0x11);
      annotatef("[Key %c Pressed] ", digit);
      startUnlessInCall();
      if (call().inCall()) {
        digitsDialled_ = true;
        call().keyDigit(digit);
        delivered_ = true;
      }
    }
  }
  return data[0] != kUntracedFrame;
}

// --- The call ---------------------------------------------------------------------------------

void ProtocolTelrad::startUnlessInCall() {
  if (!call().inCall()) call().hookOff();
}

// Digit runs of more than two digits, '-' passed over. A new number of a call without dialled
// digits is delivered with a trailing blank: the caller's as one InputText, the called party's
// as key digits. Each taken run empties the screen; the walk covers the text as it was.
void ProtocolTelrad::findNumber() {
  const std::string text = screen_;
  forEachNumberRun(text, kTextMax, [&](std::string run, bool) {
    annotate("<ATS find number> ");
    if (differsFromBoth(run, number_, prevNumber_)) numberChanged_ = true;
    prevNumber_ = number_;
    number_ = run;
    if (!call().idle() && numberChanged_ && !digitsDialled_) {
      if (run.size() < kTextMax) run += ' ';
      if (incoming_)
        call().inputText(run);
      else
        call().keyDigits(run);
      delivered_ = true;
      numberChanged_ = false;
    }
    screen_.clear();
  });
}

void ProtocolTelrad::endOfCall() {
  if (!digitsDialled_) findNumber();
  if (!call().idle()) {
    if (!delivered_) {
      if (incoming_ && !number_.empty()) {
        call().inputChars(number_);
        call().groupEnd();
      } else {
        call().numberNotDefined(incoming_);
      }
    }
    call().hookOn();
    annotate("[HOOK ON] ");
    // The third field of each line shows the frame error that the first two leave out.
    logStatistics({Counter::Zero, Counter::SizeErrors, Counter::CheckErrors},
                  {Counter::Zero, Counter::CheckErrors, Counter::SizeErrors});
  }
  digitsDialled_ = false;
  incoming_ = false;
  screen_.clear();
  // The held first line belongs to this call: kept, it would give the next call (one that does
  // not ring first) this call's number.
  displayBytes_.clear();
  delivered_ = false;
  checkGuardWords({guardWord1_, guardWord2_}, {kSource, kGuardLine, true});
  number_.clear();
  prevNumber_.clear();
  numberChanged_ = false;
}
