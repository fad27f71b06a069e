// Voice play and record on the QuillMX's FXO line through the whole stack: the record mode
// and play data go through the Win32 layer to the driver module, the simulated DSP allocates
// the line's voice resource, sends its record blocks and keeps the play blocks it takes,
// and the recorded data come back through IOCTL_GET_VOICE_DATA and the line's voice device.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qboard/board.h>
#include <qboard/voice_firmware.h>
#include <quill/device_names.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/line_records.h>
#include <quill/voice_formats.h>

#include "board_driver.h"
#include "opened_board_test.h"
#include "voice_device.h"

namespace {

using system_test::VoiceDevice;

// Drives voice play and record on one FXO line and checks both ends: what the driver reports, and
// what the simulated DSP holds. The fixture finds the line once the board is open; its helpers
// send requests for that line and take snapshots of the DSP's resource. Time moves by Ticks, 10 ms
// each, so a 20 ms block takes two. Tests seize the line before they expect a resource, and drain
// older recordings before they count new ones. The codec numbers below serve both as request modes
// and as the values expected in the DSP's state.
constexpr ULONG kMulaw = 2;
constexpr ULONG kG723 = 7;
constexpr ULONG kGsm = 1;

// What the line's record blocks 0, 1, ... carry, as the ring holds them.
std::vector<uint8_t> Recorded(ULONG codec, uint32_t blocks) {
  std::vector<uint8_t> out;
  for (uint32_t n = 0; n < blocks; ++n) {
    const std::vector<uint8_t> block = qboard::RecordedBlock(codec, n);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// Bytes step by 13 modulo 256, so neighbouring 160-byte blocks differ: with seed 3 the first block
// starts at 3 and the second at 35 (3 + 2080, modulo 256). A lost or swapped neighbour therefore
// shows when the played data are compared.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(seed + i * 13);
  return out;
}

class Voice : public system_test::OpenedBoardTest {
 protected:
  void SetUp() override {
    OpenedBoardTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before opened_ is used.
    if (HasFatalFailure()) return;
    fxo_ = FirstLineOf(LINE_KIND_FXO);
    ASSERT_LT(fxo_, opened_.dwLineCount);
  }

  NTSTATUS LineRequest(DWORD code, std::vector<ULONG> values) {
    return OpenedBoardTest::LineRequest(code, fxo_, std::move(values));
  }
  void Seize() { OpenedBoardTest::Seize(fxo_); }
  TLineStatus Status() { return ReadStatus(fxo_); }
  std::vector<uint8_t> GetVoiceData(DWORD room) {
    TLineParams params{};
    params.dwBoardHandle = opened_.dwBoardHandle;
    params.dwLine = fxo_;
    // One buffer carries the request in and the data out, so it is never smaller than the
    // parameters, even for a small room. The driver is still told only room bytes for the reply.
    std::vector<uint8_t> out(std::max<DWORD>(room, sizeof params));
    std::memcpy(out.data(), &params, LINE_PARAMS_SIZE(0));
    const system_test::Reply reply = driver_->Control(IOCTL_GET_VOICE_DATA, out.data(), LINE_PARAMS_SIZE(0),
                                                      out.data(), room);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    out.resize(reply.bytes);
    return out;
  }
  // The data travel in the request itself, right behind the header. Mode 0 with no data stops
  // playing.
  system_test::Reply PutVoiceDataEx(ULONG mode, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> in(sizeof(TPutVoiceDataExHeader) + data.size());
    const TPutVoiceDataExHeader header{opened_.dwBoardHandle, fxo_, mode, ULONG(data.size())};
    std::memcpy(in.data(), &header, sizeof header);
    if (!data.empty()) std::memcpy(in.data() + sizeof header, data.data(), data.size());
    return driver_->Control(IOCTL_PUT_VOICE_DATA_EX, in.data(), DWORD(in.size()), nullptr, 0);
  }
  // Only the address of the data goes into the request, as a 64-bit value, so the caller's vector
  // must live until the call returns.
  system_test::Reply PutVoiceData(ULONG mode, const std::vector<uint8_t>& data) {
    TPutVoiceDataParams64 params{opened_.dwBoardHandle, fxo_, mode, reinterpret_cast<ULONG64>(data.data()),
                                 ULONG(data.size())};
    return driver_->Control(IOCTL_PUT_VOICE_DATA, &params, sizeof params, nullptr, 0);
  }
  // The simulated DSP's state of the line's voice resource (the line's resource number).
  qboard::VoiceResourceState Resource(uint32_t index) {
    qboard::VoiceResourceState state;
    Board().WithFirmware([&](qboard::Firmware& fw) {
      // The state is copied out inside the firmware callback. An index with no resource leaves the
      // default state, which the caller cannot tell from a real one by this call alone.
      if (const auto* r = fw.Model<qboard::VoiceFirmware>().Resource(index)) state = *r;
    });
    return state;
  }
  // The first allocated resource, as the line's is the only one.
  std::optional<uint32_t> Allocated() {
    for (uint32_t i = 0; i < opened_.dwVoiceResourceCount; ++i) {
      if (Resource(i).allocated) return i;
    }
    return std::nullopt;
  }
  TTmsLoadInfo Load() {
    TTmsLoadInfo info{};
    const ULONG handle = opened_.dwBoardHandle;
    driver_->Control(IOCTL_GET_TMS_LOAD, &handle, sizeof handle, &info, sizeof info);
    return info;
  }

  ULONG fxo_ = 0;
};

TEST_F(Voice, TheBoardOpensWithTheRichestResourceModeAndItsDspsUnloaded) {
  EXPECT_EQ(opened_.dwResourceMode, RESOURCE_MODE_ECX);
  const TTmsLoadInfo load = Load();
  ASSERT_GE(load.dwTmsCount, 1u);
  EXPECT_EQ(load.dwTmsLoad[load.dwTmsCount - 1], 2000u) << "the constant system weight alone";
}

TEST_F(Voice, ABoardOpenedToIgnoreWeightsChargesALoadOfOne) {
  ASSERT_EQ(driver_->Close(opened_.dwBoardHandle), STATUS_SUCCESS);
  // The board from SetUp is closed first, then the same slot is opened with weights ignored.
  // opened_ is overwritten, so the helpers use the new handle; fxo_ keeps its line number.
  TOpenBoardParams params{};
  params.dwIgnoreWeights = 1;
  qboard::Board& board = Board();
  ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                         system_test::ReadImage(system_test::ImageNameFor(board.Desc().model)), &opened_, params),
            STATUS_SUCCESS);
  ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kG723}), STATUS_SUCCESS);
  Seize();
  ASSERT_TRUE(Allocated());
  // The system weight of 2000 plus a charge of 1 for the resource.
  EXPECT_EQ(Load().dwTmsLoad[Load().dwTmsCount - 1], 2001u);
}

