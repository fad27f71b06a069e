/*
 * Pins down how settings are loaded from Config.ini and taken again while the program runs.
 * TempLogDir is created first in each test, because the IniSettings constructor already reads the
 * file, or writes it when it is missing. The tests on kSlow see just what the constructor loaded.
 * Those on kFast call startReloading() and then watch for rewritten contents. Problems with the
 * file are judged by counting their messages in the captured standard output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ConfigText.h"
#include "IniSettings.h"
#include "TalvikTestSupport.h"

namespace {

using namespace std::chrono_literals;
using talvik_test::countOf;
using talvik_test::TempLogDir;
using talvik_test::waitUntil;

// Reads at once and then at every tick, so that tests see rereads without waiting 10 s.
constexpr IniSettings::Timing kFast{5, 0ms};
// Never rereads within a test.
constexpr IniSettings::Timing kSlow{5, std::chrono::hours(1)};

TEST(Settings, AMissingFileIsWrittenWithTheDefaults) {
  TempLogDir dir;
  IniSettings settings(kSlow);
  EXPECT_EQ(dir.readFile("Config.ini"), kDefaultConfigText);
  EXPECT_FALSE(settings.logOn());
  EXPECT_FALSE(settings.dectId());
  EXPECT_TRUE(settings.aonSkip().empty());
}

TEST(Settings, TheFileIsReadAtLoad) {
  TempLogDir dir;
  // Lower-case keys and values, blanks around the numbers and a last line without a line end must
  // all be accepted.
  dir.writeFile("Config.ini", "isdnm_log=on\r\nAON_SKIP= 8 +7  810\r\nDECT_ID=ON");
  IniSettings settings(kSlow);
  EXPECT_TRUE(settings.logOn());
  EXPECT_TRUE(settings.dectId());
  EXPECT_EQ(settings.aonSkip(), (std::vector<std::string>{"8", "+7", "810"}));
  EXPECT_EQ(settings.applyAonSkip("+781"), "1");
  // An entry need not be a prefix: the 8 that ends 5558 is cut off too.
  EXPECT_EQ(settings.applyAonSkip("5558"), "555");
  EXPECT_TRUE(loggingOn());
  EXPECT_TRUE(dectIdOn());
}

TEST(Settings, AFileThatCannotBeOpenedIsNotOverwritten) {
  TempLogDir dir;
  // A directory under the file's name makes opening fail although the path exists, which must not
  // be taken for a missing file.
  std::filesystem::create_directory(dir.path() / "Config.ini");
  testing::internal::CaptureStdout();
  {
    IniSettings settings(kSlow);
    EXPECT_FALSE(settings.logOn());
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Config.ini"));
  EXPECT_EQ(countOf(out, "Config.ini: cannot open"), 1u) << out;
}

TEST(Settings, AnOversizedFileIsRejected) {
  TempLogDir dir;
  // The 14 characters of the first line put the file 14 bytes over the limit. That line is valid,
  // so a false logOn() shows that nothing of the file was used.
  dir.writeFile("Config.ini", "ISDNM_LOG=ON\r\n" + std::string(IniSettings::kMaxFileSize, ' '));
  testing::internal::CaptureStdout();
  bool logOn = IniSettings(kSlow).logOn();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(logOn);
  EXPECT_EQ(countOf(out, "Config.ini: file larger than"), 1u);
}

TEST(Settings, RereadsAreThrottled) {
  TempLogDir dir;
  dir.writeFile("Config.ini", "ISDNM_LOG=OFF\r\n");
  IniSettings settings(kSlow);
  dir.writeFile("Config.ini", "ISDNM_LOG=ON\r\n");
  // The hour of kSlow has not passed since the constructor's read, so this call leaves the old
  // value in place.
  settings.read();
  EXPECT_FALSE(settings.logOn());
}

TEST(SettingsReload, ChangesAreTakenWhileRunning) {
  TempLogDir dir;
  dir.writeFile("Config.ini", "ISDNM_LOG=OFF\r\n");
  IniSettings settings(kFast);
  settings.startReloading();
  EXPECT_FALSE(settings.logOn());
  dir.writeFile("Config.ini", "ISDNM_LOG=ON\r\nAON_SKIP=7\r\n");
  // Each setting gets its own wait, so the test does not depend on both changing at the same
  // instant.
  EXPECT_TRUE(waitUntil([&] { return settings.logOn(); }));
  EXPECT_TRUE(waitUntil([&] { return settings.aonSkip() == std::vector<std::string>{"7"}; }));
  dir.writeFile("Config.ini", "ISDNM_LOG=OFF\nDECT_ID=ON\n");
  EXPECT_TRUE(waitUntil([&] { return !settings.logOn() && settings.dectId(); }));
}

TEST(SettingsReload, ARepeatedProblemIsLoggedOnce) {
  TempLogDir dir;
  dir.writeFile("Config.ini", "ISDNM_LOG=MAYBE\r\n");
  testing::internal::CaptureStdout();
  {
    // The inner scope destroys the settings object before the captured output is fetched.
    IniSettings settings(kFast);
    settings.startReloading();
    std::this_thread::sleep_for(100ms);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(countOf(out, "ISDNM_LOG value 'MAYBE' is neither ON nor OFF"), 1u) << out;
}

}  // namespace
