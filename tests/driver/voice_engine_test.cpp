// The voice engine and the ICOS resource on the fixture's board: recorded blocks as the
// DPC takes them, the GSM packing of the record ring, the ICOS attach and re-send rules and
// the voice requests' checks.
#include <gtest/gtest.h>

#include <quill/ioctl_codes.h>
#include <quill/voice_formats.h>

#include "icos_resource.h"
#include "line_fixture.h"
#include "line_status_bits.h"
#include "play_engine.h"
#include "voice_engine.h"

namespace qmx {
namespace {

constexpr ULONG kVoiceData = 0x02;

// Passes receipts and requests to the fixture's board and checks the three places where the engine
// leaves its results: the line's record ring, its status, and the command words that TakeIoctl
// collects for the board.
class VoiceEngineTest : public LineTest {
 protected:
  // The FXO line records in the codec (its resource is the fixture's).
  void Record(ULONG codec) {
    // dwRecMode is the mode asked for and dwCurRecMode the one running. Both are set, as if the
    // recording had already started.
    Line(kLineFxo).dwRecMode = codec;
    Line(kLineFxo).dwCurRecMode = codec;
    Line(kLineFxo).dwLineWord = 1;  // voice data on
    ASSERT_NE(dwOpenMemBlock(&Line(kLineFxo).mbRecLineBuf, LINE_RING_SIZE), 0u);  // freed at board close
  }
  // A voice block of the codec with the given data words.
  NTSTATUS Block(ULONG codec, std::vector<ULONG> data) {
    // One word stands before the voice data in a receipt, so the caller's first data word moves to
    // index 1.
    data.insert(data.begin(), 0u);
    return Receipt(kVoiceData, codec, kFxoVoiceResource, data);
  }
  std::vector<uint8_t> Ring() {
    TMemBlock* ring = &Line(kLineFxo).mbRecLineBuf;
    std::vector<uint8_t> out(dwGetMemBlockUsed(ring));
    ReadMemBlock(ring, out.data(), ULONG(out.size()), TRUE);
    return out;
  }
  NTSTATUS Attach(ULONG line) { return dwSetLineIcosResource(MainExt(), kLineSlot, line, TRUE); }
  LONG Load() { return Board().Tsp.lLoad[0]; }
};

TEST_F(VoiceEngineTest, AGsmRecordingDeliversOneStreamBlockForEverySecondReceipt) {
  Record(VOICE_CODEC_GSM);
  // Frame 0: word k = 0x3210 + k; frame 1: word k = 0xBA98.
  std::vector<ULONG> first(9), second(9);
  // Packs 17 words of 16 bits two to a ULONG, the even one in the low half; the ninth ULONG uses
  // only its low half.
  for (ULONG k = 0; k < 17; ++k) {
    const ULONG a = 0x3210 + k, b = 0xBA98;
    first[k / 2] |= a << (16 * (k % 2));
    second[k / 2] |= b << (16 * (k % 2));
  }
  // A frame is 65 nibbles, 16 words of four and one more, so only a pair of frames fills whole
  // bytes: 130 nibbles make 65.
  ASSERT_EQ(Block(VOICE_CODEC_GSM, first), STATUS_SUCCESS);
  EXPECT_EQ(dwGetMemBlockUsed(&Line(kLineFxo).mbRecLineBuf), 0u) << "half a block waits";
  ASSERT_EQ(Block(VOICE_CODEC_GSM, second), STATUS_SUCCESS);
  const std::vector<uint8_t> block = Ring();
  ASSERT_EQ(block.size(), GSM_STREAM_BLOCK_BYTES);
  // Nibble k of the pair lands in byte k / 2, the even one low: word 0 of frame 0 is 0x3210.
  EXPECT_EQ(block[0], 0x10);
  EXPECT_EQ(block[1], 0x32);
  EXPECT_EQ(block[2], 0x11);  // word 1 = 0x3211
  // Nibble 64 (word 16's low nibble, 0x0) and nibble 65 (frame 1, word 0's low nibble, 0x8).
  EXPECT_EQ(block[32], 0x80 | ((0x3210 + 16) & 0xF));
  // Frame 1 starts in the high half of byte 32, so its word 0xBA98 continues here with nibble 9
  // low and nibble A high.
  EXPECT_EQ(block[33], 0xA9);
  // Two frames of 160 samples each.
  EXPECT_EQ(Line(kLineFxo).dwSampleCount, 320u);
  EXPECT_NE(Status(kLineFxo).dwEvents & LINE_STATUS_RECORDED_DATA, 0u);

  // Unpacking undoes the half-byte shift: frame 1 starts on a byte boundary again with 0x98, and
  // byte 32 of frame 0 holds only its last nibble.
  UCHAR frames[2][33];
  UnpackGsmFrames(block.data(), frames);
  EXPECT_EQ(frames[0][0], 0x10);
  EXPECT_EQ(frames[0][32], (0x3210 + 16) & 0xF);
  EXPECT_EQ(frames[1][0], 0x98);
}

TEST_F(VoiceEngineTest, VoiceBlocksOfAnotherCodecAreDroppedAndAShortOneFailsTheBoard) {
  Record(VOICE_CODEC_MULAW);
  // A block in another codec than the running one is dropped quietly: the receipt succeeds and the
  // ring stays empty.
  ASSERT_EQ(Block(VOICE_CODEC_ALAW, std::vector<ULONG>(40, 0x11111111)), STATUS_SUCCESS);
  EXPECT_TRUE(Ring().empty());
  ASSERT_EQ(Block(VOICE_CODEC_MULAW, std::vector<ULONG>(40, 0x22222222)), STATUS_SUCCESS);
  EXPECT_EQ(Ring(), std::vector<uint8_t>(160, 0x22));
  // Ten words are too few for a mulaw block. The receipt still returns success; the failure
  // appears in the device's error state and in the line's status.
  ASSERT_EQ(Block(VOICE_CODEC_MULAW, std::vector<ULONG>(10, 0)), STATUS_SUCCESS);
  EXPECT_EQ(MainExt()->dwDeviceErrorState, 0xFF02u);
  EXPECT_NE(Status(kLineFxo).dwState & LINE_STATUS_BOARD_FAILED, 0u);
}

TEST_F(VoiceEngineTest, BlocksAFullRecordRingHasNoRoomForAreCountedAsLostAndTheRingKeepsItsData) {
  Record(VOICE_CODEC_MULAW);
  const ULONG fit = (LINE_RING_SIZE - 1) / 160;  // the ring holds one byte less than its size
  for (ULONG n = 0; n < fit + 3; ++n) {
    ASSERT_EQ(Block(VOICE_CODEC_MULAW, std::vector<ULONG>(40, 0x01010101 * (n % 250 + 1))), STATUS_SUCCESS);
  }
  EXPECT_EQ(Line(kLineFxo).dwRecordLostBytes, 3u * 160u);
  EXPECT_EQ(Line(kLineFxo).dwRecordedBytes, fit * 160u);
  const std::vector<uint8_t> kept = Ring();
  ASSERT_EQ(kept.size(), fit * 160u);
  EXPECT_EQ(kept.back(), uint8_t((fit - 1) % 250 + 1)) << "the last block that fitted ends the ring";
}

TEST_F(VoiceEngineTest, ReattachingWithTheSameMaskOnlySendsTheValuesAgain) {
  // Without the active bit this line would need no resource, and the attach would turn into a
  // detach.
  Status(kLineFxo).dwState |= LINE_STATUS_ACTIVE;
  ASSERT_EQ(Attach(kLineFxo), STATUS_SUCCESS);
  std::vector<Words> first = TakeIoctl();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), (Words{0xCF800004u, kLineFxo, 0, 0, 0x15}));
  const LONG charged = Load();
  ASSERT_EQ(Attach(kLineFxo), STATUS_SUCCESS);
  std::vector<Words> again = TakeIoctl();
  // Only the leading attach command, which carries mask 0x15, is taken away; everything after it
  // must be repeated word for word.
  first.erase(first.begin());
  EXPECT_EQ(again, first) << "no attach, no detach";
  EXPECT_EQ(Load(), charged);
  for (const Words& w : again) EXPECT_NE(w[0] >> 24, 0x41u) << "the echo canceller is off: no 0x41 block";
  EXPECT_EQ(again[0], (Words{0xAF000000u | kLineFxo}));
  EXPECT_EQ(again[1], (Words{0x88000000u | kLineFxo}));
}

