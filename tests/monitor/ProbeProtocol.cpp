/*
 * Decodes a small test protocol into call events. Packets of both sides go through handlePacket()
 * with the rules for their direction, then to decodeExchange() or decodeSet(), which annotate the
 * trace and drive call(). The flags incoming_ and delivered_ and the list numbers_ describe the
 * current call; both decoders change them, and endOfCall() resets them.
 */
#include "ProbeProtocol.h"

#include "IniSettings.h"
#include "LogerISDNM.h"
#include "protocols/Cp1251Text.h"

namespace talvik_test {

namespace {

constexpr std::uint8_t kElementFrame = 0xE3;
constexpr std::uint8_t kKeepAlive = 0xE1;

// The number is bits 4 to 6 of the second byte: 0x35 gives 3. Other frames give -1.
int packetNumber(const std::uint8_t* data, int len) {
  return len >= 2 && data[0] == kElementFrame ? (data[1] >> 4) & 7 : -1;
}

PacketRules rules(const char* direction, const char* rejectDirection) {
  PacketRules r;
  r.direction = direction;
  r.rejectDirection = rejectDirection;
  r.minLength = 4;
  r.maxLength = 128;
  r.sizeError = "[ERR: Invalid PacketSize = %d]";
  r.integrity = Integrity::Crc16X25;
  r.checkError = "[CRC ERR!!! (0x%04x != 0x%04x)!] ";
  r.version = VersionMark::LibVer1024;
  r.sequenceNumber = packetNumber;
  r.sequence = SequenceRule{1, 7, 0, 255, true};
  r.sequenceError = "[NUM ERR!!! (cur=%d, prev=%d)] ";
  r.traceTrim = 2;
  return r;
}

const PacketRules kExchangeRules = rules("ATS ", "ATS ");
const PacketRules kSetRules = rules("TA  ", "TA ");

}  // namespace

ProbeProtocol::ProbeProtocol() : BaseProtocol(kName) {}

ProbeProtocol::~ProbeProtocol() = default;

void ProbeProtocol::onAtsPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ats, kExchangeRules, data, len,
               [this](const std::uint8_t* d, int n) { return decodeExchange(d, n); });
}

void ProbeProtocol::onTaPacket(const std::uint8_t* data, int len) {
  handlePacket(Direction::Ta, kSetRules, data, len, [this](const std::uint8_t* d, int n) { return decodeSet(d, n); });
}

bool ProbeProtocol::decodeExchange(const std::uint8_t* data, int len) {
  if (data[0] == kKeepAlive) return false;
  // Two CRC bytes end the frame, so with five bytes data[2] is still message, not CRC.
  if (data[0] != kElementFrame || len < 5) return true;
  switch (data[2]) {
    case 0x06:
      annotate("[ATS RING] ");
      // A repeated ring is annotated but does not start another call.
      if (call().idle()) {
        call().ring();
        incoming_ = true;
      }
      break;
    case 0x29: {
      // Three head bytes and two CRC bytes are not text: a 9-byte frame holds 4.
      std::string text = utf8ToCp1251(std::string_view(reinterpret_cast<const char*>(data + 3), static_cast<std::size_t>(len - 5)));
      annotate("[TEXT '" + text + "'] ");
      findNumber(text);
      break;
    }
    case 0x3A:
      annotate("[ATS RELEASE] ");
      endOfCall();
      break;
    default:
      break;
  }
  return true;
}

bool ProbeProtocol::decodeSet(const std::uint8_t* data, int len) {
  if (data[0] == kKeepAlive) return false;
  if (data[0] != kElementFrame || len < 5) return true;
  switch (data[2]) {
    case 0x01:
      annotate("[TA HOOK UP] ");
      call().hookOff();
      break;
    case 0x02:
      annotate("[TA HOOK DOWN] ");
      endOfCall();
      break;
    case 0x03:
      // With five bytes, data[3] would already be the CRC.
      if (len < 6) break;
      annotatef("[TA key %c] ", data[3]);
      if (call().inCall()) {
        call().keyDigit(static_cast<char>(data[3]));
        delivered_ = true;
      }
      break;
    default:
      break;
  }
  return true;
}

// Takes the first run of at least three digits: "12 3456 789" gives 3456, as "12" is dropped at
// the space.
void ProbeProtocol::findNumber(const std::string& text) {
  std::string number;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      number += c;
    } else if (number.size() >= 3) {
      break;
    } else {
      number.clear();
    }
  }
  if (number.size() < 3 || call().idle()) return;
  if (IniSettings* settings = processSettings()) number = settings->applyAonSkip(number);
  // The skip rule may leave nothing, and a number that numbers_ does not accept is not sent.
  if (number.empty() || !numbers_.pushNew(number)) return;
  annotate("<find number> ");
  if (incoming_)
    call().inputText(number);
  else
    call().keyDigits(number);
  delivered_ = true;
}

// Either side can end the call; when it is already idle, only the state is reset and the guard
// words checked.
void ProbeProtocol::endOfCall() {
  if (!call().idle()) {
    // Must precede the reset below, which clears both flags it uses.
    if (!delivered_) call().numberNotDefined(incoming_);
    call().hookOn();
    logStatistics({Counter::SequenceErrors, Counter::SizeErrors}, {Counter::SequenceErrors, Counter::CheckErrors});
  }
  incoming_ = false;
  delivered_ = false;
  numbers_.clear();
  checkGuardWords({guardWord1_, guardWord2_}, {kName, kGuardLine, true});
}

}  // namespace talvik_test
