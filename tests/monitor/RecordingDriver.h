// A driver adapter without a stream device: records are handed to it directly on the test's
// thread, and each sendCommands keeps the buffered command words.
#pragma once

#include <vector>

#include "DriverQS.h"
#include "FakeStreamDevice.h"

namespace talvik_test {

class RecordingDriver final : public DriverQS {
 public:
  ~RecordingDriver() override { releaseBoards(); }
  void sendCommands() override;
  // One stream record, as the reader hands it on.
  void feed(Words record) { tryProcess(record.data(), static_cast<int>(record.size())); }
  const std::vector<Words>& sent() const { return sent_; }
  void clearSent() { sent_.clear(); }

 private:
  std::vector<Words> sent_;
};

}  // namespace talvik_test
