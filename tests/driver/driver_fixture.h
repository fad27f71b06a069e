// Fixture of the driver tests: QuillMX loaded into the kernel in-process on the virtual
// clock, requests sent the way the machine host sends them (qk/userio.h), and a verifier
// handler that fails the test on any report.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <qk/userio.h>
#include <qk/verifier.h>
#include <wdm.h>

#include "driver_state.h"

namespace qmx {

// One request's completion, waited for in real time.
class Pending {
 public:
  qk::UserCompletionFn Callback();
  bool Done();
  qk::UserCompletion Wait();  // fails the test after 10 s

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  qk::UserCompletion completion_{};
};

template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A further client process (detached by TearDown).
  qk::UserProcess* NewProcess();
  // Opens a device by its Win32 name; the status of the CREATE.
  NTSTATUS Open(const std::u16string& name, qk::UserFile** file, qk::UserProcess* process = nullptr);
  qk::UserFile* OpenOk(const std::u16string& name, qk::UserProcess* process = nullptr);
  void Close(qk::UserFile* file);

  qk::UserCompletion Control(qk::UserFile* file, uint32_t code, const std::vector<uint8_t>& input,
                             uint32_t outputLength);
  std::shared_ptr<Pending> Read(qk::UserFile* file, uint32_t length, uint64_t requestId = 7);
  qk::UserCompletion Write(qk::UserFile* file, const std::vector<uint8_t>& data);

  TMainExt* MainExt() const { return g_lpMainExt; }
  // Marks slot as an open board attached to the given processes' contexts, with its
  // command rings allocated, as a board open leaves it.
  void FakeOpenBoard(ULONG slot, std::vector<qk::UserProcess*> processes, ULONG isdnmLines = 0);
  TProcessContext* ContextOf(qk::UserProcess* process);

  std::vector<qk::VerifierReport> Reports();

  PDRIVER_OBJECT driver_ = nullptr;
  qk::UserProcess* process_ = nullptr;

 private:
  std::vector<qk::UserProcess*> extraProcesses_;
  std::mutex reportsMutex_;
  std::vector<qk::VerifierReport> reports_;
  qk::VerifierHandler previous_;
};

}  // namespace qmx
