#include "Cp1251Text.h"

std::string ByteTranslation::apply(std::string_view text) const {
  std::string out(text);
  // The cast keeps bytes from 80 up as table indexes 128..255 where char is signed.
  for (char& c : out) c = static_cast<char>((*this)(static_cast<std::uint8_t>(c)));
  return out;
}

namespace {

char cyrillicPair(std::uint8_t lead, std::uint8_t next) {
  if (lead == 0xD0) {
    if (next == 0x81) return static_cast<char>(0xA8);
    if (next >= 0x90 && next <= 0xBF) return static_cast<char>(next + 0x30);
  } else {
    // The caller passes only D0 or D1, so this branch is D1.
    if (next >= 0x80 && next <= 0x8F) return static_cast<char>(next + 0x70);
    if (next == 0x91) return static_cast<char>(0xB8);
  }
  return '?';
}

}  // namespace

std::string utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == 0xD0 || byte == 0xD1) {
      bool paired = i + 1 < text.size() && text[i + 1] != '\0';
      out += paired ? cyrillicPair(byte, static_cast<std::uint8_t>(text[++i])) : '?';
    } else {
      out += text[i];
    }
  }
  return out;
}

bool containsAnyOf(std::string_view text, std::span<const std::string_view> words) {
  // An empty listed word is found in every text; an empty list matches nothing.
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

bool isOneOf(std::string_view word, std::span<const std::string_view> words) {
  for (std::string_view listed : words)
    if (word == listed) return true;
  return false;
}
