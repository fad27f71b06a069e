#include "ProtocolSiemens384.h"

#include <algorithm>

#include "Cp1251Text.h"
#include "DisplayText.h"

namespace {

constexpr int kCrcBytes = 2;

// Frames of 4 to 128 bytes with their CRC; a rejected frame is traced whole, a decoded one
// without its CRC.
PacketRules rules(const char* direction, const char* rejectDirection, const char* sizeError, VersionMark version) {
  PacketRules r;
  r.direction = direction;
  r.rejectDirection = rejectDirection;
  r.minLength = ProtocolSiemens384::kMinFrame;
  r.maxLength = ProtocolSiemens384::kMaxFrame;
  r.sizeError = sizeError;
  r.integrity = Integrity::Crc16X25;
  r.checkError = "CRC ERROR!!! (0x%04x != 0x%04x)! ";
  r.version = version;
  r.traceTrim = kCrcBytes;
  return r;
}

const PacketRules kAtsRules = rules("ATS : ", "ATS : ", " [BAD SIZE!]", VersionMark::LibVer1024);
const PacketRules kTaRules = rules("TA  : ", "TA : ", "[BAD SIZE!] ", VersionMark::None);

// Commands (byte 1). The panel commands carry the panel in the high nibble and the key type in
// the low one.
constexpr std::uint8_t kPanelCommands[] = {0x01, 0x04, 0x11, 0x14, 0x24, 0x34};
constexpr std::uint8_t kPanelMark = 0x11;
constexpr std::uint8_t kLamp = 0x40;
constexpr std::uint8_t kKey = 0x40;
constexpr std::uint8_t kHookUp = 0x41;
constexpr std::uint8_t kHookDown = 0x42;
constexpr std::uint8_t kBadPacket = 0x48;
constexpr std::uint8_t kInvalidCrc = 0x49;
constexpr std::uint8_t kText = 0x43;
constexpr std::uint8_t kClearRange = 0x45;
constexpr std::uint8_t kIgnored = 0x53;
constexpr std::uint8_t kRelease = 0x54;
constexpr std::uint8_t kRing = 0x55;
constexpr std::uint8_t kElement = 0x7E;

constexpr std::uint8_t kSpeakerLamps[] = {0x12, 0x15, 0x1D};
constexpr std::string_view kKeyCharacters = " 1234567890*#";

constexpr ByteTranslation kDisplayCodes = {
    {0xC3, 0xC1}, {0xC4, 0xC3}, {0xC5, 0xC4}, {0xCA, 0xCB}, {0xCB, 0xCF}, {0xCC, 0xD3},
    {0xCD, 0xD4}, {0xCE, 0xD6}, {0xCF, 0xD7}, {0xD0, 0xD8}, {0xD1, 0xD9}, {0xD2, 0xDA},
    {0xD3, 0xDB}, {0xD4, 0xDC}, {0xD5, 0xDD}, {0xD6, 0xDE}, {0xD7, 0xDF},
};

// The months of the set's date line in code page 1251, each between blanks.
constexpr std::string_view kMonths[] = {
    "\x20\xDF\x48\x42\x20", "\x20\xD4\x45\x42\x20", "\x20\x4D\x41\x50\x20", "\x20\x41\xCF\x50\x20",
    "\x20\x4D\x41\xC9\x20", "\x20\xC8\xDE\x48\x20", "\x20\xC8\xDE\xCB\x20", "\x20\x41\x42\xC3\x20",
    "\x20\x43\x45\x48\x20", "\x20\x4F\x4B\x54\x20", "\x20\x48\x4F\xDF\x20", "\x20\xC4\x45\x4B\x20",
};

// Prompts of the set, in code page 1251 and in Latin transliteration.
constexpr std::string_view kStopWords[] = {
    "\x48\x41\xC1\x45\x50\xC8\x54\x45", "\xCF\x4F\x42\x54\x4F\x50", "\x48\x4F\x4D\x45\x50",
    "\xCF\x50\x45\x42\xDB\xD8\x45\x48\x4F", "\x42\x50\x45\x4D\xDF", "\x48\x45\x42\x4F\xC7\x4D\x4F\xC6\x48\x4F",
    "DLYA", "DTMF", "NABERITE", "NOMER", "NOVY", "SPRAVKA", "TSELEVOI", "VYZOV",
};

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0; }
bool isPanelCommand(std::uint8_t command) {
  return std::find(std::begin(kPanelCommands), std::end(kPanelCommands), command) != std::end(kPanelCommands);
}
bool isSpeakerLamp(std::uint8_t lamp) {
  return std::find(std::begin(kSpeakerLamps), std::end(kSpeakerLamps), lamp) != std::end(kSpeakerLamps);
}
bool isDialWord(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return isDigit(std::uint8_t(c)) || c == '*' || c == '#'; });
}

