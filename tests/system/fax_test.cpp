// Fax over the QuillMX's FXO line through the whole stack: the simulated DSP's fax modem
// receives a fax and reports it page by page, which a program reads from the line's voice
// device as the fax stream; the same stream written back in play mode 18 reaches the modem
// page by page within its credit.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qboard/board.h>
#include <qboard/fax_modem.h>
#include <qboard/voice_firmware.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/line_records.h>
#include <quill/voice_formats.h>

#include "board_driver.h"
#include "opened_board_test.h"
#include "voice_device.h"

namespace {

using system_test::VoiceDevice;

// Caps the tick loops so that a fax which never ends cannot hang the run. Reaching the cap is not
// itself a failure: the checks after the loop report what is missing.
constexpr int kTickLimit = 3000;
constexpr ULONG kFaxReceive = 17;
constexpr ULONG kFaxTransmit = 18;
// Data bytes asked for beyond the record header. It is kept small so that the two-page fax takes
// several reads, and a read that returns exactly this many bytes is taken to mean more may be
// queued.
constexpr ULONG kReadData = 128;

// The fax stream of the pages: "*DCS", DCS, data for each.
std::vector<uint8_t> Stream(const std::vector<qboard::FaxPage>& pages) {
  // The marker is copied by its sizeof, so FAX_PAGE_MARKER has to stay an array; a pointer would
  // copy only as many bytes as a pointer has.
  std::vector<uint8_t> out;
  for (const qboard::FaxPage& page : pages) {
    out.insert(out.end(), FAX_PAGE_MARKER, FAX_PAGE_MARKER + sizeof FAX_PAGE_MARKER);
    out.insert(out.end(), page.dcs.begin(), page.dcs.end());
    out.insert(out.end(), page.data.begin(), page.data.end());
  }
  return out;
}

// The shift binds tighter than the ors: EndedWord(2, 3) is the ended flag with 2 in the bits from
// 16 up and 3 in the low half. A result of 0x10000 or more would run into the page count.
ULONG EndedWord(ULONG pages, ULONG result) { return FAX_STATUS_ENDED | pages << 16 | result; }

class Fax : public system_test::OpenedBoardTest {
 protected:
  void SetUp() override {
    OpenedBoardTest::SetUp();
    // A failed ASSERT in the base set-up only returns from that function, so without this check
    // the rest would run on a board that was not opened.
    if (HasFatalFailure()) return;
    fxo_ = FirstLineOf(LINE_KIND_FXO);
    ASSERT_LT(fxo_, opened_.dwLineCount);
    // The voice device is opened on a line that is already seized. The wrapper is needed because a
    // fatal failure inside Seize would not stop this function by itself.
    ASSERT_NO_FATAL_FAILURE(Seize(fxo_));
    device_ = std::make_unique<VoiceDevice>(opened_.dwBoardHandle, fxo_);
    ASSERT_TRUE(device_->ok()) << device_->error();
  }
  void TearDown() override {
    // The voice device goes before the base class takes down what it was opened on. Left to the
    // destructor, it would outlive that, since members are destroyed after TearDown.
    device_.reset();
    OpenedBoardTest::TearDown();
  }

  NTSTATUS LineRequest(DWORD code, std::vector<ULONG> values) {
    return OpenedBoardTest::LineRequest(code, fxo_, std::move(values));
  }
  TLineStatus Status() { return ReadStatus(fxo_); }
  void TickUntil(VoiceDevice::Io* io) {
    // The request is tested before each tick, so one that is already complete costs no virtual
    // time.
    for (int tick = 0; tick < kTickLimit && !io->done(); ++tick) Ticks(1);
    device_->Wait(io);
  }
  // Ticks until the status block's fax word says the fax ended; that word.
  ULONG TickUntilFaxEnded() {
    for (int tick = 0; tick < kTickLimit && (Status().dwEvent22Value & FAX_STATUS_ENDED) == 0; ++tick) Ticks(1);
    // The word is read afresh after the loop. This works because reading the status leaves the fax
    // word in place, unlike an event bit that a read clears.
    return Status().dwEvent22Value;
  }
  // The line's voice resource on the simulated DSP; nullopt when none is allocated.
  std::optional<uint32_t> Allocated() {
    // Returns the first allocated resource, whichever line it serves. That is the fax line's only
    // as long as a test has no other voice traffic on the board.
    for (uint32_t i = 0; i < opened_.dwVoiceResourceCount; ++i) {
      if (Resource(i).allocated) return i;
    }
    return std::nullopt;
  }
  qboard::VoiceResourceState Resource(uint32_t index) {
    qboard::VoiceResourceState state;
    // The state is copied out inside the callback, so a test can look at the fax modem after the
    // driver has released the resource. An index the firmware does not know leaves the default
    // state.
    Board().WithFirmware([&](qboard::Firmware& fw) {
      if (const auto* r = fw.Model<qboard::VoiceFirmware>().Resource(index)) state = *r;
    });
    return state;
  }
  // Writes a fax stream and waits until the fax has ended; the resource that sent it.
  uint32_t Transmit(const std::vector<uint8_t>& stream) {
    VoiceDevice::Io write;
    device_->StartWrite(&write, 0, kFaxTransmit, stream);
    // One tick lets the write allocate its resource. The index has to be taken now, because the
    // resource is released when the fax ends and Allocated() would then find nothing.
    Ticks(1);
    const std::optional<uint32_t> index = Allocated();
    // This function returns a value, so it can only use EXPECT; value_or(0) lets it run on to its
    // end after a failure here.
    EXPECT_TRUE(index);
    EXPECT_EQ(Resource(index.value_or(0)).recordMode, kFaxTransmit);
    TickUntil(&write);
    EXPECT_EQ(write.status(), STATUS_SUCCESS);
    EXPECT_EQ(write.bytes(), stream.size());
    // The write completing and the fax ending are separate events, so the ended flag is waited for
    // too. The two further ticks give the driver time to release the resource before a test checks
    // for that.
    TickUntilFaxEnded();
    Ticks(2);
    return index.value_or(0);
  }

