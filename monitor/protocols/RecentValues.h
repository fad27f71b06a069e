// The last few values a decoder handed on, newest first, so that a value shown again is not
// handed on twice.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t N>
class RecentValues {
 public:
  bool contains(std::string_view value) const {
    for (const std::string& held : values_)
      if (held == value) return true;
    return false;
  }
  // The newest value moves in at the front; the oldest falls out.
  void push(std::string value) {
    for (std::size_t i = N - 1; i > 0; --i) values_[i] = std::move(values_[i - 1]);
    values_[0] = std::move(value);
  }
  // Pushes the value unless it is already held; true when it was pushed.
  bool pushNew(std::string value) {
    if (contains(value)) return false;
    push(std::move(value));
    return true;
  }
  const std::string& operator[](std::size_t index) const { return values_[index]; }
  void clear() {
    for (std::string& held : values_) held.clear();
  }

 private:
  std::array<std::string, N> values_;
};
