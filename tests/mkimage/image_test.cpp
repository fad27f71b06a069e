/*
 * Checks the board image writer by reading its output back as raw bytes. Most tests turn a default
 * spec into an image through Build, fetch little-endian fields at fixed offsets with U16 and U32,
 * and compare them with the spec or with checksums computed again over the same ranges. One test
 * feeds specs that must be refused and looks at the error text. The last runs the command-line
 * tool and expects its file to equal, byte for byte, what the library builds from the same
 * settings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "qmkimage/image.h"

namespace {

using namespace qmkimage;

// Low byte first: 0x34 0x12 reads as 0x1234. Nothing checks the range, so at + 1 must lie inside
// v.
uint16_t U16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }
// The high half is widened before the shift; as a promoted int, a value of 0x8000 or more would
// not fit after moving up 16 bits.
uint32_t U32(const std::vector<uint8_t>& v, size_t at) { return U16(v, at) | uint32_t(U16(v, at + 2)) << 16; }

std::vector<uint8_t> Build(const ImageSpec& spec) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(WriteImage(spec, &image, &error)) << error;
  return image;
}

TEST(Crc, CheckValues) {
  const std::string s = "123456789";
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  // These are the published check values of the two CRC variants for the string "123456789".
  EXPECT_EQ(Crc16X25(data), 0x906E);
  EXPECT_EQ(Crc32(data), 0xCBF43926u);
}

TEST(Image, HeaderCarriesLabelSignallingVersionWeightsAndChecksums) {
  const auto image = Build(DefaultImage(BoardKind::MX, E1Signalling::SS7));
  const std::string head(image.begin(), image.begin() + 1024);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(head.rfind("QUILLMX, SS7", 0), 0u);
  const size_t build = head.find("BUILD ");
  ASSERT_NE(build, std::string::npos);
  EXPECT_EQ(head.substr(build, 14), "BUILD 3.2.0.1\n");

  EXPECT_EQ(U16(image, 7170), 1);  // the first record is for DSP kind 1
  size_t at = kWeightTableOffset;
  int records = 0;
  // Each record starts with its own length in bytes, and a zero length ends the table. The bound
  // inside the loop stops a wrong length from leading the walk out of the header.
  while (U16(image, at) != 0) {
    at += U16(image, at);
    ++records;
    ASSERT_LT(at, kHeaderCrcOffset);
  }
  EXPECT_EQ(records, 4);

  // The header checksum covers the bytes up to its own field, and the body checksum everything
  // after the header.
  EXPECT_EQ(U16(image, kHeaderCrcOffset), Crc16X25(std::span(image.data(), kHeaderCrcOffset)));
  EXPECT_EQ(U32(image, kBodyCrcOffset), Crc32(std::span(image.data() + kHeaderSize, image.size() - kHeaderSize)));
}

TEST(Image, OutFileIsC6000CoffWithSectionsInsideIt) {
  const ImageSpec spec = DefaultImage(BoardKind::MX, E1Signalling::EDSS1);
  const auto image = Build(spec);
  const uint32_t n = U32(image, kOutSizeOffset);
  ASSERT_LE(kOutFileOffset + n, image.size());
  const std::vector<uint8_t> out(image.begin() + kOutFileOffset, image.begin() + kOutFileOffset + n);
  EXPECT_EQ(U16(out, 0), kCoffVersion2);
  EXPECT_EQ(U16(out, 2), spec.out.sections.size());
  EXPECT_EQ(U16(out, 16), 28);
  EXPECT_EQ(U16(out, 18) & kCoffFlagBigEndian, 0);
  EXPECT_EQ(U16(out, 20), kCoffTargetC6000);
  for (size_t i = 0; i < spec.out.sections.size(); ++i) {
    // Section headers follow the 22-byte file header and the 28 optional bytes checked above, 48
    // bytes apiece, so the third is at 146.
    const size_t h = 50 + 48 * i;
    const CoffSection& s = spec.out.sections[i];
    // A name of eight characters fills its field with no terminator, so the string may run on into
    // the next field and is cut to eight.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[h])).substr(0, 8), s.name);
    EXPECT_EQ(U32(out, h + 12), s.loadAddress);
    EXPECT_EQ(U32(out, h + 40), s.flags);
    const uint32_t size = U32(out, h + 16), raw = U32(out, h + 20);
    if (s.data.empty()) {
      EXPECT_EQ(raw, 0u);
      EXPECT_EQ(size, s.size);
    } else {
      ASSERT_LE(raw + size, n);
      EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), out.begin() + raw)) << s.name;
    }
  }
  // The file store begins at the next multiple of four after the COFF file: n = 1001 gives 1004,
  // while 1000 stays.
  const size_t store = kOutFileOffset + ((n + 3) & ~3u);
  EXPECT_EQ(image.size() - store, spec.fileStore.size());
  EXPECT_TRUE(std::equal(spec.fileStore.begin(), spec.fileStore.end(), image.begin() + store));
}

TEST(Image, RefusesWhatTheHeaderCannotHold) {
  std::vector<uint8_t> image;
  std::string error;
  ImageSpec spec = DefaultImage(BoardKind::MX, E1Signalling::EDSS1);
  spec.label = "QUILL MX,";
  EXPECT_FALSE(WriteImage(spec, &image, &error));
  EXPECT_EQ(error, "the board label must be one word shorter than 65 characters");

  spec = DefaultImage(BoardKind::MX, E1Signalling::EDSS1);
  spec.weights.assign(1, WeightRecord{1, std::vector<std::array<uint16_t, 2>>(300, {1, 1})});
  EXPECT_FALSE(WriteImage(spec, &image, &error));
  EXPECT_EQ(error, "the weight table does not fit the header");
  // No call in this test succeeds, so an empty vector shows that a refusal leaves no partial image
  // behind.
  EXPECT_TRUE(image.empty());
}

TEST(Tool, WritesTheLibrarysImage) {
  const std::string path = testing::TempDir() + "mkimage_tool_test.bin";
  const std::string cmd = std::string(QUILL_MKIMAGE_TOOL) + " -b mx64 -s SS7 -v 4.5.6.7 -o " + path;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ImageSpec spec = DefaultImage(BoardKind::MX64, E1Signalling::SS7);
  spec.version = {4, 5, 6, 7};
  EXPECT_EQ(written, Build(spec));
  std::remove(path.c_str());
  EXPECT_NE(std::system((std::string(QUILL_MKIMAGE_TOOL) + " -b zx -o x 2>/dev/null").c_str()), 0);
}

}  // namespace