TEST_F(Voice, ARecordModeSetOnAnIdleLineStartsWithTheCallAndTheBlocksArrive) {
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kMulaw}), STATUS_SUCCESS);
  Ticks(5);
  EXPECT_FALSE(Allocated()) << "an idle line only keeps the mode";
  Seize();
  const auto index = Allocated();
  ASSERT_TRUE(index);
  const qboard::VoiceResourceState r = Resource(*index);
  EXPECT_EQ(r.coder, kMulaw);
  EXPECT_EQ(r.recordMode, kMulaw);
  EXPECT_GT(Load().dwTmsLoad[Load().dwTmsCount - 1], 2000u) << "the resource is charged";

  GetVoiceData(32768);  // what came while the call was set up
  // No tick runs between the drain and this count, so blocks counted from here on are the ones the
  // next GetVoiceData should return.
  const uint64_t first = Resource(*index).blocksRecorded;
  Ticks(20);  // ten blocks of 20 ms
  const uint64_t last = Resource(*index).blocksRecorded;
  const std::vector<uint8_t> data = GetVoiceData(32768);
  // A mu-law block of 20 ms is 160 bytes, so ten blocks give 1600.
  ASSERT_EQ(data.size(), (last - first) * 160);
  const std::vector<uint8_t> all = Recorded(kMulaw, uint32_t(last));
  // Blocks are numbered from the start of recording, so the expected stream is built from block 0
  // and only its tail, as long as the data read, is compared.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), all.end() - data.size()));

  ASSERT_EQ(LineRequest(IOCTL_SET_HOOK, {0}), STATUS_SUCCESS);
  Ticks(100);
  EXPECT_FALSE(Allocated()) << "hang-up gives the resource back";
  EXPECT_EQ(Load().dwTmsLoad[Load().dwTmsCount - 1], 2000u);
}

