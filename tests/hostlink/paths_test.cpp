// Where the host socket and the runtime files go, and what the runtime folder must be.
#include "hostlink/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace hostlink {
namespace {

TEST(Paths, SocketAndRuntimeFolderFollowTheEnvironment) {
  // Both variables may be set where the tests run, so they are cleared before the fallback is
  // checked.
  unsetenv("QUILL_HOST_SOCKET");
  unsetenv("XDG_RUNTIME_DIR");
  const std::string fallback = "/tmp/quill-" + std::to_string(getuid());
  EXPECT_EQ(RuntimeDirectory(), fallback);
  EXPECT_EQ(HostSocketPath(), fallback + "/host.sock");
  setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  EXPECT_EQ(RuntimeDirectory(), "/run/user/7/quill");
  EXPECT_EQ(HostSocketPath(), "/run/user/7/quill/host.sock");
  setenv("QUILL_HOST_SOCKET", "/srv/machine.sock", 1);
  EXPECT_EQ(HostSocketPath(), "/srv/machine.sock");
  EXPECT_EQ(RuntimeDirectory(), "/run/user/7/quill");  // the override moves only the socket
  // The name is escaped byte by byte: the space becomes %20 and ä its two UTF-8 bytes, %C3%A4. A
  // slash left as it is would start another folder level.
  EXPECT_EQ(RuntimeEntryPath("pipe.", "Quill S/1 ä"), "/run/user/7/quill/pipe.Quill%20S%2F1%20%C3%A4");
  // A Linux socket address holds 108 bytes of path, so 120 characters cannot fit; the answer is
  // empty, not a shortened path that could match another name.
  EXPECT_EQ(RuntimeEntryPath("pipe.", std::string(120, 'x')), "");  // too long for a socket address
  unsetenv("QUILL_HOST_SOCKET");
  unsetenv("XDG_RUNTIME_DIR");
}

class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quill-paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
  std::string root_;
};

TEST_F(RuntimeFolder, IsCreatedPrivateAndAWiderModeIsNarrowed) {
  // The middle folder "a" does not exist either, so the parents must be created too.
  const std::string folder = root_ + "/a/quill";
  std::string error;
  ASSERT_TRUE(EnsureRuntimeDirectory(folder, &error)) << error;
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Unlike the mode given to mkdir, this one is not reduced by the umask.
  chmod(folder.c_str(), 0777);
  ASSERT_TRUE(EnsureRuntimeDirectory(folder, &error)) << error;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeFolder, ALinkOrAnotherUsersFolderIsRefused) {
  const std::string target = root_ + "/real";
  const std::string link = root_ + "/link";
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string error;
  // The target is a private folder of this user, so the link alone is the reason for refusal.
  EXPECT_FALSE(EnsureRuntimeDirectory(link, &error));
  EXPECT_FALSE(error.empty());
  // The link checks above have already run; only the ownership check needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  // The mode is still 0700, so just the owner differs.
  EXPECT_FALSE(EnsureRuntimeDirectory(target, &error));
}

TEST_F(RuntimeFolder, PlainFolderKeepsAnExistingMode) {
  const std::string folder = root_ + "/shared";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string error;
  // Unlike EnsureRuntimeDirectory, this must not narrow a folder that exists; the folders it
  // creates itself, below, still get 0700.
  EXPECT_TRUE(EnsureFolder(folder, &error));
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_TRUE(EnsureFolder(root_ + "/new/deeper", &error));
  ASSERT_EQ(stat((root_ + "/new/deeper").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace hostlink