// dd.dd, or dd. followed by two letters, inside the text.
bool containsDate(std::string_view t) {
  auto at = [t](std::size_t k) { return static_cast<std::uint8_t>(t[k]); };
  for (std::size_t i = 2; i + 2 < t.size(); ++i) {
    if (t[i] != '.' || !isDigit(at(i - 2)) || !isDigit(at(i - 1))) continue;
    if ((isDigit(at(i + 1)) && isDigit(at(i + 2))) || (isLetter(at(i + 1)) && isLetter(at(i + 2)))) return true;
  }
  return false;
}

}  // namespace

ProtocolSiemens384::ProtocolSiemens384() : BaseProtocol(kName) {}

ProtocolSiemens384::~ProtocolSiemens384() { checkGuards(kDestructorGuardLine); }

std::string ProtocolSiemens384::translateText(std::string_view text) { return kDisplayCodes.apply(text); }

bool ProtocolSiemens384::containsMonth(std::string_view text) { return containsAnyOf(text, kMonths); }

bool ProtocolSiemens384::isStopWord(std::string_view word) {
  if (std::none_of(word.begin(), word.end(), [](char c) { return isLetter(std::uint8_t(c)); })) return true;
  if (word.find_first_of(":/[]?>") != std::string_view::npos) return true;
  return isOneOf(word, kStopWords);
}

void ProtocolSiemens384::onAtsPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ats, kAtsRules, data, len, [this](const std::uint8_t* d, int n) {
    decodeAts(d, n);
    if (annotation().empty()) annotate("unknown");
    return true;
  });
}

void ProtocolSiemens384::onTaPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ta, kTaRules, data, len, [this](const std::uint8_t* d, int n) {
    decodeTa(d, n);
    return true;
  });
}

// --- The exchange -----------------------------------------------------------------------------

void ProtocolSiemens384::decodeAts(const std::uint8_t* data, int len) {
  std::uint8_t command = data[1];
  if (isPanelCommand(command)) {
    if (len == 7 && data[2] == kPanelMark) decodePanelLamp(data);
    return;
  }
  switch (command) {
    case kLamp:
      if (len == 6) decodeLamp(data);
      break;
    case kText:
      if (len > 7)
        decodeText(data, len);
      else
        annotate("[BAD TEXT SIZE!] ");
      break;
    case kClearRange:
      if (len != 7) break;
      if (data[4] != 0) screen_.clearRange(data[4], data[3], data[2]);
      annotatef("[STR %d CLR: BEG=%d LEN=%d] ", data[2], data[3], data[4]);
      break;
    case kIgnored:
      break;
    case kRelease:
      // Byte 2 is a parameter only in frames that have one before the CRC.
      if ((len > 4 && data[2] == 0) || (len == 6 && data[2] == 0x10 && data[3] == 0x10)) {
        annotate("[ATS Release!] ");
        evaluateHook();
      }
      break;
    case kRing: {
      bool wasIdle = call().idle();
      annotate("[Ring On!] ");
      onRing();
      if (wasIdle) processScreen();
      break;
    }
    case kElement:
      if (len > 14 && data[2] == 0x30 && data[10] == 0x22 && data[11] == 0) decodeNumberElement(data, len);
      break;
    default:
      annotate("unknown");
      break;
  }
}

void ProtocolSiemens384::decodePanelLamp(const std::uint8_t* data) {
  int type = (data[1] & 0x0F) == 1 ? 16 : 90;
  annotatef("[PANEL %d: TYPE %d: LED %d %s", data[1] >> 4, type, data[3], data[4] == 4 ? "On] " : "Off] ");
}

