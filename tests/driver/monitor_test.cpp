// The driver log and the monitor device's reader.
#include <quill/ioctl_codes.h>
#include <quill/log_records.h>

#include "driver_fixture.h"
#include "monitor_log.h"
#include "ring_device.h"

namespace qmx {
namespace {

// Writes text and word records into the driver log and reads them back through the monitor device.
// OpenMonitor consumes the inventory logged at open, so that a test sees only its own records;
// Parse splits a read into records, and Drain reads until nothing is left. Text completes a
// waiting read at once, while word records let it wait until the requested length is there or a
// device is opened or closed. The byte counts build on a 44-byte header and payloads padded to a
// multiple of 4.
constexpr char16_t kMonitor[] = u"\\\\.\\QUILLMX_MONITOR";
constexpr char16_t kTracer[] = u"\\\\.\\QUILLMX_TRACER";

struct Record {
  TLogMessageHeader header;
  std::vector<uint8_t> payload;
  // Stops at the first NUL, so padding behind the text is dropped. It suits text records only, as
  // word records need not contain a NUL.
  std::string Text() const { return std::string(reinterpret_cast<const char*>(payload.data())); }
};

// Splits a read into its records; every record must be whole and well formed.
std::vector<Record> Parse(const qk::UserCompletion& read) {
  std::vector<Record> records;
  size_t at = 0;
  while (at < read.data.size()) {
    Record record;
    EXPECT_GE(read.data.size() - at, sizeof(TLogMessageHeader));
    std::memcpy(&record.header, read.data.data() + at, sizeof(record.header));
    EXPECT_EQ(record.header.dwMedia, LOG_MESSAGE_MEDIA);
    EXPECT_EQ(record.header.dwLenInBytes % 4, 0u);
    EXPECT_LE(record.header.dwLenInBytes, read.data.size() - at) << "a split record";
    // The checks above do not stop the loop. A length of zero would keep it at the same place
    // forever, and one beyond the data would copy past its end.
    if (record.header.dwLenInBytes < sizeof(TLogMessageHeader) || record.header.dwLenInBytes > read.data.size() - at) {
      break;
    }
    record.payload.assign(read.data.begin() + at + sizeof(TLogMessageHeader),
                          read.data.begin() + at + record.header.dwLenInBytes);
    records.push_back(record);
    at += record.header.dwLenInBytes;
  }
  EXPECT_EQ(read.information, read.data.size());
  return records;
}

class MonitorTest : public DriverTest {
 protected:
  // Opens the monitor and takes the inventory it logs at open.
  qk::UserFile* OpenMonitor() {
    qk::UserFile* monitor = OpenOk(kMonitor);
    std::vector<Record> inventory = Parse(Read(monitor, 65536)->Wait());
    EXPECT_FALSE(inventory.empty());
    if (!inventory.empty()) {
      EXPECT_EQ(inventory[0].Text(), "INFO> Installed device count= 0");
    }
    return monitor;
  }

