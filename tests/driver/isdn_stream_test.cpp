// The ISDN stream device's records from the boards: what the DPC's class-'I' packets store,
// how a reader takes them (whole records, a pending read completed by a stored record), one
// reader at a time, cancel, and a full ring that loses records visibly.
#include <string>

#include <quill/enums.h>
#include <quill/hpi_header.h>
#include <quill/stream_records.h>

#include "board_checks.h"
#include "driver_fixture.h"
#include "in_stream.h"
#include "isdn_stream_device.h"
#include "monitor_log.h"
#include "ring_device.h"

namespace qmx {
namespace {

// Puts packets into the driver by calling its store function directly and takes them back through
// a user file on the stream device. The fixture fakes board 2 open, and Store() wraps a payload in
// a packet header and holds the board's lock round the call. A packet stored while no reader is
// open is dropped, so each test opens the stream before it stores what it wants to read. A read on
// an empty ring stays pending, so a test waits only where a record or a cancel is sure to end it.
constexpr char16_t kMain[] = u"\\\\.\\QUILLMX";
constexpr char16_t kStream[] = u"\\\\.\\QM_ISDN_STREAM";
// Both the slot that is faked open and the handle the driver must write into stored data records.
constexpr ULONG kSlot = 2;
// What the store function answers to a malformed payload, of which nothing may reach the ring.
constexpr NTSTATUS kRejected = static_cast<NTSTATUS>(0xC0000185);

using Words = std::vector<USHORT>;

// The words keep the machine's byte order. An empty list skips the copy, as its data pointer may
// be null.
std::vector<uint8_t> BytesOf(const Words& words) {
  std::vector<uint8_t> bytes(words.size() * 2);
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// A data record of the board's line with n words.
Words Data(USHORT line, USHORT n, USHORT handle = 9) {
  // The default handle 9 is wrong on purpose: a stored record must carry 2 instead, which shows
  // that the driver replaced it. Data(61, 2) is {tag, 9, 61, 2, 0x1000, 0x1001}, 12 bytes.
  Words words = {ISDN_STREAM_DATA, handle, line, n};
  for (USHORT i = 0; i < n; ++i) words.push_back(static_cast<USHORT>(0x1000 + i));
  return words;
}

class IsdnStreamTest : public DriverTest {
 protected:
  // Packets for a slot need an open board, so slot 2 is faked open after the base fixture is up.
  void SetUp() override {
    DriverTest::SetUp();
    main_ = OpenOk(kMain);
    FakeOpenBoard(kSlot, {process_});
  }
  void TearDown() override {
    Close(main_);
    DriverTest::TearDown();
  }

  // The DPC's call for one class-'I' packet whose payload is these bytes, under the
  // board's spin lock as the DPC holds it.
  NTSTATUS Store(const std::vector<uint8_t>& payload) {
    // The header's size field counts the header too, so an 8-byte record makes a packet of Size
    // 20.
    std::vector<uint8_t> packet(HPI_HEADER_SIZE + payload.size());
    THPIHdr header{static_cast<USHORT>(packet.size()), HPI_CLASS_ISDN_STREAM, 0, 0x00530000,
                   dwHpiAddress2(0x00530000)};
    std::memcpy(packet.data(), &header, sizeof(header));
    if (!payload.empty()) std::memcpy(packet.data() + HPI_HEADER_SIZE, payload.data(), payload.size());
    TBoardSpinLock lock;
    // Nothing between here and the release may return early, or the lock would stay held; the
    // status is therefore kept and returned after it.
    AcquireBoardSpinLock(MainExt(), kSlot, &lock);
    const NTSTATUS status = StoreIsdnStreamReceipt(MainExt(), kSlot, packet.data(), static_cast<ULONG>(packet.size()));
    ReleaseBoardSpinLock(MainExt(), kSlot, &lock);
    return status;
  }
  NTSTATUS Store(const Words& record) { return Store(BytesOf(record)); }

  // No test here sends a request through it; it only stays open beside the stream.
  qk::UserFile* main_ = nullptr;
};

// One round of storing and reading. A case for a bad payload sends a good one after it, so the
// read also proves that the bad one left nothing behind.
struct StoreCase {
  std::string name;
  std::vector<std::vector<uint8_t>> payloads;
  // Must be as long as payloads. The first entry also decides whether a load trace is expected, so
  // a rejected payload goes first.
  std::vector<NTSTATUS> stores;  // the answer to each payload
  bool readFirst;                // the read waits before the packets come
  uint32_t readLength;
  NTSTATUS readStatus;
  // Empty when the read is meant to fail, as a failed read hands over no bytes.
  Words read;                    // what the read takes
  // When empty, no later read is made, because a read on an emptied ring would wait for ever.
  Words rest;                    // what a later read of 4096 bytes takes
};

TEST_F(IsdnStreamTest, PacketsStoreWholeRecordsThatTheReaderTakesWhole) {
  // w1 counts the four words that follow, which hold ABCDEF and its closing zero bytes.
  const Words text = {ISDN_STREAM_TEXT, 4, 'A' | 'B' << 8, 'C' | 'D' << 8, 'E' | 'F' << 8, 0};  // 12 bytes
  const Words dataAsStored = {ISDN_STREAM_DATA, kSlot, 61, 2, 0x1000, 0x1001};
  const Words emptyAsStored = {ISDN_STREAM_DATA, kSlot, 3, 0};
  const std::vector<uint8_t> good = BytesOf(Data(5, 1));
  const Words goodAsStored = {ISDN_STREAM_DATA, kSlot, 5, 1, 0x1000};
  // Five words and one more byte, 11 in all, so the payload does not end on a word.
  auto oddLength = BytesOf(Data(5, 1));
  oddLength.push_back(0);
  // In the case of whole records, 12 and 8 bytes are stored and 16 are asked for: the read takes
  // the first record only, not 4 bytes of the next. A 12-byte text does not fit an 8-byte buffer,
  // so that read fails and the text stays for a larger one.
  const StoreCase cases[] = {
      {"a data record gets the board's handle", {BytesOf(Data(61, 2))}, {0}, false, 64, 0, dataAsStored, {}},
      {"a stored record completes the waiting read", {BytesOf(Data(61, 2))}, {0}, true, 64, 0, dataAsStored, {}},
      {"a packet of Size 20 stores an 8-byte record", {BytesOf(Data(3, 0))}, {0}, false, 64, 0, emptyAsStored, {}},
      {"a text record passes unchanged", {BytesOf(text)}, {0}, false, 64, 0, text, {}},
      {"only whole records fit the buffer",
       {BytesOf(Data(61, 2)), BytesOf(Data(3, 0))}, {0, 0}, false, 16, 0, dataAsStored, emptyAsStored},
      {"a record larger than the buffer fails the read and stays",
       {BytesOf(text)}, {0}, false, 8, STATUS_BUFFER_TOO_SMALL, {}, text},
      {"a record larger than the waiting read's buffer fails it",
       {BytesOf(text)}, {0}, true, 8, STATUS_BUFFER_TOO_SMALL, {}, text},
      {"a data record shorter than 8 bytes", {BytesOf({ISDN_STREAM_DATA, 0, 1}), good}, {kRejected, 0}, false, 64, 0,
       goodAsStored, {}},
      {"w3 counts more words than came", {BytesOf(Words{ISDN_STREAM_DATA, 0, 1, 3, 7}), good}, {kRejected, 0}, false,
       64, 0, goodAsStored, {}},
      {"w3 counts fewer words than came", {BytesOf(Words{ISDN_STREAM_DATA, 0, 1, 0, 7}), good}, {kRejected, 0}, false,
       64, 0, goodAsStored, {}},
      {"an odd length", {oddLength, good}, {kRejected, 0}, false, 64, 0, goodAsStored, {}},
      {"a tag outside the table", {BytesOf(Words{0xAB00, 0, 1, 0}), good}, {kRejected, 0}, false, 64, 0,
       goodAsStored, {}},
      {"a board record is the driver's own", {BytesOf(Words{ISDN_STREAM_BOARD, 5, 0xFFFF, 0}), good}, {kRejected, 0},
       false, 64, 0, goodAsStored, {}},
      {"a text without its NUL", {BytesOf(Words{ISDN_STREAM_TEXT, 1, 'A' | 'B' << 8}), good}, {kRejected, 0}, false,
       64, 0, goodAsStored, {}},
      {"a text whose w1 disagrees", {BytesOf(Words{ISDN_STREAM_TEXT, 2, 'A'}), good}, {kRejected, 0}, false, 64, 0,
       goodAsStored, {}},
      {"an empty payload", {{}, good}, {kRejected, 0}, false, 64, 0, goodAsStored, {}},
      {"half a tag", {{0x00}, good}, {kRejected, 0}, false, 64, 0, goodAsStored, {}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    qk::UserFile* stream = OpenOk(kStream);
    // The trace outlives a case, so it is cleared to keep one rejection from showing up in the
    // next round.
    MainExt()->dwLoadTrace = 0;
    std::shared_ptr<Pending> read;
    if (c.readFirst) {
      read = Read(stream, c.readLength);
      // The ring is empty, so the read must still be waiting; otherwise the case would not test
      // completion by a store.
      EXPECT_FALSE(read->Done());
    }
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      EXPECT_EQ(Store(c.payloads[i]), c.stores[i]) << "payload " << i;
    }
    const bool rejected = c.stores.front() == kRejected;
    // The good packet that follows a rejected one must not clear the trace.
    EXPECT_EQ(MainExt()->dwLoadTrace, rejected ? ULONG{LOAD_TRACE_SHORT_STREAM_DATA} : 0u);
    if (!c.readFirst) {
      read = Read(stream, c.readLength);
    }
    const qk::UserCompletion done = read->Wait();
    EXPECT_EQ(done.status, c.readStatus);
    EXPECT_EQ(done.data, BytesOf(c.read));
    if (!c.rest.empty()) {
      EXPECT_EQ(Read(stream, 4096)->Wait().data, BytesOf(c.rest));
    }
    EXPECT_EQ(MainExt()->dwDeviceErrorState, 0u) << "nothing stored can wedge the reader";
    Close(stream);
  }
}

// One reader means one open file and one waiting read. Whoever comes second is turned away without
// disturbing what the first has.
TEST_F(IsdnStreamTest, OneReaderKeepsItsRingAndItsReadIsCancelled) {
  qk::UserFile* stream = OpenOk(kStream);
  // Stored before the second open, so an open that resets the ring before it is refused would lose
  // this record.
  ASSERT_EQ(Store(Data(1, 1)), STATUS_SUCCESS);
  qk::UserFile* second = nullptr;
  EXPECT_EQ(Open(kStream, &second), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Read(stream, 64)->Wait().data, BytesOf({ISDN_STREAM_DATA, kSlot, 1, 1, 0x1000}))
      << "the record stored before the second open is still there";

  // 21 and 22 tell the two requests apart, so the cancel below can name the waiting one.
  auto pending = Read(stream, 64, 21);
  EXPECT_EQ(Read(stream, 64, 22)->Wait().status, STATUS_DEVICE_BUSY);
  qk::UserCancel(stream, 21);
  EXPECT_EQ(pending->Wait().status, STATUS_CANCELLED);
  ASSERT_EQ(Store(Data(2, 0)), STATUS_SUCCESS);
  EXPECT_EQ(Read(stream, 64)->Wait().data, BytesOf({ISDN_STREAM_DATA, kSlot, 2, 0}))
      << "the cancelled read took nothing";
  Close(stream);
  EXPECT_EQ(Store(Data(3, 0)), STATUS_SUCCESS) << "without a reader packets are taken and dropped";
}

// Stores two records more than fit and looks for the loss in the counter, in the log and in what
// can still be read.
TEST_F(IsdnStreamTest, AFullRingLosesRecordsCountedAndLogged) {
  std::vector<std::string> lines;
  // The sink writes into a local vector through its context pointer, so it has to be taken off
  // before the function ends.
  QuillMxSetLogSink([](PVOID context, PCSTR text) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
                    &lines);
  qk::UserFile* stream = OpenOk(kStream);
  // 8 bytes are the record's own four words; the rest of the largest packet is filled with data
  // words.
  const Words largest = Data(7, (IN_STREAM_MAX_PACKET - HPI_HEADER_SIZE - 8) / 2);
  // One byte of the ring is left out of the room for records, and the division drops any part of a
  // record.
  const size_t fit = (ISDN_STREAM_RING_SIZE - 1) / (largest.size() * 2);
  for (size_t i = 0; i < fit + 2; ++i) {
    // A lost record is no error for the packet's sender: the last two stores succeed as well.
    ASSERT_EQ(Store(largest), STATUS_SUCCESS) << i;
  }
  EXPECT_EQ(MainExt()->Stream.lpContext->dwDroppedRecords, 2u);
  QuillMxSetLogSink(nullptr, nullptr);
  ASSERT_FALSE(lines.empty());
  // The last line must carry the running total: Lost=2, not 1 for each record.
  EXPECT_NE(lines.back().find("ISDN stream buffer full, record lost. dwHandle=2, Size=1012, Lost=2"),
            std::string::npos)
      << lines.back();

  // Large enough for everything in the ring; exactly fit whole records come back, so the two
  // overflowing stores overwrote nothing.
  EXPECT_EQ(Read(stream, 65536)->Wait().data.size(), fit * largest.size() * 2) << "the stored records stay whole";
  ASSERT_EQ(Store(Data(1, 0)), STATUS_SUCCESS);
  EXPECT_EQ(Read(stream, 64)->Wait().data.size(), 8u) << "an emptied ring takes records again";
  Close(stream);
}

}  // namespace
}  // namespace qmx