void ProtocolSiemens384::decodeLamp(const std::uint8_t* data) {
  std::uint8_t lamp = data[2];
  std::uint8_t state = data[3];
  if (!isSpeakerLamp(lamp)) {
    annotatef("[LED 0x%02x %s", lamp, state != 0 ? "On] " : "Off] ");
    return;
  }
  bool wasOn = speakerOn_;
  if (state == 1) {
    annotate("[SP LED On] ");
    speakerOn_ = true;
    speakerLedId_ = lamp;
  } else if (state == 0 && lamp == speakerLedId_) {
    annotate("[SP LED Off] ");
    speakerOn_ = false;
  }
  if (speakerOn_ != wasOn) evaluateHook();
}

// A single digit printed during a call is part of the number dialled; it is passed on only
// once the digits printed are no longer the start of the keys pressed (the exchange echoes keys
// pressed before the call one by one).
void ProtocolSiemens384::decodeText(const std::uint8_t* data, int len) {
  std::string text = translateText({reinterpret_cast<const char*>(data + 5), static_cast<std::size_t>(len - 7)});
  annotate("[TEXT = '" + text + "'] ");
  screen_.write(text, data[3], data[2]);
  if (text.size() > 1) {
    parseText(text);
    return;
  }
  if (!isDigit(static_cast<std::uint8_t>(text[0])) || call().idle()) return;
  screenDigits_ += text[0];
  if (dialledDigits_.starts_with(screenDigits_)) return;
  if (incoming_)
    call().inputChar(text[0]);
  else
    call().outputChar(text[0]);
  delivered_ = true;
}

// Two digits a byte up to the CRC, high nibble first; nibble 0x0F is a filler.
void ProtocolSiemens384::decodeNumberElement(const std::uint8_t* data, int len) {
  std::string digits;
  for (int i = 12; i < len - kCrcBytes; ++i) {
    for (int nibble : {data[i] >> 4, data[i] & 0x0F})
      if (nibble != 0x0F) digits += static_cast<char>('0' + nibble);
  }
  annotate("[NUM = " + digits + " ] ");
  deliverNumber(digits, true);
}

// --- The set ----------------------------------------------------------------------------------

void ProtocolSiemens384::decodeTa(const std::uint8_t* data, int len) {
  std::uint8_t command = data[1];
  if (isPanelCommand(command)) {
    if (len == 6 && data[2] == kPanelMark) decodePanelKey(data);
    return;
  }
  switch (command) {
    case kKey:
      if (len < 5)
        annotate("[Bad TA Key packet!] ");
      else
        decodeKey(data);
      break;
    case kHookUp:
      annotate("[Hook Up] ");
      hookUp_ = true;
      evaluateHook();
      break;
    case kHookDown:
      annotate("[Hook Down] ");
      hookUp_ = false;
      evaluateHook();
      break;
    case kBadPacket:
      annotate("[Bad packet] ");
      break;
    case kInvalidCrc:
      annotate("[Invalid CRC] ");
      break;
    default:
      annotate("Unknown ");
      break;
  }
}

void ProtocolSiemens384::decodePanelKey(const std::uint8_t* data) {
  std::uint32_t panel = data[1] >> 4;
  bool typeOne = (data[1] & 0x0F) == 1;
  std::uint32_t type = typeOne ? 16 : 90;
  std::uint32_t key = typeOne ? data[3] & 0x1F : data[3] & 0x7F;
  bool pressed = (data[3] & (typeOne ? 0x40 : 0x80)) != 0;
  annotatef("[PANEL %u: TYPE %u: KEY %u %s", panel, type, key, pressed ? "Down] " : "Up] ");
  panelKey_ = type << 24 | panel << 16 | key;
}

// A key message with bit 6 set is a press after a release or after another key; the same key's
// message again while it is held down is its release.
void ProtocolSiemens384::decodeKey(const std::uint8_t* data) {
  std::uint8_t key = data[2] & 0x1F;
  bool pressed = (data[2] & 0x40) != 0;
  if (key == 18 || key == 21 || key == 29) {
    annotate(pressed ? "[SP Key Down] " : "[SP Key Up] ");
    return;
  }
  if (pressed) {
    if (key < 1 || key > 12) {
      annotate("[Unknown Key Code!] ");
    } else if (key != lastKey_ || !lastKeyDown_) {
      char c = kKeyCharacters[key];
      annotatef("[Key %c Down] ", c);
      if (call().inCall()) {
        call().keyDigit(c);
        delivered_ = true;
      } else {
        keyBuffer_ += c;
        annotate("[Saved!] ");
      }
      dialledDigits_ += c;
    } else {
      annotatef("[Key %c Up] ", kKeyCharacters[key]);
    }
  }
  lastKeyDown_ = pressed;
  lastKey_ = key;
}