TEST_F(Voice, PlayDataReachTheDspBlockByBlockAndPlayEndsWhenTheRingRunsDry) {
  Seize();
  const std::vector<uint8_t> data = Pattern(1600, 3);  // ten mu-law blocks
  const system_test::Reply put = PutVoiceData(kMulaw, data);
  ASSERT_EQ(put.status, STATUS_SUCCESS);
  Ticks(1);
  const auto index = Allocated();
  ASSERT_TRUE(index);
  EXPECT_EQ(Resource(*index).decoder, kMulaw);
  // Ten blocks need 20 ticks; the rest leaves time for the driver to notice the empty ring and
  // release the resource.
  Ticks(30);
  // The index found earlier is used again because the resource is no longer allocated by now; its
  // counters and played data can still be read.
  const qboard::VoiceResourceState r = Resource(*index);
  EXPECT_EQ(r.blocksPlayed, 10u);
  EXPECT_EQ(r.sequenceGaps, 0u);
  EXPECT_EQ(r.lastPlayCodec, kMulaw);
  EXPECT_EQ(r.played, data);
  EXPECT_FALSE(Allocated()) << "the ring ran dry: play stopped and gave the resource back";

  const std::vector<uint8_t> tooMuch = Pattern(20000, 1);
  // No tick runs between the two writes, so none of the 16000 bytes has been played when 20000
  // more are offered. The queue must still hold exactly 16000, not a part of the second write as
  // well.
  ASSERT_EQ(PutVoiceDataEx(kMulaw, Pattern(16000, 2)).status, STATUS_SUCCESS);
  const system_test::Reply refused = PutVoiceDataEx(kMulaw, tooMuch);
  EXPECT_EQ(refused.status, STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(Status().dwPlayQueueBytes, 16000u) << "a refused write takes nothing";
}

TEST_F(Voice, WithAVoiceStreamModeThePumpWaitsForMoreDataInsteadOfStopping) {
  Seize();
  ASSERT_EQ(LineRequest(IOCTL_SET_VOICE_STREAM, {1, 2}), STATUS_SUCCESS);
  const std::vector<uint8_t> first = Pattern(320, 1), second = Pattern(480, 2);
  ASSERT_EQ(PutVoiceDataEx(kMulaw, first).status, STATUS_SUCCESS);
  // Two blocks last only 4 ticks, so the ring has been empty for most of this wait. Without the
  // stream mode, play would have stopped and released the resource.
  Ticks(20);
  const auto index = Allocated();
  ASSERT_TRUE(index) << "still playing with an empty ring";
  EXPECT_EQ(Resource(*index).blocksPlayed, 2u);
  ASSERT_EQ(PutVoiceDataEx(kMulaw, second).status, STATUS_SUCCESS);
  Ticks(20);
  const qboard::VoiceResourceState r = Resource(*index);
  // Two blocks from the first write and three from the second, counted on the same resource.
  EXPECT_EQ(r.blocksPlayed, 5u);
  EXPECT_EQ(r.sequenceGaps, 0u) << "the sequence goes on across the wait";
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(r.played, both);
}

TEST_F(Voice, PlayingWhileRecordingRebuildsOneResourceWithBothCodecs) {
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kG723}), STATUS_SUCCESS);
  Seize();
  // 3200 bytes are 20 blocks, or 400 ms, so play is still running when the state is checked one
  // tick later.
  ASSERT_EQ(PutVoiceDataEx(kMulaw, Pattern(3200, 9)).status, STATUS_SUCCESS);
  Ticks(1);
  auto index = Allocated();
  ASSERT_TRUE(index);
  qboard::VoiceResourceState r = Resource(*index);
  EXPECT_EQ(r.coder, kG723);
  EXPECT_EQ(r.decoder, kMulaw);
  EXPECT_EQ(r.recordMode, kG723) << "recording goes on";
  EXPECT_EQ(r.playMode, kMulaw);

  ASSERT_EQ(PutVoiceDataEx(0, {}).status, STATUS_SUCCESS);  // stop playing
  Ticks(1);
  // The resource is looked up again after the change, since the rebuilt one need not have the same
  // number.
  index = Allocated();
  ASSERT_TRUE(index);
  r = Resource(*index);
  EXPECT_EQ(r.coder, kG723);
  EXPECT_EQ(r.decoder, 0u);
  EXPECT_EQ(r.recordMode, kG723);
  EXPECT_NE(Status().dwState & LINE_STATUS_PLAY_ENDED, 0u);
}

