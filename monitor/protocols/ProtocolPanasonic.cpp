#include "ProtocolPanasonic.h"

#include <algorithm>
#include <initializer_list>

#include "LogerISDNM.h"

namespace {

constexpr int kCrcBytes = 2;

// Set messages.
constexpr std::uint8_t kSetHookKey = 1;
constexpr std::uint8_t kSetHookKeyToo = 4;
constexpr std::uint8_t kSetPort = 2;
constexpr std::uint8_t kPortMessage = 1;
constexpr std::uint8_t kPortOnHook = 1;
constexpr std::uint8_t kPortOffHook = 2;
constexpr std::uint8_t kPortDigit = 7;
constexpr std::uint8_t kPortFeature = 11;
constexpr std::uint8_t kRedial = 1;
constexpr std::uint8_t kOffHookNibble = 2;
constexpr std::uint8_t kFirstDigitKey = 0x11;
constexpr std::uint8_t kDigitKeyZero = 0x1A;
constexpr std::uint8_t kSpeakerKey = 0x23;

// Exchange messages.
constexpr std::uint8_t kSpeechRing = 0;
constexpr std::uint8_t kSpeechAOn = 3;
constexpr std::uint8_t kExchangeState = 4;
constexpr std::uint8_t kLineMessage = 6;
constexpr std::uint8_t kSpeechCOn = 7;
constexpr std::uint8_t kPortLineMessage = 10;
constexpr std::uint8_t kFragment = 16;
constexpr std::uint8_t kText = 32;

constexpr std::uint8_t kFragmentMark = 19;
constexpr std::uint8_t kFragments = 5;
constexpr int kFragmentBytes = 4;
constexpr std::uint8_t kFlushAfterPackets = 4;

constexpr std::uint8_t kLampList = 0;
constexpr std::uint8_t kLineText = 33;
constexpr std::uint8_t kLineTextToo = 34;
constexpr std::uint8_t kRingIndication = 66;

constexpr std::uint8_t kLastLineKey = 23;
constexpr std::uint8_t kLineKeyOn = 7;

// A message byte that lies before the CRC trailer.
bool has(int len, int byte) { return byte < len - kCrcBytes; }

bool allZero(const std::uint8_t* data, std::initializer_list<int> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [data](int k) { return data[k] == 0; });
}

bool isNumberChar(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '-' || c == 'P'; }

bool isLetterOrSeparator(std::uint8_t c) {
  return (c >= 65 && c <= 122) || c == 39 || c == 44 || c == 46 || c == 58 || c == 139 || c == 142 ||
         (c >= 150 && c <= 171) || c == 216 || c == 230 || c == 231;
}

}  // namespace

ProtocolPanasonic::ProtocolPanasonic() : BaseProtocol(kName) {}

void ProtocolPanasonic::onAtsPacket(const std::uint8_t* data, int len) {
  clearAnnotation();
  annotateVersion(VersionMark::LibVer1024, countPacket(Direction::Ats));
  if (!admit(Direction::Ats, "ATS ", data, len)) return;
  decodeAts(data, len);
  trace("ATS ", data, len);
}

void ProtocolPanasonic::onTaPacket(const std::uint8_t* data, int len) {
  clearAnnotation();
  countPacket(Direction::Ta);
  if (!admit(Direction::Ta, "TA  ", data, len)) return;
  decodeTa(data, len);
  trace("TA  ", data, len);
}

// A bad size is logged (and traced only when the packet is too short to be a frame); a bad CRC
// is logged on both sides of its trace line.
bool ProtocolPanasonic::admit(Direction direction, const char* text, const std::uint8_t* data, int len) {
  PacketCounters& count = packetCounters(direction);
  if (len < kMinFrame || len > kMaxFrame) {
    writeLog(formatLog("ERROR!!! Bad Packet Size = %d! ", len));
    ++count.sizeErrors;
    if (len < kMinFrame)
      trace(text, data, len);
    else
      clearAnnotation();
    return false;
  }
  CheckResult crc = checkIntegrity(Integrity::Crc16X25, data, len);
  if (crc.ok) return true;
  auto logCrc = [&crc] { writeLog(formatLog("CRC ERROR!!! (0x%04x != 0x%04x)! ", crc.stored, crc.computed)); };
  logCrc();
  trace(text, data, len);
  logCrc();
  ++count.checkErrors;
  return false;
}

