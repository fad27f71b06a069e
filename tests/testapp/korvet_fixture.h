// A Korvet.cfg of its own for each test, a board image file and a fake driver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <CTDriver.h>
#include <CTText.h>
#include <CTQuillMBoard.h>

#include "config_fixture.h"
#include "fake_device.h"

class KorvetTest : public ConfigFolder {
 protected:
  void SetUp() override {
    ConfigFolder::SetUp();
    MakeDefaultFile();
    image = dir / "board.img";
    std::ofstream(image, std::ios::binary) << std::string(4096, '\x5A');
    fake = std::make_shared<FakeDriver>();
    fake->boards = DefaultBoards();
  }

  // Section 2 and the board records: the given boards used, with the image file.
  void Configure(std::initializer_list<DWORD> used, DWORD dwMaster = 0, DWORD dwAutoStart = 1) {
    TDriverCfg driver = {};
    driver.dwMasterBoard = dwMaster;
    driver.dwAutoStart = dwAutoStart;
    ASSERT_EQ(dwPutDriverConfigData(&driver), 0u);
    auto board = std::make_unique<TBoardCfg>();
    for (DWORD i = 0; i < 16; ++i) {
      FillDefaults(board.get(), CFG_SECTION_BOARD, i);
      board->dwUsed = std::find(used.begin(), used.end(), i) != used.end();
      CopyPath(board->szLoaderFile, image.u16string().c_str());
      ASSERT_EQ(dwPutBoardConfigData(board.get(), i), 0u);
    }
  }

  std::unique_ptr<CTDriver> MakeDriver() { return std::make_unique<CTDriver>(std::make_unique<FakeDevice>(fake)); }

  std::filesystem::path image;
  std::shared_ptr<FakeDriver> fake;
};
