// The stream device file on a device of the real kernel whose driver holds every write: a write
// that never completes is cancelled after its time and logged, and neither the writer nor close
// is held by it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "StreamDeviceFile.h"
#include "StuckWriteDriver.h"
#include "TalvikTestSupport.h"
#include "hostlink/server.h"
#include "qk/verifier.h"

namespace {

constexpr const char* kCancelledLine = "ERROR> Write of 4 bytes to 'ISDN_STREAM' driver file not completed in 1000 ms, cancelled";

class StuckStream : public talvik_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    char pattern[] = "/tmp/talvik-stuck-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("QUILL_HOST_SOCKET", (root_ + "/host.sock").c_str(), 1);
    previous_ = qk::VerifierSetHandler([this](const qk::VerifierReport& report) {
      std::lock_guard guard(reportsLock_);
      reports_.push_back(report.Text());
    });
    SetStuckWriteCancellable(true);
    ASSERT_TRUE(LoadStuckWriteDriver());
    server_ = std::make_unique<hostlink::Server>(hostlink::ServerOptions{"", [](const std::string&) {}});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    ASSERT_EQ(file_.open(), 0u);
  }
  void TearDown() override {
    file_.close();
    server_.reset();
    UnloadStuckWriteDriver();
    qk::VerifierSetHandler(previous_);
    for (const auto& report : reports_) ADD_FAILURE() << report;
    unsetenv("QUILL_HOST_SOCKET");
    std::system(("rm -rf " + root_).c_str());
    LibraryFixture::TearDown();
  }
  DWORD writeFour() { return file_.write(kRecord, sizeof kRecord); }

  static constexpr std::uint8_t kRecord[4] = {1, 2, 3, 4};
  StreamDeviceFile file_{kStuckStreamName};
  std::string root_;
  std::unique_ptr<hostlink::Server> server_;
  qk::VerifierHandler previous_;
  std::mutex reportsLock_;
  std::vector<std::string> reports_;
};

TEST_F(StuckStream, AWriteThatNeverCompletesIsCancelledAndLogged) {
  EXPECT_EQ(writeFour(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(writeFour(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));  // the channel is free again
  EXPECT_EQ(talvik_test::countOf(mainLog(), kCancelledLine), 2u) << mainLog();
}

// A driver that ignores the cancel keeps the write: the channel is busy until it completes.
TEST_F(StuckStream, AWriteTheDriverKeepsDespiteTheCancelLeavesTheChannelBusyUntilItCompletes) {
  SetStuckWriteCancellable(false);
  EXPECT_NE(writeFour(), 0u);
  EXPECT_EQ(writeFour(), static_cast<DWORD>(ERROR_BUSY));
  SetStuckWriteCancellable(true);
  ASSERT_TRUE(ReleaseHeldWrite());
  DWORD next = ERROR_BUSY;  // until the completion has come back over the wire
  EXPECT_TRUE(talvik_test::waitUntil([&] { return (next = writeFour()) != ERROR_BUSY; }, std::chrono::seconds(10)));
  EXPECT_EQ(next, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

}  // namespace