TEST_F(Voice, TheVoiceDeviceStreamsRecordedBlocksWithTheirHeader) {
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kGsm}), STATUS_SUCCESS);
  Seize();
  VoiceDevice device(opened_.dwBoardHandle, fxo_);
  ASSERT_TRUE(device.ok()) << device.error();
  VoiceDevice second(opened_.dwBoardHandle, fxo_);
  EXPECT_FALSE(second.ok()) << "one handle at a time";
  GetVoiceData(32768);
  // The first call's result is not checked, as blocks may have come before the device was opened;
  // the second must find nothing.
  EXPECT_TRUE(GetVoiceData(32768).empty()) << "nothing through the request while the device is open";

  VoiceDevice::Io read;
  // Room for the 8-byte header and two stream blocks, so the read stays pending until both have
  // been recorded.
  device.StartRead(&read, 8 + 2 * GSM_STREAM_BLOCK_BYTES);
  ASSERT_TRUE(read.pending);
  VoiceDevice::Io another;
  device.StartRead(&another, 100);
  device.Wait(&another);
  // The second read is refused at once and leaves the first one waiting.
  EXPECT_EQ(another.status(), STATUS_DEVICE_BUSY);
  for (int tick = 0; tick < 40 && !read.done(); ++tick) Ticks(1);
  // The loop moves simulated time on; this wait then covers the real time the completion takes to
  // arrive.
  device.Wait(&read);
  ASSERT_EQ(read.status(), STATUS_SUCCESS);
  ASSERT_EQ(read.bytes(), 8u + 2 * GSM_STREAM_BLOCK_BYTES);
  TVoiceRecordHeader header;
  std::memcpy(&header, read.buffer.data(), sizeof header);
  // A GSM stream block covers two 160-sample frames, so two stream blocks stand for at least 640
  // samples.
  EXPECT_GE(header.VoxSampleCount, 4u * 160u);
  EXPECT_EQ(header.VoxMode, VOX_MODE_NONE);

  VoiceDevice::Io shortRead;
  // Eight bytes hold the header but no data, which is refused. Nine is the smallest length that
  // can succeed, as the read below shows.
  device.StartRead(&shortRead, 8);
  device.Wait(&shortRead);
  EXPECT_EQ(shortRead.status(), STATUS_INVALID_PARAMETER);
  Ticks(4);  // another stream block waits
  VoiceDevice::Io oneByte;
  device.StartRead(&oneByte, 9);
  device.Wait(&oneByte);
  EXPECT_EQ(oneByte.status(), STATUS_SUCCESS);
  EXPECT_EQ(oneByte.bytes(), 9u) << "the header and one byte";
  EXPECT_EQ(device.Control(IOCTL_GET_VERSION), STATUS_NOT_SUPPORTED) << "a voice device takes no control codes";

  VoiceDevice::Io waiting;
  // The read asks for far more than has been recorded, and no tick runs before the close, so only
  // the close can complete it.
  device.StartRead(&waiting, 8 + 32768);
  ASSERT_TRUE(waiting.pending);
  device.Close();
  // The wait uses the Io's own event, so it works although the device handle is already closed.
  VoiceDevice::Wait(&waiting);
  EXPECT_EQ(waiting.status(), STATUS_CANCELLED) << "closing the handle cancels the waiting read";
}

TEST_F(Voice, ClosingTheBoardEndsTheWaitsOfAVoiceDeviceStillOpen) {
  ASSERT_EQ(LineRequest(IOCTL_SET_RECORD_MODE, {kMulaw}), STATUS_SUCCESS);
  Seize();
  VoiceDevice device(opened_.dwBoardHandle, fxo_);
  ASSERT_TRUE(device.ok()) << device.error();
  GetVoiceData(32768);
  VoiceDevice::Io waiting;
  device.StartRead(&waiting, 8 + 32768);
  ASSERT_TRUE(waiting.pending);
  // The device handle stays open across the board's close, so the cancelled status comes from the
  // board going away and not from CloseHandle.
  ASSERT_EQ(driver_->Close(opened_.dwBoardHandle), STATUS_SUCCESS);
  device.Wait(&waiting);
  EXPECT_EQ(waiting.status(), STATUS_CANCELLED);
  VoiceDevice::Io after;
  device.StartRead(&after, 100);
  device.Wait(&after);
  // Only failure is required here; the exact status is checked further down, once the slot has
  // been opened again.
  EXPECT_FALSE(NT_SUCCESS(after.status())) << "the board is gone";
  VoiceDevice reopened(opened_.dwBoardHandle, fxo_);
  EXPECT_FALSE(reopened.ok());

  // The slot opened again: the old handle's device is gone, the new one serves the line.
  qboard::Board& board = Board();
  ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                         system_test::ReadImage(system_test::ImageNameFor(board.Desc().model)), &opened_),
            STATUS_SUCCESS);
  ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  VoiceDevice::Io stale;
  device.StartRead(&stale, 100);
  device.Wait(&stale);
  EXPECT_EQ(stale.status(), STATUS_INVALID_HANDLE);
  // A device takes one handle at a time, and the stale handle is still open here, so this succeeds
  // only if that handle no longer counts against the line.
  VoiceDevice fresh(opened_.dwBoardHandle, fxo_);
  EXPECT_TRUE(fresh.ok()) << "the old handle holds no claim on the new device";
}

