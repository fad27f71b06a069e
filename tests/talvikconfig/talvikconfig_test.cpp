// The ISDNM parameter file parser: commands, comments and the lines it refuses.
#include <TalvikConfig.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each test gets a scratch directory named after the process id, so test programs running side by
// side do not share it. There is one file name in it, so a second Write replaces the text of the
// first.
class ParameterFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("talvikconfig-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ic_clear_list();
    std::filesystem::remove_all(dir_);
  }
  std::u16string Write(const std::string& text) {
    std::filesystem::path path = dir_ / "isdnm.cfg";
    // Binary mode keeps "\r\n" as written on every platform. The stream is a temporary that closes
    // at the end of this statement, so the text is on disk before the parser opens the file.
    std::ofstream(path, std::ios::binary) << text;
    return path.u16string();
  }
  static std::vector<std::vector<DWORD>> Words(const TIcNode* node) {
    std::vector<std::vector<DWORD>> words;
    for (; node; node = node->next) words.push_back({node->w1, node->w2, node->w3});
    return words;
  }
  std::filesystem::path dir_;
};

TEST_F(ParameterFile, CommandsComeInFileOrderWithMissingWordsZero) {
  TIcNode* first = nullptr;
  // One text mixes CRLF and LF ends, blank lines, leading spaces and a comment after a command.
  // 0X10 must come out as 16, and 0xFFFFFFFF is the largest value a DWORD holds.
  const std::u16string path = Write("; ISDNM lines of board 1\r\n0x30021800 4096\n\n  7 0X10 0xFFFFFFFF  # three words\n12\n");
  ASSERT_EQ(ic_parsing_file(reinterpret_cast<const WCHAR*>(path.c_str()), &first), 0u);
  EXPECT_EQ(Words(first), (std::vector<std::vector<DWORD>>{{0x30021800, 4096, 0}, {7, 16, 0xFFFFFFFF}, {12, 0, 0}}));

  // A new parse replaces the chain; a file without commands gives none.
  const std::u16string empty = Write("# nothing to send\n\n");
  ASSERT_EQ(ic_parsing_file(reinterpret_cast<const WCHAR*>(empty.c_str()), &first), 0u);
  EXPECT_EQ(first, nullptr);
}

TEST_F(ParameterFile, ALineThatIsNoCommandFailsTheWholeFile) {
  // In order: four words, a value of 33 bits, letters after digits, a sign, a prefix without
  // digits, and a good line followed by a bad one, which must not leave its first command behind.
  for (const char* text : {"0x30 1 2 3\n", "0x1FFFFFFFF\n", "12ab\n", "-1\n", "0x\n", "1 2\nwhat\n"}) {
    SCOPED_TRACE(text);
    // The pointer starts as a non-null value that is never followed, so the null check below
    // proves that the parser itself clears it on failure.
    TIcNode* first = reinterpret_cast<TIcNode*>(1);
    const std::u16string path = Write(text);
    EXPECT_EQ(ic_parsing_file(reinterpret_cast<const WCHAR*>(path.c_str()), &first), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(first, nullptr);
  }
  TIcNode* first = nullptr;
  const std::u16string missing = (dir_ / "none.cfg").u16string();
  EXPECT_EQ(ic_parsing_file(reinterpret_cast<const WCHAR*>(missing.c_str()), &first), DWORD(ERROR_FILE_NOT_FOUND));
  // One byte over 1 MiB. The text is nothing but spaces and holds no bad command, so the size
  // alone is what gets it refused.
  const std::u16string large = Write(std::string((1u << 20) + 1, ' '));
  EXPECT_EQ(ic_parsing_file(reinterpret_cast<const WCHAR*>(large.c_str()), &first), DWORD(ERROR_INVALID_DATA));
}

}  // namespace
