#include "SiemensScreen.h"

#include <algorithm>

bool SiemensScreen::fits(int length, int column, int segment) {
  return segment >= 0 && segment < kSegments && column >= 0 && column < kColumns && length >= 0 &&
         length <= kColumns && column + length - 1 < kColumns;
}

void SiemensScreen::raiseLength(int segment, int end) {
  int& used = length_[static_cast<std::size_t>(segment)];
  used = std::max(used, end);
}

void SiemensScreen::write(std::string_view text, int column, int segment) {
  int length = static_cast<int>(std::min<std::size_t>(text.size(), kColumns + 1));
  if (length == 0 || !fits(length, column, segment)) return;
  std::copy(text.begin(), text.end(), text_[static_cast<std::size_t>(segment)].begin() + column);
  raiseLength(segment, column + length);
}

void SiemensScreen::clearRange(int length, int column, int segment) {
  if (!fits(length, column, segment)) return;
  auto& row = text_[static_cast<std::size_t>(segment)];
  std::fill(row.begin() + column, row.begin() + column + length, ' ');
  raiseLength(segment, column + length);
}

void SiemensScreen::clear() {
  for (auto& row : text_) row.fill(' ');
  length_.fill(0);
}

std::string_view SiemensScreen::segment(int index) const {
  const auto& row = text_[static_cast<std::size_t>(index)];
  return {row.data(), static_cast<std::size_t>(length_[static_cast<std::size_t>(index)])};
}
