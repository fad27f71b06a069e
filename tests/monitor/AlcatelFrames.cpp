/*
 * Builds the byte sequences that the Alcatel decoder tests send. Every packet builder assembles a
 * body and passes it to framed, which adds the header, the length and the trailer. The element
 * builders return bare contents, so their result must go through one of the packet builders before
 * it is sent.
 */
#include "AlcatelFrames.h"

namespace talvik_test::alcatel {

namespace {

constexpr std::uint8_t kHeader = 0x06;
const Bytes kTrailer = {0x00, 0x00, 0x00, 0x00};

// The length counts the header and the body but not the trailer: 29 06 becomes 06 04 29 06 and
// four zeros. It is one byte, so a body may have at most 253 bytes.
Bytes framed(const Bytes& body) {
  Bytes bytes = {kHeader, static_cast<std::uint8_t>(body.size() + 2)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.insert(bytes.end(), kTrailer.begin(), kTrailer.end());
  return bytes;
}

}  // namespace

Bytes packet(const Bytes& element) { return framed(element); }

Bytes subPackets(std::initializer_list<Bytes> elements) {
  Bytes body = {0x0B};
  for (const Bytes& element : elements) {
    body.push_back(static_cast<std::uint8_t>(element.size()));
    body.insert(body.end(), element.begin(), element.end());
  }
  return framed(body);
}

Bytes text(std::string_view bytes, std::uint8_t p1, std::uint8_t p2) {
  Bytes element = {0x27, p1, p2};
  for (char c : bytes) element.push_back(static_cast<std::uint8_t>(c));
  return element;
}

Bytes dialEcho(char digit) { return {0x15, 0x02, 0x84, 0x00, 0x00, 0x37, 0x01, static_cast<std::uint8_t>(digit)}; }

// Sends the digit's value, not its character as dialEcho does, so only '0' to '9' make sense.
Bytes key(char digit) { return {0x03, static_cast<std::uint8_t>(digit - '0')}; }

namespace dect {

Bytes packet(std::uint8_t code, std::uint8_t channel, const Bytes& content) {
  Bytes body = {0x12, code, channel, static_cast<std::uint8_t>(content.size())};
  body.insert(body.end(), content.begin(), content.end());
  return framed(body);
}

Bytes display(std::initializer_list<Bytes> subElements) {
  Bytes content = {0xC0, 0x81, 0x00, 0x38, 0x07};
  for (const Bytes& sub : subElements) content.insert(content.end(), sub.begin(), sub.end());
  return content;
}

Bytes textLine(std::uint8_t slot, std::string_view text) {
  // The size leaves itself out: "2001" gives 8, four fixed bytes and four characters.
  Bytes sub = {static_cast<std::uint8_t>(text.size() + 4), 0x18, 0x00, 0x00, slot};
  for (char c : text) sub.push_back(static_cast<std::uint8_t>(c));
  return sub;
}

Bytes keypad(std::string_view digits) {
  Bytes content = {0x03, 0x7B, 0x2C, static_cast<std::uint8_t>(digits.size())};
  for (char c : digits) content.push_back(static_cast<std::uint8_t>(c));
  return content;
}

Bytes key(char digit) { return {0x08, 0x02, 0x03, static_cast<std::uint8_t>(digit - '0')}; }

}  // namespace dect

}  // namespace talvik_test::alcatel