TEST_F(Voice, VoiceDeviceWritesWaitUntilThePlayRingDrainsToTheirThreshold) {
  Seize();
  VoiceDevice device(opened_.dwBoardHandle, fxo_);
  ASSERT_TRUE(device.ok()) << device.error();
  VoiceDevice::Io badMode;
  // Mode 17 is refused before any data are queued, so the write that follows starts with an empty
  // ring.
  device.StartWrite(&badMode, 0, 17, Pattern(160, 5));
  device.Wait(&badMode);
  EXPECT_EQ(badMode.status(), STATUS_INVALID_PARAMETER);
  VoiceDevice::Io first;
  // All 16384 bytes are queued, but the write completes only when 8192 or fewer are left, which
  // gives the test a long pending write.
  device.StartWrite(&first, 8192, kMulaw, Pattern(16384, 5));
  ASSERT_TRUE(first.pending);
  VoiceDevice::Io second;
  device.StartWrite(&second, 8192, kMulaw, Pattern(160, 5));
  device.Wait(&second);
  EXPECT_EQ(second.status(), STATUS_DEVICE_BUSY);

  int ticks = 0;
  for (; ticks < 2000 && !first.done(); ++ticks) Ticks(1);
  device.Wait(&first);
  EXPECT_EQ(first.status(), STATUS_SUCCESS);
  // The count covers the voice data alone, without the play header in front of them.
  EXPECT_EQ(first.bytes(), 16384u);
  EXPECT_LE(Status().dwPlayQueueBytes, 8192u);
  // Draining 8192 bytes takes about 51 blocks at two ticks each: 2 * 8192 / 160 is 102 in whole
  // numbers, less 2 for slack, so at least 100 ticks. A write that completed early would fail
  // here.
  EXPECT_GE(ticks, 2 * (16384 - 8192) / 160 - 2) << "one 160-byte block each 20 ms";

  VoiceDevice::Io stop;
  // A write with a header and no data ends play and drops what is still queued; no tick runs
  // before the queue is found empty.
  device.StartWrite(&stop, 0, kMulaw, {});
  device.Wait(&stop);
  EXPECT_EQ(stop.status(), STATUS_SUCCESS);
  EXPECT_EQ(Status().dwPlayQueueBytes, 0u);
}

TEST_F(Voice, AWriteThatExactlyFillsThePlayRingIsRefusedWholeAndOneByteLessIsTaken) {
  Seize();
  VoiceDevice device(opened_.dwBoardHandle, fxo_);
  ASSERT_TRUE(device.ok()) << device.error();
  const auto write = [&](size_t bytes, uint8_t seed) {
    VoiceDevice::Io io;
    device.StartWrite(&io, 32768, kMulaw, Pattern(bytes, seed));  // a threshold the ring never passes
    VoiceDevice::Wait(&io);
    return std::pair{io.status(), io.bytes()};
  };
  ASSERT_EQ(write(16384, 1), std::pair(STATUS_SUCCESS, DWORD(16384)));
  EXPECT_EQ(write(16384, 2), std::pair(STATUS_BUFFER_OVERFLOW, DWORD(0))) << "the ring holds one byte less than its size";
  EXPECT_EQ(Status().dwPlayQueueBytes, 16384u);
  EXPECT_EQ(write(16383, 3), std::pair(STATUS_SUCCESS, DWORD(16383)));
  EXPECT_EQ(Status().dwPlayQueueBytes, 32767u);
}

}  // namespace