TEST_F(VoiceEngineTest, AnIdleFxoLineWithoutCallerIdNeedsNoResourceSoAttachingDetaches) {
  Status(kLineFxo).dwState |= LINE_STATUS_ACTIVE;
  ASSERT_EQ(Attach(kLineFxo), STATUS_SUCCESS);
  TakeIoctl();
  Status(kLineFxo).dwState &= ~LINE_STATUS_ACTIVE;
  EXPECT_EQ(dwGetLinePropertyMask(&Line(kLineFxo)), 0u);
  // The same call with an empty mask frees the resource. The line's values are reset first and the
  // detach, 0xCF000001, goes last; the charge is back to 0.
  ASSERT_EQ(Attach(kLineFxo), STATUS_SUCCESS);
  const std::vector<Words> expected{{0xAF000000u | kLineFxo}, {0x88000000u | kLineFxo}, {0xA9000000u | kLineFxo},
                                    {0xCF000001u, kLineFxo}};
  EXPECT_EQ(TakeIoctl(), expected);
  EXPECT_EQ(Line(kLineFxo).dwIcos, 0u);
  EXPECT_EQ(Load(), 0);
}

TEST_F(VoiceEngineTest, PropertyMasksFollowKindHardwareAndParameters) {
  struct Case {
    const char* name;
    ULONG line;
    bool active;
    ULONG aon, echo, hardware;
    ULONG mask;
  };
  const Case cases[] = {
      {"idle FXO, caller ID mode 2", kLineFxo, false, 2, 0, 0, 0x21},
      {"idle FXO, FSK caller ID", kLineFxo, false, 3, 0, 0, 0x41},
      {"FXS with echo cancelling", kLineFxs, true, 0, 1, 0, 0x17},
      {"FXS whose hardware cancels echo and detects DTMF", kLineFxs, true, 0, 1, 0x06, 0x19},
      {"ISDNM", kLineIsdnm, true, 0, 1, 0, 0},
      {"E1 time slot", kLineE1, true, 0, 1, 0, 0x07},
  };
  for (const Case& c : cases) {
    TLine& line = Line(c.line);
    line.Status.dwState = c.active ? ULONG(LINE_STATUS_ACTIVE) : 0u;
    line.Params.dwAonMode = c.aon;
    line.Params.dwEchoCanceller = c.echo;
    line.dwHardwareMask = c.hardware;
    EXPECT_EQ(dwGetLinePropertyMask(&line), c.mask) << c.name;
  }
  struct H100Case {
    const char* name;
    ULONG level, dtmf, tone;
    ULONG mask;
  };
  const H100Case h100[] = {
      {"H.100, level mode and tone detector", 1, 0, 1, 0x19},
      {"H.100, tone detector alone", 0, 0, 5, 0x18},
      {"H.100, DTMF and tone detectors", 1, 1, 1, 0x15},
      {"H.100, no tone detector", 1, 0, 0, 0x01},
  };
  TLine& line = Line(kLineE1);
  line.bKind = LINE_KIND_H100;
  line.Params.dwEchoCanceller = 0;
  line.dwHardwareMask = 0;
  for (const H100Case& c : h100) {
    line.Params.dwLevelMode = c.level;
    line.Params.dwDtmfDetector = c.dtmf;
    line.adwH100IntParams[2] = c.tone;
    EXPECT_EQ(dwGetLinePropertyMask(&line), c.mask) << c.name;
  }
}

