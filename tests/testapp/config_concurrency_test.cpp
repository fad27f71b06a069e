// Readers and writers of different records share the file at once.
#include <atomic>
#include <memory>
#include <thread>

#include "config_fixture.h"

namespace {

using ConfigConcurrency = ConfigFolder;

TEST_F(ConfigConcurrency, ReadersAndWritersOfRecordsWorkAtOnce) {
  MakeDefaultFile();
  // Atomic because both threads raise it.
  std::atomic<int> failures{0};
  std::thread writer([&] {
    auto line = std::make_unique<TLineCfg>();
    for (DWORD i = 0; i < 200; ++i) {
      FillDefaults(line.get(), CFG_SECTION_LINE, i);
      line->dwPlayVolume = i % 16;
      if (dwPutLineConfigData(line.get(), i) != 0) ++failures;
    }
  });
  std::thread reader([&] {
    auto board = std::make_unique<TBoardCfg>();
    for (int i = 0; i < 200; ++i) {
      CTConfig config;
      if (config.dwGetConfigData(board.get(), CFG_SECTION_BOARD, i % 16) != 0) ++failures;
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(failures, 0);
  CTConfig config;
  auto line = std::make_unique<TLineCfg>();
  ASSERT_EQ(config.dwGetConfigData(line.get(), CFG_SECTION_LINE, 199), 0u);
  EXPECT_EQ(line->dwPlayVolume, 199u % 16);
}

}  // namespace