void ProtocolPanasonic::select(int channel) { channel_ = channel; }

// --- The set ----------------------------------------------------------------------------------

// Message bytes are read only where they lie before the CRC trailer.
void ProtocolPanasonic::decodeTa(const std::uint8_t* data, int len) {
  switch (data[0]) {
    case kSetHookKey:
    case kSetHookKeyToo:
      if (!has(len, 2)) return;
      select(0);
      if ((data[2] & 0x0F) == kOffHookNibble)
        setOffHook(true);
      else
        setOnHook(true);
      if (data[1] >= kFirstDigitKey && data[1] <= kDigitKeyZero)
        keyDigit((data[1] - kFirstDigitKey + 1) % 10);
      else if (data[1] == kSpeakerKey)
        annotate("[TA SP click] ");
      break;
    case kSetPort:
      if (has(len, 5) && data[4] == kPortMessage) {
        select((data[1] >> 2) & 1);
        decodePort(data, len);
      }
      break;
    default:
      break;
  }
}

void ProtocolPanasonic::decodePort(const std::uint8_t* data, int len) {
  switch (data[5]) {
    case kPortOnHook:
      annotate("[TA Hook Down] ");
      setOnHook(false);
      break;
    case kPortOffHook:
      annotate("[TA Hook Up] ");
      setOffHook(false);
      break;
    case kPortDigit:
      if (has(len, 6) && data[6] >= 1 && data[6] <= 10) keyDigit(data[6] % 10);
      break;
    case kPortFeature:
      if (has(len, 6) && data[6] == kRedial) annotate("[Redial Pressed] ");
      break;
    default:
      break;
  }
}

void ProtocolPanasonic::setOffHook(bool fromSet) {
  ChannelCall& c = calls();
  if (fromSet && c.hookWord == 1) c.hookWord = 2;
  if (!c.taHookUp) {
    annotate("[TA HOOK UP] ");
    c.taHookUp = true;
    updateHookState();
  }
  hookGuard(kHookUpGuardLine);
}

void ProtocolPanasonic::setOnHook(bool fromSet) {
  ChannelCall& c = calls();
  if (fromSet && c.anySpeech() && c.taHookUp && current().inCall()) c.hookWord = 1;
  if (c.taHookUp) {
    annotate("[TA HOOK DOWN] ");
    c.taHookUp = false;
    c.incoming = false;
    updateHookState();
  }
  hookGuard(kHookDownGuardLine);
}

void ProtocolPanasonic::keyDigit(int digit) {
  char ch = static_cast<char>('0' + digit);
  annotatef("[TA  digit %c ] ", ch);
  annotate("TA pressed digit detected");
  if (current().inCall()) {
    current().keyDigit(ch);
    calls().delivered = true;
  }
}

// Off hook or a speech path starts the call; neither ends it.
void ProtocolPanasonic::updateHookState() {
  ChannelCall& c = calls();
  CallReporter call = current();
  if (c.taHookUp || c.anySpeech()) {
    if (!call.inCall()) call.hookOff();
  } else if (!call.idle()) {
    c.delivered = false;
    c.incoming = false;
    call.hookOn();
    logCallStatistics();
  }
}

// --- The exchange -----------------------------------------------------------------------------

void ProtocolPanasonic::decodeAts(const std::uint8_t* data, int len) {
  std::uint8_t type = data[0];
  if (type == kSpeechRing || type == kSpeechAOn || type == kExchangeState || type == kSpeechCOn ||
      type == kFragment || type == kText) {
    select(0);
    collectDisplay(data, len);
  }
  switch (type) {
    case kSpeechRing:
      if (!has(len, 7)) return;
      if (data[7] == 0) {
        speechOff(SpeechA);
      } else if (data[7] == 16) {
        speechOn(SpeechA);
      } else if (data[7] == 64) {
        annotate("[ATS RING] ");
        ringCall();
      }
      break;
    case kSpeechAOn:
      if (has(len, 7) && data[7] == 20) speechOn(SpeechA);
      break;
    case kExchangeState:
      decodeExchangeState(data, len);
      break;
    case kSpeechCOn:
      if (has(len, 8) && allZero(data, {1, 2, 3, 4, 5, 6, 7, 8})) speechOn(SpeechC);
      break;
    case kText:
      if (has(len, 2) && data[2] > 32) deliverNumber({reinterpret_cast<const char*>(data + 2), std::size_t(len - 4)});
      break;
    case kLineMessage:
    case kPortLineMessage:
      if (!has(len, 4)) return;
      select(type == kLineMessage ? 0 : 1);
      decodeLineMessage(data, len);
      break;
    default:
      break;
  }
}