TEST_F(VoiceEngineTest, AnAttachTheBudgetRefusesAttachesNothing) {
  // Leaves too little room for the line's mask. The refusal must come before any command is sent,
  // or the board would hold a resource the driver does not count.
  Board().Tsp.swConstSystemWeight[0] = 9990;
  Status(kLineFxs).dwState |= LINE_STATUS_ACTIVE;
  EXPECT_EQ(Attach(kLineFxs), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(Line(kLineFxs).dwIcos, 0u);
  EXPECT_TRUE(TakeIoctl().empty());
}

TEST_F(VoiceEngineTest, IsdnmEmulationNeedsABlockSize) {
  // The block size is still zero here, and the command is refused until the line has one.
  EXPECT_EQ(dwSendIsdnmEmulationCommand(MainExt(), kLineSlot, kLineIsdnm, 1), STATUS_INVALID_PARAMETER);
  Line(kLineIsdnm).dwIsdnmEmuBlockSize = 8;
  ASSERT_EQ(dwSendIsdnmEmulationCommand(MainExt(), kLineSlot, kLineIsdnm, 1), STATUS_SUCCESS);
  EXPECT_EQ(Line(kLineIsdnm).dwPlayMode, 1u);
  const std::vector<Words> sent = TakeIoctl();
  ASSERT_EQ(sent.size(), 1u);
  // The first word holds 0x40 in its top byte and the line number from bit 16 up.
  EXPECT_EQ(sent[0][0], 0x40000000u | kLineIsdnm << 16 | 0x0A00u);
}

TEST_F(VoiceEngineTest, VoiceRequestsRefuseWhatTheLineCannotDo) {
  const struct {
    const char* name;
    uint32_t code;
    std::vector<ULONG> values;
    ULONG line;
    NTSTATUS status;
  } cases[] = {
      {"stream count 0", IOCTL_SET_VOICE_STREAM, {1, 0}, kLineFxo, STATUS_INVALID_PARAMETER},
      {"stream count 5", IOCTL_SET_VOICE_STREAM, {1, 5}, kLineFxo, STATUS_INVALID_PARAMETER},
      {"stream on an E1 monitor line", IOCTL_SET_VOICE_STREAM, {1, 2}, kLineE1Mon, STATUS_ILLEGAL_FUNCTION},
      {"stream cancel needs no count", IOCTL_SET_VOICE_STREAM, {2, 0}, kLineFxo, STATUS_SUCCESS},
      {"record on an E1 monitor line", IOCTL_SET_RECORD_MODE, {2}, kLineE1Mon, STATUS_ILLEGAL_FUNCTION},
      {"record on an idle line is kept", IOCTL_SET_RECORD_MODE, {2}, kLineFxs, STATUS_SUCCESS},
      {"play data on an ISDNM line", IOCTL_PUT_VOICE_DATA_EX, {2, 0}, kLineIsdnm, STATUS_ILLEGAL_FUNCTION},
  };
  // The cases run in order on one board, and what they leave behind is checked afterwards: the
  // idle FXS line keeps the requested mode 2 without getting a voice resource.
  for (const auto& c : cases) EXPECT_EQ(Send(c.code, LineInput(c.line, c.values)), c.status) << c.name;
  EXPECT_EQ(Line(kLineFxs).dwRecMode, 2u);
  EXPECT_EQ(Line(kLineFxs).dwVoiceResource, QUILLMX_NO_LINE) << "nothing starts on an idle line";

  // {2, 5}: five bytes announced, none there.
  EXPECT_EQ(Send(IOCTL_PUT_VOICE_DATA_EX, LineInput(kLineFxs, {2, 5})), STATUS_INVALID_PARAMETER);
  // A mode that is only asked for, with nothing running yet, is enough to keep the oscilloscope,
  // mode 128, from starting.
  Line(kLineFxom).dwRecMode = 2;
  EXPECT_EQ(Send(IOCTL_SET_RECORD_MODE, LineInput(kLineFxom, {128})), STATUS_DEVICE_BUSY)
      << "the oscilloscope while a record mode is asked for";
}

TEST_F(VoiceEngineTest, TheOscilloscopeIsTurnedOnAndOffAtTheLinesInterface) {
  // Discards whatever was queued earlier, so that the comparisons below can be exact.
  TakeIoctl();
  ASSERT_EQ(Send(IOCTL_SET_RECORD_MODE, LineInput(kLineFxom, {128})), STATUS_SUCCESS);
  // On and off differ in bit 0x100 alone: 0x101 starts the oscilloscope and 0x001 stops it.
  EXPECT_EQ(TakeIoctl(), (std::vector<Words>{{0x101}}));
  EXPECT_EQ(Line(kLineFxom).dwCurRecMode, 128u);
  EXPECT_EQ(Line(kLineFxom).dwRecMode, 128u);
  // Mode 0 ends the recording, and the running mode has to return to 0 with it.
  ASSERT_EQ(Send(IOCTL_SET_RECORD_MODE, LineInput(kLineFxom, {0})), STATUS_SUCCESS);
  EXPECT_EQ(TakeIoctl(), (std::vector<Words>{{0x001}}));
  EXPECT_EQ(Line(kLineFxom).dwCurRecMode, 0u);
}

}  // namespace
}  // namespace qmx
