/*
 * Builds and decodes caller ID messages, each a type byte, a length byte and a body.
 * BuildCallerIdMessage makes the body in the single (SDMF) or multiple (MDMF) format, and
 * DecodeCallerIdMessage picks the matching decoder by the type byte. The remaining functions carry
 * bytes in 32-bit words and compute how long a message takes to send. Nothing here keeps state
 * between calls.
 */
#include "qboard/caller_id.h"

namespace qboard {

namespace {

constexpr uint8_t kParamDateTime = 0x01;
constexpr uint8_t kParamNumber = 0x02;
constexpr uint8_t kParamNoNumber = 0x04;
constexpr uint8_t kParamName = 0x07;
constexpr uint8_t kParamNoName = 0x08;
constexpr size_t kDateTimeLength = 8;

void Append(std::vector<uint8_t>& body, const std::string& text) { body.insert(body.end(), text.begin(), text.end()); }

// The length goes out as one byte, so FieldFits bounds the number and the name before a body is
// built.
void AppendParam(std::vector<uint8_t>& body, uint8_t type, const std::string& value) {
  body.push_back(type);
  body.push_back(uint8_t(value.size()));
  Append(body, value);
}

// Exactly eight characters, cut or padded on the right with '0' ("0312" becomes "03120000"),
// because SDMF has no length for the date and its decoder takes the first eight.
std::string DateOf(const CallerIdInfo& info) {
  std::string date = info.dateTime.substr(0, kDateTimeLength);
  date.resize(kDateTimeLength, '0');
  return date;
}

std::vector<uint8_t> SdmfBody(const CallerIdInfo& info) {
  std::vector<uint8_t> body;
  Append(body, DateOf(info));
  if (info.number.empty()) {
    body.push_back(uint8_t(info.noNumberReason));
  } else {
    Append(body, info.number);
  }
  return body;
}

std::vector<uint8_t> MdmfBody(const CallerIdInfo& info) {
  std::vector<uint8_t> body;
  AppendParam(body, kParamDateTime, DateOf(info));
  if (info.number.empty()) {
    AppendParam(body, kParamNoNumber, std::string(1, info.noNumberReason));
  } else {
    AppendParam(body, kParamNumber, info.number);
  }
  if (info.name.empty()) {
    AppendParam(body, kParamNoName, std::string(1, info.noNameReason));
  } else {
    AppendParam(body, kParamName, info.name);
  }
  return body;
}

bool FieldFits(const CallerIdInfo& info) {
  return info.number.size() <= kMaxCallerIdBody && info.name.size() <= kMaxCallerIdBody;
}

std::string Text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Walks type, length, value entries and skips unknown types by their length. The display becomes
// valid only when the entries end exactly at the end of the body; a truncated entry stops the
// walk, leaving the fields read so far but not valid.
void DecodeMdmf(std::span<const uint8_t> body, CallerIdDisplay& d) {
  for (size_t at = 0; at < body.size();) {
    if (body.size() - at < 2) return;
    const uint8_t type = body[at], length = body[at + 1];
    // The check above leaves at least two bytes, so this subtraction cannot wrap.
    if (length > body.size() - at - 2) return;
    const auto value = body.subspan(at + 2, length);
    switch (type) {
      case kParamDateTime: d.dateTime = Text(value); break;
      case kParamNumber: d.number = Text(value); break;
      case kParamNoNumber: d.numberReason = length ? char(value[0]) : 0; break;
      case kParamName: d.name = Text(value); break;
      case kParamNoName: d.nameReason = length ? char(value[0]) : 0; break;
      default: break;
    }
    at += 2 + length;
  }
  d.valid = true;
}

void DecodeSdmf(std::span<const uint8_t> body, CallerIdDisplay& d) {
  if (body.size() < kDateTimeLength) return;
  d.dateTime = Text(body.first(kDateTimeLength));
  const auto rest = body.subspan(kDateTimeLength);
  // A lone 'O' or 'P' is the reason for a missing number; any other remainder, even an empty one,
  // is taken as the number.
  if (rest.size() == 1 && (rest[0] == 'O' || rest[0] == 'P')) {
    d.numberReason = char(rest[0]);
  } else {
    d.number = Text(rest);
  }
  d.valid = true;
}

}  // namespace

// An empty result means no message: the format is None, or a field or the whole body exceeds
// kMaxCallerIdBody.
std::vector<uint8_t> BuildCallerIdMessage(const CallerIdInfo& info) {
  if (info.format == CallerIdFormat::None || !FieldFits(info)) return {};
  const bool sdmf = info.format == CallerIdFormat::Sdmf;
  const std::vector<uint8_t> body = sdmf ? SdmfBody(info) : MdmfBody(info);
  if (body.size() > kMaxCallerIdBody) return {};
  std::vector<uint8_t> message{sdmf ? kSdmfType : kMdmfType, uint8_t(body.size())};
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

CallerIdDisplay DecodeCallerIdMessage(std::span<const uint8_t> message) {
  CallerIdDisplay d;
  // The size test comes first because size() - 2 would wrap for a shorter message. Bytes after the
  // announced body are ignored.
  if (message.size() < 2 || message[1] > message.size() - 2) return d;
  d.type = message[0];
  const auto body = message.subspan(2, message[1]);
  if (d.type == kSdmfType) DecodeSdmf(body, d);
  if (d.type == kMdmfType) DecodeMdmf(body, d);
  return d;
}

// The first byte goes into the low bits and the last word is filled with zeros: 01 02 03 04 05
// becomes 0x04030201, 0x00000005.
std::vector<uint32_t> PackBytes(std::span<const uint8_t> bytes) {
  std::vector<uint32_t> words((bytes.size() + 3) / 4, 0);
  for (size_t k = 0; k < bytes.size(); ++k) words[k / 4] |= uint32_t(bytes[k]) << (8 * (k % 4));
  return words;
}

// The count tells data from fill bytes; with too few words the result is shorter than count.
std::vector<uint8_t> UnpackBytes(std::span<const uint32_t> words, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < count && k / 4 < words.size(); ++k) bytes.push_back(uint8_t(words[k / 4] >> (8 * (k % 4))));
  return bytes;
}

uint32_t CallerIdTransferMs(size_t messageBytes) {
  constexpr uint32_t kSeizureBits = 300, kMarkBits = 180, kBitsPerByte = 10, kBaud = 1200;
  const uint32_t bits = kSeizureBits + kMarkBits + kBitsPerByte * uint32_t(messageBytes + 1);
  // Rounds up to a whole millisecond: 10 message bytes make 300 + 180 + 110 = 590 bits, 491.7 ms,
  // so 492.
  return (bits * 1000 + kBaud - 1) / kBaud;
}

}  // namespace qboard
