// Counts breaks in a board's check-tube test pattern, a 12-bit counter that steps by one.
#pragma once

#include <cstddef>
#include <cstdint>

class CheckTube {
 public:
  static constexpr std::int32_t kReportStep = 100;

  // Takes n pattern words; true when the errors grew by more than kReportStep since the last report.
  bool feed(const std::uint16_t* words, std::size_t n);
  std::int32_t errors() const { return errors_; }

 private:
  std::uint16_t expected_ = 0;
  std::int32_t errors_ = 0;
  std::int32_t lastReport_ = 0;
};
