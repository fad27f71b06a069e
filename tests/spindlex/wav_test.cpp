// WAVE files: every record format written and read back, and malformed headers refused.
#include <TWavFile.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "temp_dir.h"

namespace {

// One row of header values, set on the writer and then expected unchanged from the reader.
struct Format {
  DWORD codec;
  WORD tag;
  DWORD rate;
  DWORD bytesPerSec;
  WORD align;
  WORD bits;
  WORD samplesPerBlock;  // GSM extra data
};

// The formats the recorder writes for its modes, and the oscillogram lanes.
const Format kFormats[] = {
    {1, WAVE_FORMAT_GSM610, 8000, 1625, 65, 0, 320},   {2, WAVE_FORMAT_MULAW, 8000, 8000, 1, 8, 0},
    {3, WAVE_FORMAT_ALAW, 8000, 8000, 1, 8, 0},        {4, WAVE_FORMAT_PCM, 8000, 16000, 2, 16, 0},
    {5, WAVE_FORMAT_GSM610, 8000, 1625, 65, 0, 320},   {6, WAVE_FORMAT_UNKNOWN, 8000, 0, 0, 0, 0},
    {7, WAVE_FORMAT_UNKNOWN, 8000, 0, 0, 0, 0},        {8, WAVE_FORMAT_UNKNOWN, 8000, 0, 0, 0, 0},
    {128, WAVE_FORMAT_PCM, 500, 1000, 2, 16, 0},
};

using WavTest = TempDir;

// Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, the values repeat only after 256 bytes, so a
// lost or shifted byte shows up in the comparison.
std::vector<BYTE> Pattern(size_t n) {
  std::vector<BYTE> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
  return data;
}

TEST_F(WavTest, EveryFormatIsWrittenAndReadBack) {
  for (const Format& f : kFormats) {
    std::string path = Path("rec" + std::to_string(f.codec) + ".wav");
    // Adding the codec number varies the parity: codec 1 gives 1002 bytes and codec 2 gives 1003,
    // so the table covers data with and without padding.
    std::vector<BYTE> data = Pattern(1001 + f.codec);  // odd sizes get the pad byte
    {
      TWavFile out;
      ASSERT_EQ(out.dwCreate(path.c_str(), f.tag), 0u);
      // The header fields are set between dwCreate and the first dwWrite. There is no explicit
      // close: the file must be complete once the writer leaves its scope, since the reader opens
      // it right after.
      out.dwSampleRate = f.rate;
      out.wChannels = 1;
      out.dwAvgBytesPerSec = f.bytesPerSec;
      out.wBlockAlign = f.align;
      out.wBitsPerSample = f.bits;
      out.dwCodec = f.codec;
      if (f.samplesPerBlock) out.SetSamplesPerBlock(f.samplesPerBlock);
      DWORD done = 0;
      ASSERT_EQ(out.dwWrite(data.data(), 500, &done), 0u);
      // The second write continues where the first 500 bytes ended, and both must land in one data
      // chunk.
      ASSERT_EQ(out.dwWrite(data.data() + 500, static_cast<DWORD>(data.size() - 500), &done), 0u);
    }
    TWavFile in;
    ASSERT_EQ(in.dwOpen(path.c_str()), 0u) << f.codec << " " << in.szError;
    EXPECT_EQ(in.dwCodec, f.codec);
    EXPECT_EQ(in.wFormatTag, f.tag);
    EXPECT_EQ(in.dwSampleRate, f.rate);
    EXPECT_EQ(in.dwAvgBytesPerSec, f.bytesPerSec);
    EXPECT_EQ(in.wBlockAlign, f.align);
    EXPECT_EQ(in.wBitsPerSample, f.bits);
    EXPECT_EQ(in.wGetSamplesPerBlock(), f.samplesPerBlock);
    EXPECT_EQ(in.dwGetDataSize(), data.size());
    // The extra 100 bytes let the read ask for more than the chunk holds.
    std::vector<BYTE> back(data.size() + 100);
    DWORD done = 0;
    ASSERT_EQ(in.dwRead(back.data(), static_cast<DWORD>(back.size()), &done), 0u);
    EXPECT_EQ(done, data.size());  // never past the data chunk
    back.resize(done);
    EXPECT_EQ(back, data);
    EXPECT_EQ(in.dwGetDataPointer(), data.size());
    // Rewinding goes to the first data byte, not to the start of the file, so the next read gives
    // the pattern again and no header bytes.
    ASSERT_EQ(in.dwRewind(), 0u);
    EXPECT_EQ(in.dwGetDataPointer(), 0u);
    EXPECT_EQ(in.dwRead(back.data(), 10, &done), 0u);
    EXPECT_EQ(std::memcmp(back.data(), data.data(), 10), 0);
  }
}

TEST_F(WavTest, AFileClosedWithoutDataIsStillComplete) {
  std::string path = Path("empty.wav");
  {
    TWavFile out;
    ASSERT_EQ(out.dwCreate(path.c_str(), WAVE_FORMAT_ALAW), 0u);
    // Just these two fields are set and nothing is written, so leaving the scope alone has to
    // produce a header that the reader accepts.
    out.wBitsPerSample = 8;
    out.wBlockAlign = 1;
  }
  TWavFile in;
  ASSERT_EQ(in.dwOpen(path.c_str()), 0u) << in.szError;
  EXPECT_EQ(in.dwGetDataSize(), 0u);
  // The A-law tag goes with codec 3 in the table above, yet 0 comes back because this writer never
  // set a codec. A stored codec therefore wins over the one the tag would suggest.
  EXPECT_EQ(in.dwCodec, 0u);  // the codec chunk says what the writer set
}

// Builds a file from little-endian pieces.
struct Bytes {
  std::vector<BYTE> b;
  // Takes exactly four characters without a terminator, so shorter names need their blanks, as in
  // "fmt ".
  Bytes& Id(const char* id) {
    b.insert(b.end(), id, id + 4);
    return *this;
  }
  // Lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
  Bytes& D(DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
  Bytes& W(WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  Bytes& Raw(size_t n, BYTE v = 0x55) {
    b.insert(b.end(), n, v);
    return *this;
  }
  // Writes the plain 16-byte format chunk, without a size word for extra data. The byte rate is
  // derived as rate * align, for example 8000 * 2 = 16000.
  Bytes& Fmt(WORD tag, WORD channels, DWORD rate, WORD align, WORD bits) {
    return Id("fmt ").D(16).W(tag).W(channels).D(rate).D(rate * align).W(align).W(bits);
  }
};

// The RIFF size stays 0. The reader does not refuse a file for that, as the test with foreign
// chunks opens one built this way.
Bytes Riff() { return Bytes().Id("RIFF").D(0).Id("WAVE"); }

void Write(const std::string& path, const std::vector<BYTE>& bytes) {
  // The temporary stream truncates an existing file and closes at the end of the statement, so the
  // bytes are in place before the caller opens the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(WavTest, MalformedHeadersAreRefusedWithAReason) {
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  // Each row breaks one rule and names the exact reason expected. The huge chunk starts its body
  // at 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, so a wrapped sum would look as if it fitted.
  // Two channels of 16 bits need a block align of 4, not 2. In the first row on extra data the
  // chunk has 20 - 18 = 2 bytes left for a claimed 40; in the second all 40 are there, but that is
  // more than the reader takes.
  const Case cases[] = {
      {"empty", Bytes(), "shorter than a RIFF header"},
      {"not riff", Bytes().Id("RIFX").D(0).Id("WAVE"), "not a RIFF WAVE file"},
      {"not wave", Bytes().Id("RIFF").D(0).Id("AVI "), "not a RIFF WAVE file"},
      {"no chunks", Riff(), "no format chunk"},
      {"no data", Riff().Fmt(1, 1, 8000, 2, 16), "no data chunk"},
      {"data first", Riff().Id("data").D(2).W(0).Fmt(1, 1, 8000, 2, 16), "data chunk before the format chunk"},
      {"fmt short", Riff().Id("fmt ").D(8).D(0).D(0).Id("data").D(0), "format chunk too short"},
      {"chunk too long", Riff().Id("LIST").D(1000).Raw(10), "chunk runs past the end of the file"},
      {"data too long", Riff().Fmt(1, 1, 8000, 2, 16).Id("data").D(100).Raw(50), "chunk runs past the end of the file"},
      {"huge chunk", Riff().Id("junk").D(0xFFFFFFF0u).Raw(4), "chunk runs past the end of the file"},
      {"no channels", Riff().Fmt(1, 0, 8000, 2, 16).Id("data").D(0), "no channels"},
      {"rate 0", Riff().Fmt(1, 1, 0, 2, 16).Id("data").D(0), "sample rate 0"},
      {"pcm bits", Riff().Fmt(1, 1, 8000, 2, 12).Id("data").D(0), "PCM sample size not 8, 16, 24 or 32 bits"},
      {"pcm align", Riff().Fmt(1, 2, 8000, 2, 16).Id("data").D(0), "PCM block align does not match"},
      {"extra past chunk",
       Riff().Id("fmt ").D(20).W(49).W(1).D(8000).D(1625).W(65).W(0).W(40).W(320).Id("data").D(0),
       "extra format data runs past its chunk"},
      {"extra too long", Riff().Id("fmt ").D(18 + 40).W(49).W(1).D(8000).D(1625).W(65).W(0).W(40).Raw(40).Id("data").D(0),
       "extra format data too long"},
      {"two formats", Riff().Fmt(1, 1, 8000, 2, 16).Fmt(1, 1, 8000, 2, 16).Id("data").D(0), "two format chunks"},
      {"codec chunk size", Riff().Fmt(1, 1, 8000, 2, 16).Id("qcdc").D(2).W(4).Id("data").D(0),
       "codec chunk of a wrong size"},
  };
  for (const Case& c : cases) {
    std::string path = Path("bad.wav");
    Write(path, c.file.b);
    TWavFile in;
    EXPECT_EQ(in.dwOpen(path.c_str()), DWORD(ERROR_BAD_FORMAT)) << c.name;
    EXPECT_STREQ(in.szError, c.reason) << c.name;
    // Starts at 1 so that the 0 expected below must have been stored by the refused read.
    DWORD done = 1;
    BYTE buffer[4];
    EXPECT_NE(in.dwRead(buffer, 4, &done), 0u) << c.name;
    EXPECT_EQ(done, 0u);
  }
  TWavFile missing;
  // A missing file gives the system's own error, not the one for a bad format.
  EXPECT_EQ(missing.dwOpen(Path("none.wav").c_str()), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(WavTest, ForeignFilesAreReadWithinTheirDataChunk) {
  // Unknown chunks are skipped with their pad byte; the codec comes from the format.
  Bytes file = Riff().Id("LIST").D(3).Raw(3).Raw(1, 0).Fmt(WAVE_FORMAT_MULAW, 1, 8000, 1, 8);
  // The bytes 0x99 after the data chunk would show up as a count above 6 if a read ran past it.
  file.Id("data").D(6).Raw(6, 0x11).Id("junk").D(4).Raw(4, 0x99);
  std::string path = Path("foreign.wav");
  Write(path, file.b);
  TWavFile in;
  ASSERT_EQ(in.dwOpen(path.c_str()), 0u) << in.szError;
  // Without a codec chunk the mu-law tag decides, giving 2.
  EXPECT_EQ(in.dwCodec, 2u);
  BYTE buffer[32];
  DWORD done = 0;
  ASSERT_EQ(in.dwRead(buffer, sizeof buffer, &done), 0u);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(buffer[5], 0x11);
  // Reading at the end of the data succeeds with 0 bytes, so callers detect the end by the count.
  EXPECT_EQ(in.dwRead(buffer, sizeof buffer, &done), 0u);
  EXPECT_EQ(done, 0u);
}

}  // namespace
