// Races: log writers against a reader that cancels its reads, and opens against the last
// close's shutdown.
#include <atomic>
#include <chrono>
#include <thread>

#include <quill/log_records.h>

#include "driver_fixture.h"
#include "monitor_log.h"

namespace qmx {
namespace {

// Runs threads against the driver and checks the invariants that must outlast the race. Two tests
// fill the log through LogPrintf while one reader walks the records returned by the monitor
// device, and the third opens and closes the main device from several processes. Both log tests
// end by logging one more record after the writers are joined, because a read may still be pending
// by then.
class ConcurrencyTest : public DriverTest {};

TEST_F(ConcurrencyTest, WritersRaceAReaderThatCancels) {
  qk::UserFile* monitor = OpenOk(u"\\\\.\\QUILLMX_MONITOR");
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < 2000; ++i) {
        LogPrintf("writer %d line %d", w, i);
      }
    });
  }
  std::thread reader([&] {
    // The ids are chosen here so that UserCancel can name the request: 102, 105, 108 and so on are
    // cancelled. The cancel may lose to a writer that completes the read first, so both outcomes
    // pass.
    for (uint64_t id = 100; !stop.load(); ++id) {
      auto read = Read(monitor, 2048, id);
      if (id % 3 == 0) {
        qk::UserCancel(monitor, id);
      }
      qk::UserCompletion done = read->Wait();
      ASSERT_TRUE(done.status == STATUS_SUCCESS || done.status == STATUS_CANCELLED);
      for (size_t at = 0; at < done.data.size();) {
        TLogMessageHeader header;
        ASSERT_GE(done.data.size() - at, sizeof(header));
        std::memcpy(&header, done.data.data() + at, sizeof(header));
        ASSERT_EQ(header.dwMedia, LOG_MESSAGE_MEDIA);
        // A length below the header size would stall or misalign the walk; 0 would repeat it
        // forever.
        ASSERT_GE(header.dwLenInBytes, sizeof(header));
        at += header.dwLenInBytes;
      }
    }
  });
  for (std::thread& writer : writers) {
    writer.join();
  }
  // Set before the last record is logged. The other way round, the reader could consume that
  // record, still see false and wait on a read that nothing completes.
  stop = true;
  LogPrintf("last");  // ends a read still pending
  reader.join();
  Close(monitor);
}

TEST_F(ConcurrencyTest, WritersRaceAReader) {
  qk::UserFile* monitor = OpenOk(u"\\\\.\\QUILLMX_MONITOR");
  Read(monitor, 65536)->Wait();  // the inventory
  std::atomic<bool> ended{false};
  std::thread writers([&ended] {
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
      threads.emplace_back([w] {
        for (int i = 0; i < 500; ++i) {
          LogPrintf("writer %d line %d", w, i);
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    while (!ended.load()) {  // the end mark may meet a full ring: repeat it until seen
      LogPrintf("end");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  size_t records = 0;
  while (!ended.load()) {
    qk::UserCompletion done = Read(monitor, 4096)->Wait();
    ASSERT_EQ(done.status, STATUS_SUCCESS);
    for (size_t at = 0; at < done.data.size(); ++records) {
      TLogMessageHeader header;
      ASSERT_GE(done.data.size() - at, sizeof(header));
      std::memcpy(&header, done.data.data() + at, sizeof(header));
      ASSERT_EQ(header.dwMedia, LOG_MESSAGE_MEDIA);
      if (std::strcmp(reinterpret_cast<const char*>(done.data.data() + at + sizeof(header)), "end") == 0) {
        // The walk goes on to the end of the block, and the writers' thread stops repeating the
        // mark.
        ended = true;
      }
      at += header.dwLenInBytes;
    }
  }
  writers.join();
  // The exact number stays open, since a full ring may not take a line.
  EXPECT_GT(records, 0u);
  Close(monitor);
}

TEST_F(ConcurrencyTest, OpensRaceTheLastClose) {
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    // One process per client, as a second main handle in the same process is refused.
    qk::UserProcess* process = NewProcess();
    clients.emplace_back([this, process] {
      for (int i = 0; i < 200; ++i) {
        qk::UserFile* file = nullptr;
        ASSERT_EQ(Open(u"\\\\.\\QUILLMX", &file, process), STATUS_SUCCESS);
        Close(file);
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  EXPECT_EQ(MainExt()->lOpenCount, 0);
  for (const TProcessContext& context : MainExt()->ProcessContexts) {
    EXPECT_EQ(context.lpProcess, nullptr);
  }
}

}  // namespace
}  // namespace qmx
