#include "EricssonScreen.h"

#include <algorithm>

void EricssonScreen::write(int width, int offset, const std::uint8_t* bytes, int segment) {
  if (segment < 0 || segment >= kSegments || offset < 0 || offset >= kSegmentSize || width < 0 ||
      width > kSegmentSize || offset + width - 1 >= kSegmentSize)
    return;
  auto& target = text_[static_cast<std::size_t>(segment)];
  std::copy(bytes, bytes + width, target.begin() + offset);
  int& length = length_[static_cast<std::size_t>(segment)];
  length = std::max(length, offset + width);
}

void EricssonScreen::writeField(std::uint8_t seg, std::string_view text) {
  std::array<std::uint8_t, kFieldWidth> field;
  field.fill(' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), kFieldWidth), field.begin());
  write(kFieldWidth, (seg / 32) * kFieldWidth, field.data(), seg & 0x0F);
}

void EricssonScreen::clear() {
  for (auto& segment : text_) segment.fill(' ');
  length_.fill(0);
}

std::string_view EricssonScreen::segment(int index) const {
  const auto& row = text_[static_cast<std::size_t>(index)];
  return {row.data(), static_cast<std::size_t>(length_[static_cast<std::size_t>(index)])};
}
