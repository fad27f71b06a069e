// Files and folders through the Win32 functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

// Gives each test an empty folder under /tmp and removes it with all its contents afterwards. The
// tests create what they need there through the Win32 calls and check both the result and the last
// error, since several calls report something through GetLastError even when they succeed. Most
// errors are read directly after the call, because the next one may replace them. The module name
// test at the end needs no folder.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quill-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

TEST_F(Files, CreateDispositionsReportWhatExisted) {
  const std::string path = Path("a.txt");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing folder on the way gives ERROR_PATH_NOT_FOUND, where a missing file in an existing
  // folder gave ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileA(Path("missing/a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A successful CREATE_NEW sets the last error to 0, replacing the code of the failure before it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The open succeeded; the code only says that the file was there before. Callers have to judge
  // success by the handle.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  // OPEN_ALWAYS reports an existing file in the same way, but keeps its contents where
  // CREATE_ALWAYS empties it.
  h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
}

TEST_F(Files, ReadWriteSeekAndSizeWithBackslashPaths) {
  std::string path = Path("data.bin");
  for (char& c : path) c = c == '/' ? '\\' : c;  // Windows separators reach the same file
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buffer[16] = {};
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  // From position 4 only six of the ten bytes are left, so the read is short but succeeds.
  EXPECT_EQ(done, 6u);
  EXPECT_STREQ(buffer, "456789");
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));  // end of file: success, nothing read
  EXPECT_EQ(done, 0u);
  // Three back from the end of ten bytes is 7, and SetEndOfFile cuts the file at that position.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  EXPECT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 7);
  // The position is 7, so going back 100 would land before the start of the file.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(h);

  // Opened by the path with forward slashes, which works only if the backslash path made the same
  // file.
  h = CreateFileA(Path("data.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
}

TEST_F(Files, OverlappedFileIoCompletesAtOnceAndSignalsItsEvent) {
  HANDLE h = CreateFileA(Path("o.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_OVERLAPPED, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // An overlapped handle takes its position from the OVERLAPPED, so three bytes written at 100
  // make a file of 103.
  ov.Offset = 100;
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done, &ov));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &done, FALSE));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(GetFileSize(h, nullptr), 103u);
  char buffer[4] = {};
  ov.Offset = 101;
  EXPECT_TRUE(ReadFile(h, buffer, 4, &done, &ov));
  // Only two bytes follow offset 101, and done gives the length because the buffer need not end in
  // a 0.
  EXPECT_EQ(std::string(buffer, done), "bc");
  ov.Offset = 500;
  // Past the end an overlapped read fails with ERROR_HANDLE_EOF, unlike the synchronous read,
  // which succeeds with 0 bytes. GetOverlappedResult then repeats the same error.
  EXPECT_FALSE(ReadFile(h, buffer, 4, &done, &ov));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST_F(Files, FoldersDeleteMoveAndAttributes) {
  const std::string sub = Path("sub");
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA(Path("no/sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; without it the answer is access
  // denied, not a missing file.
  EXPECT_EQ(CreateFileA(sub.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // This file keeps the folder from being empty, so RemoveDirectoryA below has to fail.
  HANDLE h = CreateFileA((sub + "/f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA((sub + "/f").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  h = CreateFileA((sub + "/g").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  // MoveFile does not replace an existing target; the move to a free name then succeeds.
  EXPECT_FALSE(MoveFileA((sub + "/f").c_str(), (sub + "/g").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileA((sub + "/f").c_str(), (sub + "/h").c_str()));
  EXPECT_TRUE(DeleteFileA((sub + "/h").c_str()));
  EXPECT_FALSE(DeleteFileA((sub + "/h").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The && runs the delete first, so GetLastError reads the code of that call.
  EXPECT_TRUE(DeleteFileW(u"/nonexistent-quill-folder/x") == FALSE && GetLastError() == ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(Path("none").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, FindFirstFileMatchesWildcardsWithoutCase) {
  for (const char* name : {"one.log", "TWO.LOG", "three.txt"}) {
    CloseHandle(CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  }
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder_ + "\\*.log").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The first match is already in data and has to be kept before FindNextFileA overwrites it. A
  // set is used so that the order of the matches does not matter.
  std::set<std::string> names{data.cFileName};
  while (FindNextFileA(find, &data)) names.insert(data.cFileName);
  // Tells a normal end of the list from a failure, and is read before FindClose can change it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  EXPECT_EQ(names, (std::set<std::string>{"one.log", "TWO.LOG"}));

  WIN32_FIND_DATAW wide;
  find = FindFirstFileW(u"/nonexistent-quill-folder/*", &wide);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The folder exists but nothing matches, so the error names a missing file and not a missing
  // path.
  EXPECT_EQ(FindFirstFileA(Path("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Module, FileNameIsTheProgramAndTruncatesLikeWindows) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  // Ties the test to the name of its program; renaming the build target breaks it.
  EXPECT_EQ(std::string(path).substr(std::string(path).find_last_of('/') + 1), "win32_files_test");
  char small[5];
  // When the buffer is too small the result is the buffer size, 5, and the buffer holds four
  // characters and a terminator.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(path, 4));
}

}  // namespace
