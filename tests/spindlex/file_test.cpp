// Files and logs.
#include <CLogger.h>
#include <TFile.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace {

using SpindlexFileTest = TempDir;

// Reads in binary, so "\r\n" comes back as the two bytes that were written. A missing file and an
// empty one both give an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SpindlexFileTest, ShortReadIsNotAnErrorAndPointersMove) {
  std::string path = Path("a.bin");
  TFile file;
  ASSERT_EQ(file.dwCreate(path.c_str()), 0u);
  DWORD done = 0;
  ASSERT_EQ(file.dwWrite("0123456789", 10, &done), 0u);
  EXPECT_EQ(done, 10u);
  DWORD size = 0, at = 0;
  ASSERT_EQ(file.dwGetSize(&size), 0u);
  EXPECT_EQ(size, 10u);
  // Seeking to 6 leaves 4 of the 10 bytes, so the request for 16 must succeed and report 4. The
  // zeroed buffer supplies the terminator that the string comparison needs.
  ASSERT_EQ(file.dwSetPointer(6, FILE_BEGIN), 0u);
  char buffer[16] = {};
  ASSERT_EQ(file.dwRead(buffer, 16, &done), 0u);
  EXPECT_EQ(done, 4u);
  EXPECT_STREQ(buffer, "6789");
  ASSERT_EQ(file.dwGetPointer(&at), 0u);
  EXPECT_EQ(at, 10u);
  file.Close();
  EXPECT_EQ(file.dwRead(buffer, 1, &done), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(file.dwOpen(Path("missing").c_str(), TFILE_READ), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(SpindlexFileTest, TwoOpensOfOneFileReadAndWriteAtOnce) {
  std::string path = Path("shared.bin");
  TFile writer, reader;
  ASSERT_EQ(writer.dwCreate(path.c_str()), 0u);
  DWORD done = 0;
  ASSERT_EQ(writer.dwWrite("abcd", 4, &done), 0u);
  // The second open happens while the first is still in use, and each object keeps its own
  // position. Writing "XY" at 2 through one turns "abcd" into "abXY" for the other, which stands
  // at 4 after its own write and has to seek back to 0.
  ASSERT_EQ(reader.dwOpen(path.c_str(), TFILE_READWRITE), 0u);
  ASSERT_EQ(reader.dwSetPointer(2, FILE_BEGIN), 0u);
  ASSERT_EQ(reader.dwWrite("XY", 2, &done), 0u);
  char buffer[5] = {};
  ASSERT_EQ(writer.dwSetPointer(0, FILE_BEGIN), 0u);
  ASSERT_EQ(writer.dwRead(buffer, 4, &done), 0u);
  EXPECT_STREQ(buffer, "abXY");
}

TEST_F(SpindlexFileTest, LoggerAddsReportsInMode1AndReplacesThemInMode0) {
  std::string path = Path("GlobalError.log");
  {
    // The inner scope destroys this logger before the next one opens the same path.
    CLogger log(path.c_str(), CLOGGER_APPEND);
    ASSERT_TRUE(log.blIsOpen());
    log.PrintString("*** Error log for dwBoardHandle: %d\r\n", 3);
  }
  {
    CLogger log(path.c_str(), CLOGGER_APPEND);
    log.PrintString("*** System Error: %d\r\n", 31);
  }
  EXPECT_EQ(Contents(path), "*** Error log for dwBoardHandle: 3\r\n*** System Error: 31\r\n");
  {
    CLogger log(path.c_str(), CLOGGER_REPLACE);
    log.PrintString("%s", "new");
  }
  EXPECT_EQ(Contents(path), "new");
  CLogger nowhere(Path("no/such/folder/x.log").c_str(), CLOGGER_APPEND);
  EXPECT_FALSE(nowhere.blIsOpen());
  // Printing to a logger that failed to open must simply return.
  nowhere.PrintString("dropped %d", 1);
}

}  // namespace