  // Everything that waits, in reads as large as a reader's.
  std::vector<Record> Drain(qk::UserFile* monitor) {
    std::vector<Record> all;
    for (;;) {
      auto read = Read(monitor, 65536);
      // A read that does not complete at once means the ring is empty, so it serves as the end
      // mark. It has to be cancelled, or it would stay pending and the next read would be refused
      // as busy.
      if (!read->Done()) {
        // The 7 must match the id that Read uses when the caller gives none.
        qk::UserCancel(monitor, 7);
        EXPECT_EQ(read->Wait().status, STATUS_CANCELLED);
        return all;
      }
      std::vector<Record> some = Parse(read->Wait());
      all.insert(all.end(), some.begin(), some.end());
    }
  }
};

TEST_F(MonitorTest, TextRecordsAreWholeAndSizedByTheirText) {
  qk::UserFile* monitor = OpenMonitor();
  LogPrintf("hello");
  // With its NUL this text takes exactly 1024 bytes, the most a record keeps: 44 + 1024 = 1068.
  // The 1500 characters below are cut to the same length.
  LogPrintf(std::string(1023, 'z').c_str());
  LogPrintf(std::string(1500, 'w').c_str());
  LogPrintf("INFO> Board has been opened. Handle=%d, %s", 3, "ok");
  std::vector<Record> records = Parse(Read(monitor, 65536)->Wait());
  ASSERT_EQ(records.size(), 4u);
  // Five letters and the NUL make 6 bytes, padded to 8, and 44 + 8 = 52.
  EXPECT_EQ(records[0].header.dwLenInBytes, 52u);
  EXPECT_EQ(records[0].Text(), "hello");
  EXPECT_EQ(records[0].header.dwMajor, LOG_MAJOR_TEXT);
  EXPECT_NE(records[0].header.qwTime, 0u);
  EXPECT_EQ(records[1].header.dwLenInBytes, 1068u);
  EXPECT_EQ(records[1].Text(), std::string(1023, 'z'));
  EXPECT_EQ(records[2].header.dwLenInBytes, 1068u) << "1024 bytes in all";
  EXPECT_EQ(records[3].Text(), "INFO> Board has been opened. Handle=3, ok");
  Close(monitor);
}

TEST_F(MonitorTest, ReadRulesAndBufferSizes) {
  qk::UserFile* monitor = OpenMonitor();
  // One byte less than a record header.
  EXPECT_EQ(Read(monitor, 43)->Wait().status, STATUS_INVALID_PARAMETER);

  LogPrintf("hello");  // a 52-byte record
  qk::UserCompletion exact = Read(monitor, 52)->Wait();
  EXPECT_EQ(exact.status, STATUS_BUFFER_TOO_SMALL) << "a buffer as long as the record does not take it";
  EXPECT_EQ(exact.information, 0u);
  // The refused read left the record in the ring, so a larger buffer still gets it.
  qk::UserCompletion oneMore = Read(monitor, 53)->Wait();
  EXPECT_EQ(oneMore.status, STATUS_SUCCESS);
  EXPECT_EQ(Parse(oneMore).size(), 1u);

  LogPrintf("one");
  LogPrintf("two");
  // "one" with its NUL takes 4 bytes, so each record has 48. The pair would fill the 96 bytes
  // exactly, and a read has to keep at least one byte over.
  std::vector<Record> first = Parse(Read(monitor, 48 + 48)->Wait());
  ASSERT_EQ(first.size(), 1u) << "the second 48-byte record needs one byte more";
  EXPECT_EQ(first[0].Text(), "one");
  std::vector<Record> second = Parse(Read(monitor, 48 + 48)->Wait());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Text(), "two");
  Close(monitor);
}

TEST_F(MonitorTest, PendingReadIsCompletedByTheNextText) {
  qk::UserFile* monitor = OpenMonitor();
  auto pending = Read(monitor, 4096);
  EXPECT_FALSE(pending->Done()) << "an empty ring pends the read";
  // The second read is turned away at once and leaves the first one pending.
  EXPECT_EQ(Read(monitor, 4096, 8)->Wait().status, STATUS_DEVICE_BUSY) << "one pending read";
  LogPrintf("late line %u", 7u);
  ASSERT_TRUE(pending->Done());
  std::vector<Record> records = Parse(pending->Wait());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Text(), "late line 7");
  Close(monitor);
}

TEST_F(MonitorTest, WordRecordsWaitForTheRequestedLengthOrAFlush) {
  qk::UserFile* monitor = OpenMonitor();
  auto pending = Read(monitor, 600);
  std::vector<ULONG> words(10, 0xC1000001);
  // 44 bytes of header and 10 words of 4 bytes.
  WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, 2, 5, words.data(), 10);  // 84 bytes
  EXPECT_FALSE(pending->Done());
  // Seven records make 7 * 84 = 588 bytes, still below the 600 requested; the eighth brings 672
  // and completes the read.
  for (int i = 0; i < 6; ++i) {
    WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, 2, 5, words.data(), 10);
  }
  EXPECT_FALSE(pending->Done()) << "588 bytes wait";
  WriteMonitorCommandRecord(LOG_MINOR_INTERFACE_COMMAND, 2, 5, words.data(), 10);
  ASSERT_TRUE(pending->Done()) << "the ring holds the requested length";
  std::vector<Record> records = Parse(pending->Wait());
  ASSERT_EQ(records.size(), 7u) << "seven 84-byte records fit 600 bytes";
  // A new read takes what is already waiting, even if that is less than its length; the requested
  // length matters only for a read that is already pending.
  EXPECT_EQ(Parse(Read(monitor, 600)->Wait()).size(), 1u) << "the eighth waits for the next read";
  EXPECT_EQ(records[0].header.dwMajor, LOG_MAJOR_COMMAND);
  EXPECT_EQ(records[0].header.dwMinor, LOG_MINOR_INTERFACE_COMMAND);
  EXPECT_EQ(records[0].header.dwBoard, 2u);
  EXPECT_EQ(records[0].header.dwLine, 5u);

  auto flushed = Read(monitor, 4096);
  // Two words make a record of 52 bytes, far below the 4096 requested, so the read goes on
  // waiting.
  WriteMonitorRecord(LOG_MAJOR_MESSAGE, LOG_MINOR_CONFIG_RECEIPT, 1, 0, 0, words.data(), 2);
  EXPECT_FALSE(flushed->Done());
  Close(OpenOk(kTracer));  // every CREATE and CLOSE serves the reader
  ASSERT_TRUE(flushed->Done());
  EXPECT_EQ(Parse(flushed->Wait()).size(), 1u);
  Close(monitor);
}

