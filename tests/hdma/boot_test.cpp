#include <cstring>

#include "hdma_rig.h"

namespace {

using qboard::FirmwareState;

// Packs up to four codes the way HDMA_GetLastError returns them, the newest in the top byte and
// unused bytes zero. Codes({117, 101}) gives 117 << 24 | 101 << 16 = 0x75650000. A fifth code
// would shift by a wrapped count, so four is the limit.
uint32_t Codes(std::initializer_list<uint32_t> newestFirst) {
  uint32_t h = 0, shift = 24;
  for (uint32_t c : newestFirst) {
    h |= c << shift;
    shift -= 8;
  }
  return h;
}

class BootByFrames : public testing::TestWithParam<bool> {};

// The image made by mkimage is checked, loaded and started on both MX variants.
TEST_P(BootByFrames, LoadsStartsAndConfiguresTheMailbox) {
  HdmaRig rig(GetParam());
  ASSERT_EQ(rig.Open(), 0u);
  const auto spec = HdmaRig::Spec();
  const auto image = HdmaRig::Image(spec);
  ASSERT_EQ(rig.Load(image, 1), 0u) << HdmaLog().back();

  const auto status = rig.board->Status();
  EXPECT_EQ(status.firmware.state, FirmwareState::Running);
  EXPECT_EQ(status.firmware.handle, HdmaRig::kChannel);
  EXPECT_TRUE(status.firmware.sdramTestRequested);
  EXPECT_EQ(status.busDescriptor0, 0x40408042u);  // fast timing after the boot
  EXPECT_EQ(status.controlWord, 0xFFE7);
  uint32_t size = 0;
  EXPECT_EQ(HDMA_GetBufferSize(HdmaRig::kChannel, &size), 0u);
  EXPECT_EQ(size, 0x8000u);
  EXPECT_TRUE(HDMA_IsChannelActive(HdmaRig::kChannel));

  // A section with data is read back for that many bytes, one without for its declared size. The
  // no-load flag is tested first, so such a section has to read as zeros even if it carries data.
  for (const auto& s : spec.out.sections) {
    const auto dsp = rig.board->ReadDsp(s.loadAddress, s.data.empty() ? s.size : s.data.size());
    if (s.flags & qmkimage::kSectionNoLoad) {
      EXPECT_EQ(dsp, std::vector<uint8_t>(dsp.size(), 0)) << s.name;
    } else if (s.data.empty()) {
      EXPECT_EQ(dsp, std::vector<uint8_t>(s.size, 0)) << s.name;
    } else {
      EXPECT_EQ(dsp, s.data) << s.name;
    }
  }
  EXPECT_EQ(rig.board->ReadDsp(0x80800000, spec.fileStore.size()), spec.fileStore);
  const auto fast = rig.board->ReadDsp(0xB0020000, 4);
  EXPECT_EQ(fast, (std::vector<uint8_t>{0x0C, 0x00, 0x0C, 0x00}));
  // The part of L2 no section covers still holds the test pattern.
  const auto pattern = rig.board->ReadDsp(0x10000, 4);
  // The word 0xAAAA5555 in little-endian byte order.
  EXPECT_EQ(pattern, (std::vector<uint8_t>{0x55, 0x55, 0xAA, 0xAA}));
  EXPECT_TRUE(Logged("DEBUG>'HDMA_LoadOutFile'.[Ch=2].TMS continue start"));
}

INSTANTIATE_TEST_SUITE_P(Frames, BootByFrames, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Ports"; });

// Blocks whose size is not a multiple of 4 leave the rest of their last word as it was.
TEST(Boot, SectionsOfOddSizesKeepTheirNeighbours) {
  HdmaRig rig;
  ASSERT_EQ(rig.Open(), 0u);
  // SDRAM is filled with 0xFF first, so that a write past a block's end shows up there; L2 has its
  // test pattern for that.
  const std::vector<uint8_t> ones(8, 0xFF);
  rig.board->WriteDsp(0x80000000, ones);
  rig.board->WriteDsp(0x80800000, ones);
  auto spec = HdmaRig::Spec();
  // .a ends one byte into the word at 0x1004 and .b three bytes into the word at 0x1008, so the
  // bytes at 0x1005 to 0x1007 and at 0x100B have to survive.
  spec.out.sections = {{".a", 0x1000, qmkimage::kSectionData, std::vector<uint8_t>(5, 0x11), 0},
                       {".b", 0x1008, qmkimage::kSectionData, std::vector<uint8_t>(3, 0x22), 0},
                       {".c", 0x80000000, qmkimage::kSectionData, std::vector<uint8_t>(2, 0x33), 0}};
  spec.fileStore.assign(7, 0x44);
  ASSERT_EQ(rig.Load(HdmaRig::Image(spec)), 0u) << HdmaLog().back();
  // L2 around the sections keeps the test pattern 0xAAAA5555.
  EXPECT_EQ(rig.board->ReadDsp(0x1000, 12),
            (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11, 0x55, 0xAA, 0xAA, 0x22, 0x22, 0x22, 0xAA}));
  EXPECT_EQ(rig.board->ReadDsp(0x80000000, 4), (std::vector<uint8_t>{0x33, 0x33, 0xFF, 0xFF}));
  EXPECT_EQ(rig.board->ReadDsp(0x80800000, 8), (std::vector<uint8_t>{0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0xFF}));
}

// Closing the channel leaves the DSP running, so a reopened channel can become active without a
// second boot. The load call logs that there is no image and still returns 0.
TEST(Boot, ANullImageOnlyReadsTheMailboxOfARunningDsp) {
  HdmaRig rig;
  ASSERT_EQ(rig.Boot(), 0u);
  ASSERT_EQ(HDMA_CloseChannel(HdmaRig::kChannel), 0u);
  EXPECT_FALSE(HDMA_IsChannelActive(HdmaRig::kChannel));
  ASSERT_EQ(rig.Open(), 0u);
  EXPECT_EQ(HDMA_LoadChannel(HdmaRig::kChannel, nullptr, 0, 0), 0u);
  EXPECT_TRUE(Logged("ERROR>'HDMA_LoadChannel'.[Ch=2].No image"));
  EXPECT_TRUE(HDMA_IsChannelActive(HdmaRig::kChannel));
}

// Image faults, each refused with its code before the DSP is touched.
struct ImageFault {
  const char* name;
  // Edits a good image in place. A change meant to get past the checksums ends with SealImage;
  // without it the load stops at 97.
  void (*spoil)(std::vector<uint8_t>&);
  uint32_t result;
  uint32_t history;
};

// Uses memcpy because the fields need not be aligned: kFirstSection + 20 is 8266, not a multiple
// of 4.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); }
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { std::memcpy(v.data() + at, &x, 2); }
// The OUT file follows its 4-byte length field at 8192.
constexpr size_t kOut = 8196;
// The section headers come after 50 bytes of other headers and are 48 bytes apart, which the table
// uses to reach the second one.
constexpr size_t kFirstSection = kOut + 50;

// Sizes and checksums are refused with 96, 97 or 98; after them, faults in the OUT file's contents
// give 117 with 101 beneath it. Two lengths aim at the rounding up to a multiple of 4: 0xFFFFFFFE
// becomes 0 in 32 bits, and 5 becomes 8 where 5 bytes are present. The section count 0x4000 asks
// for 16384 * 48 = 786432 bytes of headers.
const ImageFault kImageFaults[] = {
    {"TooShort", [](std::vector<uint8_t>& v) { v.resize(8196); qmkimage::SealImage(v); }, 96, Codes({96})},
    {"HeaderCrc", [](std::vector<uint8_t>& v) { v[100] ^= 1; }, 97, Codes({97})},
    {"BodyCrc", [](std::vector<uint8_t>& v) { v[9000] ^= 1; }, 97, Codes({97})},
    {"OutSizePastEnd", [](std::vector<uint8_t>& v) { Put32(v, 8192, uint32_t(v.size())); qmkimage::SealImage(v); }, 98,
     Codes({98})},
    {"OutSizeWraps", [](std::vector<uint8_t>& v) { Put32(v, 8192, 0xFFFFFFFE); qmkimage::SealImage(v); }, 98,
     Codes({98})},
    {"OutSizeRoundsPastEnd",
     [](std::vector<uint8_t>& v) { v.resize(kOut + 5); Put32(v, 8192, 5); qmkimage::SealImage(v); }, 98, Codes({98})},
    {"OutWithoutHeader",
     [](std::vector<uint8_t>& v) { v.resize(kOut + 8); Put32(v, 8192, 8); qmkimage::SealImage(v); }, 117,
     Codes({117, 101})},
    {"WrongTarget", [](std::vector<uint8_t>& v) { Put16(v, kOut + 20, 0x0097); qmkimage::SealImage(v); }, 117,
     Codes({117, 101})},
    {"BigEndian", [](std::vector<uint8_t>& v) { Put16(v, kOut + 18, 0x0302); qmkimage::SealImage(v); }, 117,
     Codes({117, 101})},
    {"SectionDataPastOutFile",
     [](std::vector<uint8_t>& v) { Put32(v, kFirstSection + 48 + 16, 0x7FFFFFF0); qmkimage::SealImage(v); }, 117,
     Codes({117, 101})},
    {"SectionOffsetWraps",
     [](std::vector<uint8_t>& v) { Put32(v, kFirstSection + 20, 0xFFFFFFF0); qmkimage::SealImage(v); }, 117,
     Codes({117, 101})},
    {"SectionHeadersPastOutFile",
     [](std::vector<uint8_t>& v) { Put16(v, kOut + 2, 0x4000); qmkimage::SealImage(v); }, 117, Codes({117, 101})},
};

class ImageFaultTest : public testing::TestWithParam<ImageFault> {};

TEST_P(ImageFaultTest, IsRefusedWithItsCode) {
  HdmaRig rig;
  ASSERT_EQ(rig.Open(), 0u);
  auto image = HdmaRig::Image(HdmaRig::Spec());
  GetParam().spoil(image);
  // Exactly the image's bytes, so that a read past its end is caught by ASan.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size()]);
  std::memcpy(exact.get(), image.data(), image.size());
  EXPECT_EQ(HDMA_LoadChannel(HdmaRig::kChannel, exact.get(), uint32_t(image.size()), 0), GetParam().result);
  EXPECT_EQ(HDMA_GetLastError(HdmaRig::kChannel), GetParam().history);
  EXPECT_EQ(rig.board->Status().firmware.state, FirmwareState::Halted);
  EXPECT_FALSE(HDMA_IsChannelActive(HdmaRig::kChannel));
}

INSTANTIATE_TEST_SUITE_P(Images, ImageFaultTest, testing::ValuesIn(kImageFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Sections a pass would write or zero-fill beyond its memory: refused before the DSP is
// touched, so that no section runs past L2 or the external memory, and no zero-fill of
// gigabytes holds the caller.
struct OutsideCase {
  const char* name;
  qmkimage::CoffSection section;
};

TEST(Boot, SectionsOutsideTheDspMemoryAreRefused) {
  const OutsideCase cases[] = {
      {"L2 section past the end of L2", {".a", 0x3FFF0, qmkimage::kSectionData, std::vector<uint8_t>(32, 1), 0}},
      {"zero-fill past the external memory", {".b", 0x8FFFFF00, qmkimage::kSectionBss, {}, 0x200}},
      {"zero-fill of 2 GB", {".c", 0x80000000, qmkimage::kSectionBss, {}, 0x7FFFFFF0}},
      {"section above the external memory", {".d", 0x90000000, qmkimage::kSectionData, std::vector<uint8_t>(4, 2), 0}},
  };
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.name);
    HdmaRig rig;
    ASSERT_EQ(rig.Open(), 0u);
    auto spec = HdmaRig::Spec();
    spec.out.sections.push_back(c.section);
    const auto image = HdmaRig::Image(spec);
    EXPECT_EQ(HDMA_LoadChannel(HdmaRig::kChannel, image.data(), uint32_t(image.size()), 0), 117u);
    EXPECT_EQ(HDMA_GetLastError(HdmaRig::kChannel), Codes({117, 101}));
    EXPECT_EQ(rig.board->Status().firmware.state, FirmwareState::Halted);
  }
  HdmaRig rig;
  ASSERT_EQ(rig.Open(), 0u);
  auto spec = HdmaRig::Spec();
  spec.out.sections.push_back({".e", 0x8FFFF000, qmkimage::kSectionBss, {}, 0x1000});
  ASSERT_EQ(rig.Load(HdmaRig::Image(spec)), 0u) << "a zero-fill that ends where the external memory ends";
}

TEST(Boot, SmallestImagePassesTheSizeChecks) {
  HdmaRig rig;
  ASSERT_EQ(rig.Open(), 0u);
  // One byte more than the 8196 refused as TooShort; the zero bytes give an OUT length of 0.
  std::vector<uint8_t> image(8197, 0);
  qmkimage::SealImage(image);
  EXPECT_EQ(rig.Load(image), 117u);  // n = 0: no OUT-file header, but the sizes were accepted
  EXPECT_EQ(HDMA_GetLastError(HdmaRig::kChannel), Codes({117, 101}));
}

// Faults of the board and its firmware during the boot, with the virtual clock.
struct BootFault {
  const char* name;
  // Changes either the board's faults or the firmware's own layout, which is why it gets both.
  void (*inject)(qboard::BoardFaults&, qboard::Firmware&);
  uint32_t result;
  uint32_t history;
  const char* logged;
};

// The delays outlast the waits of the boot: a start after 10.1 s and a continue after 2.1 s both
// come too late. A mailbox of 32768 + 128 bytes is above the size limit, and the address 0x38040
// is refused although it is a multiple of 64.
const BootFault kBootFaults[] = {
    {"SdramTest",
     [](qboard::BoardFaults& f, qboard::Firmware&) { f.firmware.refuseBoot = qboard::BootRefusal::SdramTest; }, 117,
     Codes({117, 119, 104}), "Detect MagicNumber: Error during SDRAM test"},
    {"UnknownBoard",
     [](qboard::BoardFaults& f, qboard::Firmware&) { f.firmware.refuseBoot = qboard::BootRefusal::UnknownBoard; }, 117,
     Codes({117, 120, 104}), "Detect MagicNumber: Unknown BoardType"},
    {"NeverStarts",
     [](qboard::BoardFaults& f, qboard::Firmware&) { f.firmware.refuseBoot = qboard::BootRefusal::Silent; }, 117,
     Codes({117, 104}), "Unknown MagicNumber 0x"},
    {"StartsTooLate", [](qboard::BoardFaults& f, qboard::Firmware&) { f.firmware.startDelayNs = 10'100'000'000; },
     117, Codes({117, 104}), "TMS don't start, load aborted"},
    {"NeverContinues",
     [](qboard::BoardFaults& f, qboard::Firmware&) { f.firmware.continueDelayNs = 2'100'000'000; }, 117,
     Codes({117, 110, 104}), "TMS don't continue start, load aborted"},
    {"LittleEndianStuck", [](qboard::BoardFaults& f, qboard::Firmware&) { f.littleEndianStuck = true; }, 117,
     Codes({117, 102, 81}), "Can't set Little Endian mode"},
    {"MailboxTooLarge", [](qboard::BoardFaults&, qboard::Firmware& fw) { fw.Layout().mailboxSize = 32768 + 128; },
     117, Codes({117, 115}), "Invalid SHDMACPUBufConfig"},
    {"MailboxNotAligned",
     [](qboard::BoardFaults&, qboard::Firmware& fw) { fw.Layout().mailboxAddress = 0x38040; }, 117,
     Codes({117, 115}), "Invalid SHDMACPUBufConfig"},
    {"FileStoreStraddlesL2",
     [](qboard::BoardFaults&, qboard::Firmware& fw) { fw.Layout().fileStoreAddress = 0x3F000; }, 117,
     Codes({117, 108}), "Invalid SCPUFSInfo"},
    {"FileStoreTooSmall", [](qboard::BoardFaults&, qboard::Firmware& fw) { fw.Layout().fileStoreSize = 16; }, 117,
     Codes({117}), "Can't copy files, FileStore size 16 bytes, FilesSize 1024 bytes"},
};

class BootFaultTest : public testing::TestWithParam<BootFault> {};

TEST_P(BootFaultTest, EndsTheBootWithItsCodes) {
  HdmaRig rig;
  ASSERT_EQ(rig.Open(), 0u);
  qboard::Firmware* firmware = nullptr;
  // The pointer is kept past the callback because Inject hands out the board faults alone, and
  // some entries change the firmware.
  rig.board->WithFirmware([&](qboard::Firmware& fw) { firmware = &fw; });
  rig.board->Inject([&](qboard::BoardFaults& f) { GetParam().inject(f, *firmware); });
  const int64_t start = qk::ClockNowNs();
  EXPECT_EQ(rig.Load(HdmaRig::Image(HdmaRig::Spec()), 1), GetParam().result);
  EXPECT_EQ(HDMA_GetLastError(HdmaRig::kChannel), GetParam().history);
  EXPECT_TRUE(Logged(GetParam().logged)) << GetParam().logged;
  EXPECT_FALSE(HDMA_IsChannelActive(HdmaRig::kChannel));
  EXPECT_LT(qk::ClockNowNs() - start, 13'000'000'000);  // at most the two waits' polls
}

INSTANTIATE_TEST_SUITE_P(Faults, BootFaultTest, testing::ValuesIn(kBootFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// An unknown chip ID makes the reset fail with 2; with 0x0FFFFFE1 in its place the same board is
// reset and halted.
TEST(Boot, ResetOfAnOpenBoardUsesTheChipCheck) {
  HdmaRig rig;
  ASSERT_EQ(rig.Boot(), 0u);
  rig.board->Inject([](qboard::BoardFaults& f) { f.plxChipId = 0x12345678; });
  EXPECT_EQ(HDMAHard_ResetCPU(HdmaRig::kChannel, 0), 2u);
  EXPECT_TRUE(Logged("EROR> Unknown PLX chip ID 0x12345678"));
  rig.board->Inject([](qboard::BoardFaults& f) { f.plxChipId = 0x0FFFFFE1; });
  EXPECT_EQ(HDMAHard_ResetCPU(HdmaRig::kChannel, 0x80000000), 0u);
  EXPECT_EQ(rig.board->Status().firmware.state, FirmwareState::Halted);
  // Differs from the running board's 0xFFE7 in bit 4 alone.
  EXPECT_EQ(rig.board->Status().controlWord, 0xFFF7);
}

}  // namespace
