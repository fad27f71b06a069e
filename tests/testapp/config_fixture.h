// A folder of its own for the configuration file of each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <CTConfig.h>
#include <KorvetPaths.h>

// Gives each test an empty folder and points the configuration code at it. The process id and test
// name in the path keep parallel runs apart.
class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("korvet-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Held in a member so that the pointer passed to SetKorvetFolder stays valid until TearDown
    // resets it.
    folder = dir.u16string();
    SetKorvetFolder(folder.c_str());
    file = dir / "Korvet.cfg";
  }
  void TearDown() override {
    SetKorvetFolder(nullptr);
    std::filesystem::remove_all(dir);
  }
  void MakeDefaultFile() {
    CTConfig config;
    ASSERT_EQ(config.CreateDefaultFile(), 0u);
  }
  std::filesystem::path dir, file;
  std::u16string folder;
};