void ProtocolPanasonic::decodeExchangeState(const std::uint8_t* data, int len) {
  if (!has(len, 6) || data[1] != 0 || data[2] != 0) return;
  switch (data[6] & 0x0F) {
    case 1:
      speechOn(SpeechB);
      break;
    case 4:
      annotate("[ATS RING] ");
      ringCall();
      break;
    case 8:
      speechOff(SpeechB);
      break;
    default:
      break;
  }
  if (has(len, 8) && allZero(data, {1, 2, 3, 5, 6, 7, 8})) speechOff(SpeechC);
}

// Byte 4: a lamp list of {lamp, state} pairs from byte 6, a display text from byte 8, or the
// ring indication. An odd last byte of the list starts a pair whose state byte follows it, taken
// while that byte lies before the CRC.
void ProtocolPanasonic::decodeLineMessage(const std::uint8_t* data, int len) {
  switch (data[4]) {
    case kLampList: {
      if (!has(len, 5)) return;
      int count = std::min<int>(data[5], len - 8);
      for (int j = 0; j < count && has(len, 7 + j); j += 2) lamp(data[6 + j], data[7 + j]);
      break;
    }
    case kLineText:
    case kLineTextToo:
      if (len > 10 && data[5] == 0 && data[6] == 0)
        deliverNumber({reinterpret_cast<const char*>(data + 8), std::size_t(len - 10)});
      break;
    case kRingIndication:
      if (!has(len, 5)) return;
      if (data[5] != 0) {
        lamps().ringing = true;
        annotate("[ATS RING ON] ");
        ringCall();
      } else {
        lamps().ringing = false;
        annotate("[ATS RING OFF] ");
        ringCheck();
      }
      break;
    default:
      break;
  }
}

void ProtocolPanasonic::speechOn(Speech path) {
  ChannelCall& c = calls();
  c.hookWord = 0;
  if (c.speech[path]) return;
  annotate("[ATS SP ON] ");
  c.speech[path] = true;
  updateHookState();
}

// The speech path going off after the set hung up and lifted again: the set took a new call.
void ProtocolPanasonic::speechOff(Speech path) {
  ChannelCall& c = calls();
  CallReporter call = current();
  if (c.speech[path]) {
    if (c.hookWord == 2 && call.inCall()) {
      c.delivered = true;
      call.hookOn();
      logCallStatistics();
      call.hookOff();
    }
    c.hookWord = 0;
    annotate("[ATS SP OFF] ");
    c.speech[path] = false;
    updateHookState();
  } else if (call.ringing()) {
    ringingEnded();
  }
}

void ProtocolPanasonic::ringCall() {
  if (!current().idle()) return;
  current().ring();
  annotate("[Send Ring] ");
  calls().incoming = true;
}

void ProtocolPanasonic::ringCheck() {
  const ChannelLamps& l = lamps();
  if (!l.intercom && !l.inCall && !l.ringing && current().ringing()) ringingEnded();
}

// A call that rang and was never answered ends here; it was incoming, and the next one starts
// afresh.
void ProtocolPanasonic::ringingEnded() {
  calls().delivered = false;
  calls().incoming = false;
  current().hookOn();
  logCallStatistics();
}