  std::unique_ptr<VoiceDevice> device_;
  ULONG fxo_ = 0;
};

TEST_F(Fax, AReceivedFaxIsReadAsItsPageStreamAndTheLastHeaderCarriesTheEnd) {
  qboard::FaxDocument fax = qboard::DefaultIncomingFax();
  // A nonzero result makes sure the low half of the ended word is really carried through from the
  // modem.
  fax.result = 3;
  Board().WithFirmware([&](qboard::Firmware& fw) { fw.Model<qboard::VoiceFirmware>().SetIncomingFax(fax); });
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kFaxReceive}), STATUS_SUCCESS);
  Ticks(1);
  const std::optional<uint32_t> index = Allocated();
  ASSERT_TRUE(index);
  EXPECT_EQ(Resource(*index).coder, kFaxReceive);

  std::vector<uint8_t> stream;
  TVoiceRecordHeader last{};
  size_t reads = 0;
  for (bool more = true; more && reads < 100; ++reads) {
    VoiceDevice::Io read;
    device_->StartRead(&read, sizeof(TVoiceRecordHeader) + kReadData);
    TickUntil(&read);
    ASSERT_EQ(read.status(), STATUS_SUCCESS);
    const std::vector<uint8_t> data = read.data();
    stream.insert(stream.end(), data.begin(), data.end());
    last = read.header();
    EXPECT_EQ(last.VoxMode, 0u);
    // The ended flag alone does not stop the loop: a full read may have left data behind. A last
    // header with the flag and 40 bytes ends it, while the flag with 128 bytes asks for one more
    // read.
    more = (last.VoxSampleCount & FAX_STATUS_ENDED) == 0 || data.size() == kReadData;
  }
  EXPECT_GT(reads, 2u) << "reads complete as the pages come";
  EXPECT_EQ(stream, Stream(fax.pages));
  EXPECT_EQ(last.VoxSampleCount, EndedWord(2, 3));
  EXPECT_EQ(Status().dwEvent22Value, EndedWord(2, 3));
}

TEST_F(Fax, StoppingAReceptionEndsTheFaxCancelledAndCompletesTheWaitingRead) {
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kFaxReceive}), STATUS_SUCCESS);
  Ticks(int(qboard::kFaxAnswerTicks) + 2);  // the first page has begun
  EXPECT_EQ(Status().dwEvent22Value, 0u) << "page 0 runs";
  VoiceDevice::Io read;
  // The buffer is far larger than what has arrived by now, so the read stays pending and only the
  // stop can complete it.
  device_->StartRead(&read, sizeof(TVoiceRecordHeader) + 32768);
  ASSERT_TRUE(read.pending);
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {0}), STATUS_SUCCESS);
  device_->Wait(&read);
  ASSERT_EQ(read.status(), STATUS_SUCCESS);
  // The page that was under way counts: the word showed page 0 while it ran and shows one page
  // once the fax is cancelled.
  EXPECT_EQ(read.header().VoxSampleCount, EndedWord(1, FAX_RESULT_CANCELLED));
  EXPECT_EQ(Status().dwEvent22Value, EndedWord(1, FAX_RESULT_CANCELLED));
  Ticks(2);
  EXPECT_FALSE(Allocated());
}

