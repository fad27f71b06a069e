// Shared fixture of the kernel tests: the test driver loaded on the virtual clock with
// manual DPCs, a client process, synchronous request helpers and a verifier handler
// that records every report.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qk/clock.h"
#include "qk/dpc.h"
#include "qk/loader.h"
#include "qk/userio.h"
#include "qk/verifier.h"
#include "tkdrv.h"

namespace tk {

// One request's completion, waited for in real time.
struct Result {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  qk::UserCompletion completion{};

  qk::UserCompletionFn Callback();
  bool Done();
  qk::UserCompletion Wait();  // fails the test after 10 s
};

std::vector<uint8_t> Bytes(const std::string& text);
std::string Text(const std::vector<uint8_t>& bytes);

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  qk::UserFile* Open(const std::u16string& name, uint32_t access = GENERIC_READ | GENERIC_WRITE,
                     qk::UserProcess* process = nullptr);
  qk::UserCompletion Control(qk::UserFile* file, uint32_t code, const std::vector<uint8_t>& input,
                             uint32_t outputLength);
  TkStats Stats(qk::UserFile* file);
  std::shared_ptr<Result> Read(qk::UserFile* file, uint64_t id, uint32_t length);
  qk::UserCompletion Write(qk::UserFile* file, const std::string& text);

  std::vector<qk::VerifierReport> Reports();
  void ClearReports();

  PDRIVER_OBJECT driver_ = nullptr;
  qk::UserProcess* process_ = nullptr;
  bool expectCleanUnload_ = true;

 private:
  std::mutex reportsMutex_;
  std::vector<qk::VerifierReport> reports_;
  qk::VerifierHandler previous_;
};

}  // namespace tk
