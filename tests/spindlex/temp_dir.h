// A temporary folder per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name together keep tests that run at the same time in separate
    // folders.
    dir = std::filesystem::temp_directory_path() /
          ("quill-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};