TEST_F(MonitorTest, LongWordRecordsAreCut) {
  qk::UserFile* monitor = OpenMonitor();
  // 514 words are 2056 bytes; the record keeps the first 1024, which is 256 words.
  std::vector<ULONG> words(514);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<ULONG>(i);
  WriteMonitorRecord(LOG_MAJOR_COMMAND, LOG_MINOR_ISDNM_COMMAND, 1, 0, 3, words.data(), 514);
  std::vector<Record> records = Parse(Read(monitor, 65536)->Wait());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].header.dwLenInBytes, LOG_HEADER_SIZE + LOG_TEXT_MAX);
  std::vector<ULONG> kept(256);
  std::memcpy(kept.data(), records[0].payload.data(), 1024);
  EXPECT_EQ(kept, std::vector<ULONG>(words.begin(), words.begin() + 256));
  Close(monitor);
}

TEST_F(MonitorTest, FullRingDropsNewRecordsAndKeepsOldOnes) {
  qk::UserFile* monitor = OpenMonitor();
  const std::string pad(90, '.');
  // 600 records of 140 bytes would need 84000 bytes, more than the ring holds, so the last ones
  // must be dropped.
  for (int i = 0; i < 600; ++i) {
    LogPrintf("%03d%s", i, pad.c_str());  // 96 bytes of text with the NUL: 140-byte records
  }
  std::vector<Record> records = Drain(monitor);
  // 65535 / 140 gives 468 whole records, or 65520 bytes; the 15 bytes left over take no part of
  // another.
  ASSERT_EQ(records.size(), 65535u / 140) << "as many as fit; the rest was dropped";
  for (size_t i = 0; i < records.size(); ++i) {
    // Adding 1000 and cutting the first digit gives the three-digit form the text starts with: 7
    // becomes 1007 and then "007". A gap or an overwritten old record would shift the numbers.
    ASSERT_EQ(records[i].Text().substr(0, 3), std::to_string(1000 + i).substr(1));
  }
  LogPrintf("room again");
  EXPECT_EQ(Parse(Read(monitor, 4096)->Wait()).at(0).Text(), "room again");
  Close(monitor);
}

TEST_F(MonitorTest, PendingReadIsCancelledByCancelAndByClose) {
  qk::UserFile* monitor = OpenMonitor();
  auto first = Read(monitor, 4096, 21);
  // The id is the one given to the read above. The cancelled read must also free the place for a
  // pending one, which the read after the next text relies on.
  qk::UserCancel(monitor, 21);
  EXPECT_EQ(first->Wait().status, STATUS_CANCELLED);
  LogPrintf("after cancel");
  EXPECT_EQ(Parse(Read(monitor, 4096)->Wait()).at(0).Text(), "after cancel");

  auto second = Read(monitor, 4096);
  // Closing has to complete the waiting read, as nothing could serve it afterwards.
  Close(monitor);
  EXPECT_EQ(second->Wait().status, STATUS_CANCELLED);
  EXPECT_FALSE(MainExt()->Monitor.lpContext->blOpen);
  EXPECT_EQ(MainExt()->Monitor.lpContext->mbRing.lpbBuffer, nullptr) << "the ring is freed at close";
}

TEST_F(MonitorTest, NothingIsLoggedWithoutAReaderOrAboveDispatch) {
  std::vector<std::string> lines;
  // The sink gets lines even while no monitor is open; the ring takes them only from the opening
  // on.
  QuillMxSetLogSink([](PVOID context, PCSTR text) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
                    &lines);
  LogPrintf("before the reader %d", 1);
  qk::UserFile* monitor = OpenMonitor();  // its first record is the inventory, not the line before
  KIRQL irql;
  // CLOCK_LEVEL lies above DISPATCH_LEVEL, so the line logged here is dropped and the read below
  // finds one record.
  KeRaiseIrql(CLOCK_LEVEL, &irql);
  LogPrintf("from an interrupt service routine");
  // The level must come down again before the next line, which is expected to arrive.
  KeLowerIrql(irql);
  LogPrintf("after");
  std::vector<Record> records = Parse(Read(monitor, 4096)->Wait());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Text(), "after");
  Close(monitor);
  // The sink holds a pointer to the local vector, so it has to go before the test returns. The
  // line logged after it must not reach the vector, whose last entry stays "after".
  QuillMxSetLogSink(nullptr, nullptr);
  LogPrintf("not seen");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "before the reader 1");
  EXPECT_EQ(lines[1], "INFO> Installed device count= 0");
  EXPECT_EQ(lines.back(), "after");
}

}  // namespace
}  // namespace qmx