// --- The call ---------------------------------------------------------------------------------

void ProtocolSiemens384::evaluateHook() {
  CallReporter c = call();
  bool offHook = hookUp_ || speakerOn_;
  if (offHook && (c.idle() || c.ringing()))
    startCall();
  else if (!offHook && (c.ringing() || c.inCall()))
    endCall();
}

void ProtocolSiemens384::startCall() {
  call().hookOff();
  annotate("[HOOK OFF] ");
  if (keyBuffer_.empty()) return;
  annotate("[KEY_BUF=" + keyBuffer_ + "] ");
  call().keyDigits(keyBuffer_);
  delivered_ = true;
  keyBuffer_.clear();
}

void ProtocolSiemens384::endCall() {
  if (!delivered_) {
    if (panelKey_ != 0)
      call().deliverText(panelText(), incoming_, false);
    else
      call().numberNotDefined(incoming_);
  }
  call().hookOn();
  annotate("[HOOK ON] ");
  logCallStatistics();
  incoming_ = false;
  delivered_ = false;
  panelKey_ = 0;
  lastKeyDown_ = false;
  lastKey_ = 0;
  keyBuffer_.clear();
  dialledDigits_.clear();
  screenDigits_.clear();
  numbers_.clear();
  words_.clear();
  screen_.clear();
  speakerLedId_ = 0;
  checkGuards(kEndOfCallGuardLine);
}

void ProtocolSiemens384::onRing() {
  CallReporter c = call();
  if (c.idle() || (c.inCall() && !hookUp_ && speakerOn_)) {
    c.ring();
    incoming_ = true;
  }
}

std::string ProtocolSiemens384::panelText() const {
  return formatText("[PANEL: %u; TYPE: %u; KEY: %u]", (panelKey_ >> 16) & 0xFF, panelKey_ >> 24, panelKey_ & 0xFFFF);
}

// --- Display texts ----------------------------------------------------------------------------

// Dates, prompts and the set's date line are skipped; the other words are numbers or names.
void ProtocolSiemens384::parseText(std::string_view text) {
  if (containsDate(text) || text.find_first_of("?:") != std::string_view::npos || containsMonth(text) ||
      (!text.empty() && text.back() == '>'))
    return;
  bool deliveredBefore = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string word(text.substr(at, end - at));
    at = end + 1;
    if (word.empty()) continue;
    bool delivered = isDialWord(word) ? deliverNumber(word, !deliveredBefore) : deliverWord(word);
    deliveredBefore = deliveredBefore || delivered;
  }
}

void ProtocolSiemens384::processScreen() {
  for (int i = 0; i < SiemensScreen::kSegments; ++i)
    if (!screen_.segment(i).empty()) parseText(screen_.segment(i));
}

bool ProtocolSiemens384::deliverNumber(const std::string& number, bool needThreeDigits) {
  if (call().idle() || numbers_.contains(number) || number == dialledDigits_ ||
      (needThreeDigits && number.size() < 3))
    return false;
  numbers_.push(number);
  deliver(number);
  return true;
}

bool ProtocolSiemens384::deliverWord(const std::string& word) {
  if (isStopWord(word) || call().idle() || words_.contains(word)) return false;
  words_.push(word);
  deliver(word);
  return true;
}

void ProtocolSiemens384::deliver(const std::string& text) {
  delivered_ = true;
  annotate("['" + text + "'] ");
  call().deliverText(text, incoming_, true);
}

void ProtocolSiemens384::checkGuards(int line) const {
  checkGuardWords({guardWord1_, guardWord2_, guardWord3_, guardWord4_}, {kSource, line, false});
}

void ProtocolSiemens384::logCallStatistics() const {
  logStatistics({Counter::CheckErrors, Counter::SizeErrors}, {Counter::CheckErrors, Counter::SizeErrors});
}