void ProtocolPanasonic::lamp(std::uint8_t number, std::uint8_t state) {
  bool on = state != 0;
  if (number <= kLastLineKey) {
    if (state == kLineKeyOn) {
      annotatef("[Lamp 0x%02x LED Call On] ", number);
      ringCall();
    } else if (state == 0) {
      annotatef("[Lamp 0x%02x LED Call Off] ", number);
      ringCheck();
    }
    return;
  }
  switch (number) {
    case 120:
    case 248:
      annotate(on ? "[Lamp INTERCOM On] " : "[Lamp INTERCOM Off] ");
      lamps().intercom = on;
      on ? ringCall() : ringCheck();
      break;
    case 123:
    case 251:
      annotate(on ? "[Lamp IN CALL On] " : "[Lamp IN CALL Off] ");
      lamps().inCall = on;
      on ? ringCall() : ringCheck();
      break;
    case 121:
    case 249:
      if (on) {
        speechOn(SpeechA);
      } else if (calls().speech[SpeechA]) {
        annotate("[ATS SP OFF] ");
        calls().speech[SpeechA] = false;
        updateHookState();
      }
      break;
    default:
      break;
  }
}

// --- Display numbers --------------------------------------------------------------------------

// Fragments 0..4 with consecutive indexes build one text; a fragment out of turn, or the fourth
// other packet after the last fragment, hands the text on.
void ProtocolPanasonic::collectDisplay(const std::uint8_t* data, int len) {
  ChannelCall& c = calls();
  if (data[0] == kFragment && has(len, 2) && data[1] == kFragmentMark && data[2] < kFragments) {
    if (data[2] != c.lastFragment + 1) flushDisplay();
    c.lastFragment = data[2];
    c.packetsSinceFragment = 0;
    int n = std::min(len - 6, kFragmentBytes);
    for (int i = 0; i < n; ++i) c.screenText += static_cast<char>(data[3 + i]);
  } else if (!c.screenText.empty() && ++c.packetsSinceFragment >= kFlushAfterPackets) {
    flushDisplay();
  }
}

void ProtocolPanasonic::flushDisplay() {
  ChannelCall& c = calls();
  std::string text = std::move(c.screenText);
  c.screenText.clear();
  c.packetsSinceFragment = 0;
  if (!text.empty()) deliverNumber(text);
}

// The first number shown during a call: the caller's while it rings or was incoming, the number
// dialled otherwise.
void ProtocolPanasonic::deliverNumber(std::string_view text) {
  ChannelCall& c = calls();
  CallReporter call = current();
  if (c.delivered || call.idle()) return;
  int start = 0;
  int length = 0;
  if (!Find_Num_In_Scr_Data(text.data(), static_cast<int>(text.size()), start, length)) return;
  std::string_view number = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  if (call.ringing() || c.incoming)
    call.inputChars(number);
  else
    call.keyDigits(number);
  c.delivered = true;
}

bool ProtocolPanasonic::Find_Num_In_Scr_Data(const char* text, int length, int& start, int& runLength) {
  if (text == nullptr || length < 0 || length > kMaxScreenText) {
    annotate("Find_Num_In_Scr_Data(): ERROR: Bad input string!");
    return false;
  }
  auto at = [text](int k) { return static_cast<std::uint8_t>(text[k]); };
  runLength = 0;
  for (int i = 0; i < length;) {
    if (!isNumberChar(at(i))) {
      ++i;
      continue;
    }
    int end = i;
    while (end < length && isNumberChar(at(end))) ++end;
    int n = end - i;
    bool free = (i == 0 || !isLetterOrSeparator(at(i - 1))) && (end == length || !isLetterOrSeparator(at(end)));
    if (n > 1 && n > runLength && free && Num_Str_Is_OK(n, text + i)) {
      start = i;
      runLength = n;
    }
    i = end;
  }
  return runLength > 0;
}

// The value stops growing once it is past 12, so that a long number cannot overflow.
bool ProtocolPanasonic::Num_Str_Is_OK(int length, const char* text) {
  if (text == nullptr || length < 0 || length > kMaxScreenText) {
    annotate("Num_Str_Is_OK(): ERROR: Bad input string!");
    return false;
  }
  int digits = 0;
  int value = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    ++digits;
    if (value <= 12) value = value * 10 + (text[i] - '0');
  }
  return digits >= 2 && value > 12;
}

void ProtocolPanasonic::hookGuard(int line) const {
  checkGuardWords({guardWord1_, guardWord2_, guardWord3_}, {kSource, line, true});
}

void ProtocolPanasonic::logCallStatistics() const {
  logStatistics({Counter::CheckErrors, Counter::SizeErrors}, {Counter::CheckErrors, Counter::SizeErrors});
}
