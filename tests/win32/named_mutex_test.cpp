// A named mutex tells a second process that the name is held (single-instance programs).
#include <windows.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class NamedMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quill-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

  // Exit status of a child process that creates the mutex: 1 when it already existed.
  static int CreateInChild(const char* name) {
    pid_t child = fork();
    if (child == 0) {
      HANDLE h = CreateMutexA(nullptr, FALSE, name);
      _exit(h == nullptr ? 2 : GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string root_;
};

TEST_F(NamedMutex, SecondProcessSeesItHeldUntilTheFirstClosesIt) {
  EXPECT_EQ(CreateInChild("Quill.SingleInstance"), 0);  // a process that ended holds nothing
  HANDLE mine = CreateMutexA(nullptr, FALSE, "Quill.SingleInstance");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(CreateInChild("Quill.SingleInstance"), 1);
  EXPECT_EQ(CreateInChild("Quill.Other"), 0);
  HANDLE again = CreateMutexW(nullptr, TRUE, u"Quill.SingleInstance");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // initial ownership was not granted, wait takes it
  ReleaseMutex(again);
  CloseHandle(again);
  EXPECT_EQ(CreateInChild("Quill.SingleInstance"), 1);
  CloseHandle(mine);
  EXPECT_EQ(CreateInChild("Quill.SingleInstance"), 0);
}

TEST_F(NamedMutex, RuntimeFolderIsPrivate) {
  HANDLE h = CreateMutexA(nullptr, FALSE, "Quill\\Odd Name");
  ASSERT_NE(h, nullptr);
  struct stat info;
  ASSERT_EQ(stat((root_ + "/quill").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((root_ + "/quill/mutex.Quill%5COdd%20Name").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  CloseHandle(h);
}

}  // namespace
