#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakeStreamDevice.h"
#include "IsdnMonitoring.h"
#include "RestartWatcher.h"
#include "TalvikTestSupport.h"
#include "WorkerThread.h"

namespace {

using talvik_test::countOf;
using talvik_test::FakeStream;
using talvik_test::LibraryFixture;
using talvik_test::waitUntil;
using talvik_test::Words;

class Lifecycle : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    // The flag lies outside the fixture, so a value left by an earlier test could set off a
    // restart here.
    restartFlag() = 0;
    stream_ = std::make_shared<FakeStream>();
    // The factory holds its own shared pointer, which keeps the stream alive for as long as
    // devices can be made.
    monitoring_ = std::make_unique<IsdnMonitoring>(
        [stream = stream_] { return std::make_unique<DriverQSDevice>(stream->makeDevice()); });
  }
  void TearDown() override {
    // Monitoring goes before the flag is cleared and the base fixture is taken down, so it still
    // has its surroundings while it ends.
    monitoring_.reset();
    restartFlag() = 0;
    LibraryFixture::TearDown();
  }

  std::shared_ptr<FakeStream> stream_;
  std::unique_ptr<IsdnMonitoring> monitoring_;
};

TEST_F(Lifecycle, StopBeforeStartDoesNothing) {
  monitoring_->stop();
  EXPECT_EQ(stream_->devicesMade(), 0);
  EXPECT_TRUE(mainLog().empty());
}

TEST_F(Lifecycle, EachStartAfterAStopBuildsANewDevice) {
  monitoring_->start();
  EXPECT_TRUE(monitoring_->started());
  EXPECT_TRUE(stream_->isOpen());
  monitoring_->stop();
  // A stop without a user left must change nothing.
  monitoring_->stop();
  EXPECT_FALSE(monitoring_->started());
  EXPECT_FALSE(stream_->isOpen());
  monitoring_->start();
  EXPECT_EQ(stream_->devicesMade(), 2);
  EXPECT_EQ(stream_->opens(), 2);
  EXPECT_EQ(countOf(mainLog(), " Talvik version 1.4.1.17\r\n"), 2u);
  EXPECT_EQ(countOf(mainLog(), "'DriverQSDevice' create successfully..."), 2u);
}

// Every start counts a user; the reader keeps running until the last user stops.
TEST_F(Lifecycle, NestedStartsShareOneDevice) {
  monitoring_->start();
  DriverQSDevice* device = monitoring_->device();
  monitoring_->start();
  EXPECT_EQ(monitoring_->device(), device);
  EXPECT_EQ(monitoring_->userCount(), 2);
  monitoring_->stop();
  EXPECT_TRUE(monitoring_->started());
  EXPECT_TRUE(device->exchange().readerRunning());
  // The record is read after one of two users has stopped. waitIdle returns once it has been
  // processed, so the board can be looked up without a race.
  stream_->push(Words{0xEC00, 4, 0, 0});
  ASSERT_TRUE(stream_->waitIdle());
  EXPECT_NE(device->board(4), nullptr);
  monitoring_->stop();
  EXPECT_FALSE(monitoring_->started());
  EXPECT_EQ(stream_->devicesMade(), 1);
}

TEST_F(Lifecycle, ShutdownDropsTheDeviceWhateverTheUsers) {
  monitoring_->start();
  monitoring_->start();
  monitoring_->shutdown();
  EXPECT_FALSE(monitoring_->started());
  EXPECT_FALSE(stream_->isOpen());
  // The users were already dropped by shutdown; this late stop must not take the count below zero.
  monitoring_->stop();
  EXPECT_EQ(monitoring_->userCount(), 0);
}

TEST_F(Lifecycle, TheWatcherRebuildsMonitoringAfterTheReaderFailed) {
  RestartWatcher watcher(*monitoring_);
  watcher.start();
  watcher.start();
  monitoring_->start();
  monitoring_->start();
  stream_->failNextRead(ERROR_GEN_FAILURE);
  // Both conditions are needed: the second device is counted when made, which may be before it is
  // open.
  ASSERT_TRUE(waitUntil([&] { return stream_->devicesMade() == 2 && stream_->isOpen(); }));
  EXPECT_EQ(restartFlag().load(), 0);
  // The rebuild keeps both users, so two stops are still needed.
  EXPECT_EQ(monitoring_->userCount(), 2);
  stream_->push(Words{0xEC00, 9, 0, 0});
  ASSERT_TRUE(stream_->waitIdle());
  EXPECT_NE(monitoring_->device()->board(9), nullptr);
  watcher.stop();
}

TEST_F(Lifecycle, AWatcherRestartAfterTheClientStoppedBuildsNothing) {
  // Set by hand, as if a reader had failed, while nobody uses monitoring: the request is used up
  // and no device is made.
  restartFlag() = 1;
  monitoring_->restart();
  EXPECT_EQ(restartFlag().load(), 0);
  EXPECT_EQ(stream_->devicesMade(), 0);
}

struct Stubborn {
  WorkerThread thread;
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  static DWORD WINAPI run(void* self) {
    auto* s = static_cast<Stubborn*>(self);
    while (!s->release) Sleep(5);
    s->done = true;
    return 0;
  }
  static DWORD WINAPI obedient(void* self) {
    auto* s = static_cast<Stubborn*>(self);
    s->thread.wait(INFINITE);
    s->thread.signalFinished();
    return 0;
  }
};

TEST_F(Lifecycle, WorkerThreadStopsAndStartsAgain) {
  Stubborn s;
  EXPECT_EQ(s.thread.start(&Stubborn::obedient, &s), 0u);
  // A second start is refused while the first thread is still held.
  EXPECT_EQ(s.thread.start(&Stubborn::obedient, &s), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  s.thread.stop();
  EXPECT_FALSE(s.thread.held());
  EXPECT_EQ(s.thread.start(&Stubborn::obedient, &s), 0u);
  s.thread.stop();
}

// A thread that never answers its stop event is not forced to end and does not hold the stop: it
// is logged and left running, and the record starts a new thread on fresh events.
TEST_F(Lifecycle, AThreadThatNeverEndsIsLoggedAndLeftRunning) {
  Stubborn s;
  ASSERT_EQ(s.thread.start(&Stubborn::run, &s), 0u);
  s.thread.stop();
  EXPECT_FALSE(s.thread.held());
  EXPECT_NE(mainLog().find("did not stop within 3000 ms, left running\r\n"), std::string::npos) << mainLog();
  EXPECT_FALSE(s.release);

  EXPECT_EQ(s.thread.start(&Stubborn::obedient, &s), 0u);
  s.thread.stop();
  EXPECT_FALSE(s.thread.held());
  s.release = true;  // only so that the test leaves no thread behind
  EXPECT_TRUE(waitUntil([&] { return s.done.load(); }, std::chrono::milliseconds(10000)));
}

}  // namespace