TEST_F(Fax, AReceivedStreamSentBackReachesTheModemPageByPageWithinItsCredit) {
  const qboard::FaxDocument fax = qboard::DefaultIncomingFax();
  const uint32_t index = Transmit(Stream(fax.pages));
  const qboard::FaxModem modem = Resource(index).fax;
  ASSERT_EQ(modem.SentPages().size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(modem.SentPages()[n].dcs, fax.pages[n].dcs);
    // The page goes out up to its delimiter; what follows it is no page's.
    const std::vector<uint8_t>& sent = modem.SentPages()[n].data;
    EXPECT_EQ(sent, std::vector<uint8_t>(fax.pages[n].data.begin(), fax.pages[n].data.end() - 2));
  }
  // Each page has its own start command, but the fax as a whole has a single stop.
  EXPECT_EQ(modem.StartCommands(), 2u);
  EXPECT_EQ(modem.StopCommands(), 1u);
  EXPECT_EQ(modem.Overrun(), 0u) << "the driver never ran ahead of the credit";
  EXPECT_EQ(modem.BadCommands(), 0u);
  EXPECT_EQ(Status().dwEvent22Value, EndedWord(2, 0)) << "each page counted once";
  EXPECT_FALSE(Allocated()) << "the modem's end stops the fax mode";
}

TEST_F(Fax, AStreamWithoutADelimiterSendsAllItsBytesAndStopsWhenTheRingRunsDry) {
  qboard::FaxPage page;
  page.dcs = {1, 2, 3, 4};
  // The values run from 1 to 200 and then 1, 2, 3, so the page holds no zero byte, and its length
  // of 203 is no multiple of 4. A lost or added byte at the end would show in the comparison.
  for (int k = 0; k < 203; ++k) page.data.push_back(uint8_t(1 + k % 200));
  Board().WithFirmware([](qboard::Firmware& fw) { fw.Model<qboard::VoiceFirmware>().SetFaxTransmitResult(0x21); });
  const qboard::FaxModem modem = Resource(Transmit(Stream({page}))).fax;
  ASSERT_EQ(modem.SentPages().size(), 1u);
  EXPECT_EQ(modem.SentPages()[0], page);
  EXPECT_EQ(modem.StopCommands(), 1u);
  EXPECT_EQ(Status().dwEvent22Value, EndedWord(1, 0x21));
}

TEST_F(Fax, AStreamThatDoesNotBeginWithThePageMarkerIsRefused) {
  std::vector<uint8_t> stream = Stream(qboard::DefaultIncomingFax().pages);
  // Only the first byte is spoilt; the rest is a stream the other tests send successfully, so the
  // marker check alone explains the refusal.
  stream[0] = '#';
  VoiceDevice::Io write;
  device_->StartWrite(&write, 0, kFaxTransmit, stream);
  // No tick runs before this wait, so the refusal has to complete the write without any help from
  // board time.
  device_->Wait(&write);
  EXPECT_EQ(write.status(), STATUS_ILLEGAL_FUNCTION);
  EXPECT_EQ(write.bytes(), 0u);
  const TLineStatus status = Status();
  // A refused write still reports the end of play and leaves nothing queued, so a program waiting
  // for the line's play to end is not left hanging.
  EXPECT_NE(status.dwState & LINE_STATUS_PLAY_ENDED, 0u);
  EXPECT_EQ(status.dwPlayQueueBytes, 0u);
  Ticks(2);
  EXPECT_FALSE(Allocated());
}

TEST_F(Fax, AReceptionThatOverflowsTheRingEndsTheNextReadWithAnErrorOnce) {
  qboard::FaxDocument fax;
  qboard::FaxPage page;
  page.dcs = {0x00, 0x46, 0x1F, 0x01};
  page.data.assign(40000, 0x5A);  // more than the record ring holds, with nobody reading
  fax.pages = {page};
  Board().WithFirmware([&](qboard::Firmware& fw) { fw.Model<qboard::VoiceFirmware>().SetIncomingFax(fax); });
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kFaxReceive}), STATUS_SUCCESS);
  ASSERT_NE(TickUntilFaxEnded() & FAX_STATUS_ENDED, 0u);
  VoiceDevice::Io damaged;
  device_->StartRead(&damaged, sizeof(TVoiceRecordHeader) + kReadData);
  device_->Wait(&damaged);
  EXPECT_EQ(damaged.status(), STATUS_DATA_ERROR);
  VoiceDevice::Io next;
  device_->StartRead(&next, sizeof(TVoiceRecordHeader) + kReadData);
  device_->Wait(&next);
  EXPECT_EQ(next.status(), STATUS_SUCCESS) << "told once; what the ring holds is still read";
  EXPECT_EQ(next.data().size(), kReadData);
}

}  // namespace
