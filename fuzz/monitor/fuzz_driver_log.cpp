// One read of a board driver's log device: every record handed on lies inside the read, and
// its "DriverLog" line is built from its own bytes only.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DriverLogRecords.h"

namespace {

struct Checking final : DriverLogVisitor {
  const std::uint8_t* begin;
  const std::uint8_t* end;
  void record(const DriverLogRecord& r) override {
    if (r.payload < begin || r.payload + r.payloadBytes > end) std::abort();
    if (r.major < 2 || r.major > 4) std::abort();
    std::string line = driverLogLine("T", r);
    if (line.size() < 4 || line.compare(line.size() - 2, 2, "\r\n") != 0) std::abort();
  }
  void problem(DriverLogProblem, std::uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);  // exact bounds for the sanitizer
  Checking checking;
  checking.begin = copy.data();
  checking.end = copy.data() + copy.size();
  walkDriverLog(copy.data(), copy.size(), checking);
  return 0;
}
