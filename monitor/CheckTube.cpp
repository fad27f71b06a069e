/*
 * Follows the counter from word to word across calls and takes each mismatching word as the new
 * position, so one gap counts as one error.
 */
#include "CheckTube.h"

#include <limits>

bool CheckTube::feed(const std::uint16_t* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    expected_ = expected_ >= 4095 ? 0 : static_cast<std::uint16_t>(expected_ + 1);
    if (words[i] == expected_) continue;
    expected_ = words[i];
    if (errors_ == std::numeric_limits<std::int32_t>::max()) {
      errors_ = 1;  // the count starts over instead of overflowing
      lastReport_ = 0;
    } else {
      ++errors_;
    }
  }
  // From a fresh start 100 errors give false, 101 give true.
  if (errors_ - lastReport_ <= kReportStep) return false;
  lastReport_ = errors_;
  return true;
}
