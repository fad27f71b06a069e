// Display texts: code tables to code page 1251 as data, the UTF-8 Cyrillic conversion, and
// word lists.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// A byte-to-byte display code table: listed codes become their code page 1251 bytes, every
// other byte passes unchanged.
class ByteTranslation {
 public:
  using Pair = std::pair<std::uint8_t, std::uint8_t>;

  constexpr ByteTranslation(std::initializer_list<Pair> pairs) : table_() {
    for (int i = 0; i < 256; ++i) table_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (const Pair& pair : pairs) table_[pair.first] = pair.second;
  }
  // Codes from first on become the listed bytes, in order.
  constexpr ByteTranslation& mapRun(std::uint8_t first, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) table_[first++] = byte;
    return *this;
  }

  constexpr std::uint8_t operator()(std::uint8_t code) const { return table_[code]; }
  std::string apply(std::string_view text) const;

 private:
  std::array<std::uint8_t, 256> table_;
};

// UTF-8 Cyrillic to code page 1251, up to the first zero byte: D0 81 -> A8, D0 90..BF ->
// C0..EF, D1 80..8F -> F0..FF, D1 91 -> B8, any other pair after D0 or D1, and a D0 or D1 that
// ends the text, -> '?'; every other byte stays. The result is never longer than the text.
std::string utf8ToCp1251(std::string_view text);

// Word lists (the bytes as code page 1251): is any listed word inside the text, or is the word
// one of them.
bool containsAnyOf(std::string_view text, std::span<const std::string_view> words);
bool isOneOf(std::string_view word, std::span<const std::string_view> words);
