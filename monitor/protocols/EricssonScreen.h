// The copy of an Ericsson set's display: 16 segments of 256 bytes, blank when cleared, each with
// the length used so far, written a field of 10 bytes at a time. Writes that do not fit are
// ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

class EricssonScreen {
 public:
  static constexpr int kSegments = 16;
  static constexpr int kSegmentSize = 256;
  static constexpr int kFieldWidth = 10;

  EricssonScreen() { clear(); }

  // The field of a segment byte (the segment in its low nibble, the field in bits 5-7), given
  // the text and blanks after it, or blanks alone.
  void writeField(std::uint8_t seg, std::string_view text);
  void clearField(std::uint8_t seg) { writeField(seg, {}); }
  void clear();

  // The used part of a segment.
  std::string_view segment(int index) const;

 private:
  // Width bytes at the offset of the segment; ignored unless they fit it.
  void write(int width, int offset, const std::uint8_t* bytes, int segment);

  std::array<std::array<char, kSegmentSize>, kSegments> text_{};
  std::array<int, kSegments> length_{};
};
