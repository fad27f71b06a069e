// The copy of a Siemens set's display: 16 segments of 256 characters, blank when cleared, each
// with the length used so far. Writes that do not fit are ignored.
#pragma once

#include <array>
#include <string_view>

class SiemensScreen {
 public:
  static constexpr int kSegments = 16;
  static constexpr int kColumns = 256;

  SiemensScreen() { clear(); }

  // The text from the column on; ignored unless it is not empty and fits the segment.
  void write(std::string_view text, int column, int segment);
  // Blanks over length columns from the column on; ignored unless they fit the segment.
  void clearRange(int length, int column, int segment);
  void clear();

  // The used part of a segment.
  std::string_view segment(int index) const;

 private:
  static bool fits(int length, int column, int segment);
  void raiseLength(int segment, int end);

  std::array<std::array<char, kColumns>, kSegments> text_{};
  std::array<int, kSegments> length_{};
};
