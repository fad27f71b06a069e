// The board manager on the fake driver: its tree and tabs, Start and Stop, the
// master board, and what its pages show and change.
#include <CTBoardProperties.h>
#include <CTConfig.h>
#include <CTDriverDebug.h>
#include <CTTabBoard.h>

#include "board_manager_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Runs the manager over the fake driver, so a test can add boards, make a single driver call fail
// and ask which boards are open. The helpers read list cells and the saved driver record.
class BoardManagerTest : public BoardManagerFixture<WindowTest> {
 protected:
  static std::string Cell(SWListView* list, int row, int column) {
    // The buffer starts as zeros, so a cell that yields no text reads as an empty string.
    WCHAR text[512] = {};
    list->iGetSubItemText(row, column, text, 512);
    std::u16string wide(text);
    std::string bytes(wide.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(static_cast<size_t>(n));
    return bytes;
  }
  // The value of the row with this label, or "<none>".
  static std::string Row(SWListView* list, const std::string& label) {
    for (int row = 0; row < static_cast<int>(list->dwGetItemCount()); ++row) {
      // The whole label must match, including the space that ends some of the E1 labels below.
      if (Cell(list, row, 0) == label) return Cell(list, row, 1);
    }
    return "<none>";
  }
  // Reads the saved record and not the manager's copy, so it shows what was really written. A
  // failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  TDriverCfg SavedDriverRecord() {
    TDriverCfg driver = {};
    EXPECT_EQ(dwGetDriverConfigData(&driver), 0u);
    return driver;
  }
};

TEST_F(BoardManagerTest, WithoutBoardsOnlyTheRootShowsAndNothingStarts) {
  // The boards go before Open, so the manager finds none. Board 0 is still marked as used in the
  // configuration, which shows that this mark alone does not enable Start.
  fake->boards.clear();
  Configure({0}, 0, 0);
  Open();
  // The checks sit in a callback. If the dialog never opened they would be skipped without a word,
  // so the flag proves that they ran.
  bool ran = false;
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    ran = true;
    EXPECT_EQ(manager.lpGetTree()->iGetChildCount(nullptr), 1);
    EXPECT_EQ(manager.lpGetTree()->iGetChildCount(Item(manager, {0})), 0);
    EXPECT_EQ(ItemText(manager, Item(manager, {0})), "Korvet");
    EXPECT_FALSE(SWTest::IsEnabled(hManager, IDC_BM_START));
    EXPECT_FALSE(SWTest::IsEnabled(hManager, IDC_BM_STOP));
    EXPECT_EQ(Tabs(hManager), Strings{"Общие настройки"});
    EXPECT_EQ(SWTest::Text(manager.lpGetPage()->hGetWnd(), IDC_DRIVER_VERSION), "10.2.5.10");
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(boxes.empty());
}

// The master index follows the boards found and the boards used; the board manager saves it when it closes.
TEST_F(BoardManagerTest, TheMasterBoardIsOneThatIsFoundAndUsed) {
  struct Case {
    std::initializer_list<DWORD> used;
    DWORD dwMaster;
    DWORD dwExpected;
  };
  // Master 5 does not exist and falls to 0, the lowest used board. Master 0 exists but is not
  // used, so 1 takes over, and 7 falls to 2 in the same way. With no board used, index 1 stays as
  // it was.
  const Case cases[] = {{{0, 1, 2}, 5, 0}, {{1, 2}, 0, 1}, {{2}, 7, 2}, {{}, 1, 1}};
  // The fake starts with two boards, so the copy becomes board 2. It gets a dwPort2 of its own to
  // differ from board 0.
  fake->boards.push_back(fake->boards[0]);
  fake->boards[2].dwPort2 = 0xC000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dwMaster);
    Configure(c.used, c.dwMaster, 0);
    Open();
    RunManager([&](HWND hManager, CTBoardManager& manager) {
      EXPECT_EQ(manager.lpGetDriverCfg()->dwMasterBoard, c.dwExpected);
      EXPECT_EQ(SWTest::IsEnabled(hManager, IDC_BM_START), c.used.size() != 0);
    });
    EXPECT_EQ(SavedDriverRecord().dwMasterBoard, c.dwExpected);
    // The window goes before the next case rewrites the configuration, so each Open starts from
    // that case's records.
    window.reset();
  }
}

TEST_F(BoardManagerTest, StartAddsTheE1NodesAndStopTakesThemAwayWithTheBoards) {
  Configure({0, 1}, 0, 0);
  Open();
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    CTDriver* driver = manager.lpGetDriver();
    EXPECT_EQ(ItemText(manager, Item(manager, {0, 1})), "Плата 01");
    Select(manager, {0, 1});
    // A board has its information tab only while it is open, so before Start the parameters tab
    // stands alone.
    EXPECT_EQ(Tabs(hManager), Strings{"Параметры платы"}) << "a board of stopped devices";

    SWTest::Click(hManager, IDC_BM_START);
    ASSERT_TRUE(SWTest::RunPosted());
    ASSERT_TRUE(driver->blIsRunning());
    // Both boards add to the list: 8 lines on board 0 and 30 on board 1.
    EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 38u) << "the main window lists the lines";
    // Start does not stay pressed. It springs back and is disabled while the devices run, and Stop
    // becomes the enabled one.
    EXPECT_FALSE(SWTest::IsChecked(hManager, IDC_BM_START));
    EXPECT_FALSE(SWTest::IsEnabled(hManager, IDC_BM_START));
    EXPECT_TRUE(SWTest::IsEnabled(hManager, IDC_BM_STOP));
    EXPECT_EQ(Tabs(hManager), (Strings{"Параметры платы", "Информация"})) << "the selected board, open now";
    EXPECT_EQ(manager.lpGetTree()->iGetChildCount(Item(manager, {0, 0})), 0) << "the QuillMX has no E1";
    EXPECT_EQ(ItemText(manager, Item(manager, {0, 1, 0})), "Мезонин E1 00");
    EXPECT_EQ(ItemText(manager, Item(manager, {0, 1, 0, 0})), "Линия 0");
    Select(manager, {0, 1, 0, 0});
    EXPECT_EQ(Tabs(hManager), (Strings{"Настройки потока E1", "EDSS1"}));
    Select(manager, {0, 1, 0});
    EXPECT_EQ(Tabs(hManager), Strings{"Тип мезонина"});
    EXPECT_EQ(SWTest::Text(manager.lpGetPage()->hGetWnd(), IDC_ATTIC_KIND), "Terminal 30");
    EXPECT_EQ(SWTest::Text(manager.lpGetPage()->hGetWnd(), IDC_ATTIC_SIGNALLING), "EDSS1");
    // The line node is selected again on purpose: Stop removes it, and the checks below show that
    // the selection then falls back to the root and its tab.
    Select(manager, {0, 1, 0, 0});

    SWTest::Click(hManager, IDC_BM_STOP);
    EXPECT_FALSE(driver->blIsRunning());
    EXPECT_EQ(driver->lpGetBoard(0), nullptr);
    EXPECT_EQ(driver->lpGetBoard(1), nullptr);
    // The fake is asked as well, because a null board object alone would not prove that the device
    // behind it was closed.
    EXPECT_FALSE(fake->blIsOpen(0) || fake->blIsOpen(1));
    EXPECT_EQ(manager.lpGetTree()->iGetChildCount(Item(manager, {0, 1})), 0);
    EXPECT_EQ(manager.lpGetTree()->hGetSelection(), Item(manager, {0}));
    EXPECT_EQ(Tabs(hManager), Strings{"Общие настройки"});
    EXPECT_TRUE(SWTest::IsEnabled(hManager, IDC_BM_START));
    EXPECT_FALSE(SWTest::IsEnabled(hManager, IDC_BM_STOP));

    // Start and Stop again with the root selected: its tabs come back at once.
    SWTest::Click(hManager, IDC_BM_START);
    EXPECT_EQ(Tabs(hManager), (Strings{"Общие настройки", "DEBUG"}));
    SWTest::Click(hManager, IDC_BM_STOP);
    EXPECT_EQ(Tabs(hManager), Strings{"Общие настройки"});
  });
  EXPECT_TRUE(window->Saw(ID_DEVICES_STARTED, 0));
  EXPECT_TRUE(window->Saw(ID_DEVICES_STOPPED, 0));
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
  EXPECT_TRUE(boxes.empty());
}

// The main window lets go of the boards while they still exist; a failed stop shows its own code.
TEST_F(BoardManagerTest, StopTellsTheMainWindowBeforeTheBoardsGoAndReportsAFailedStop) {
  Configure({0, 1}, 0, 0);
  Open();
  bool boardsThere = false;
  // The callback looks at board 0 at the very moment the stop command arrives. The main window's
  // list shows lines of these boards, so it has to be told while they can still be reached.
  window->onCommand = [&](DWORD dwId) {
    if (dwId == ID_DEVICES_STOPPED) boardsThere = window->lpGetDriver()->lpGetBoard(0) != nullptr;
  };
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    ASSERT_TRUE(SWTest::RunPosted());
    // Set only after a successful start, so the stop is what fails. The driver still ends as
    // stopped and its boards still go; the failure is reported but does not hold back the cleanup.
    fake->Fail(IOCTL_STOP_INTERRUPT, ERROR_GEN_FAILURE);
    SWTest::Click(hManager, IDC_BM_STOP);
    EXPECT_FALSE(manager.lpGetDriver()->blIsRunning());
    EXPECT_EQ(manager.lpGetDriver()->lpGetBoard(0), nullptr);
  });
  // The callback holds a reference to a local variable of this test and must not outlive it.
  window->onCommand = nullptr;
  EXPECT_TRUE(boardsThere);
  ASSERT_EQ(boxes.size(), 1u);
  // 31 is the value of ERROR_GEN_FAILURE, so the box shows the code of the failed call itself.
  EXPECT_EQ(boxes[0].text, "CTDriver::dwStop. Ошибка вызова DeviceIoControl. Системный код ошибки 31.") << boxes[0].text;
}

// The wait cursor shows while the boards start and while they stop, and goes with them.
TEST_F(BoardManagerTest, TheWaitCursorShowsWhileTheBoardsStartAndStop) {
  Configure({0}, 0, 0);
  std::vector<std::pair<DWORD, bool>> busy;  // GUI thread requests only
  fake->onRequest = [&](DWORD dwCode) {
    if (dwCode == IOCTL_OPEN_BOARD || dwCode == IOCTL_STOP_INTERRUPT) busy.emplace_back(dwCode, SWTest::IsCursorBusy());
  };
  Open();
  RunManager([&](HWND hManager, CTBoardManager&) {
    SWTest::Click(hManager, IDC_BM_START);
    EXPECT_FALSE(SWTest::IsCursorBusy());
    SWTest::Click(hManager, IDC_BM_STOP);
    EXPECT_FALSE(SWTest::IsCursorBusy());
  });
  EXPECT_EQ(busy, (std::vector<std::pair<DWORD, bool>>{{IOCTL_OPEN_BOARD, true}, {IOCTL_STOP_INTERRUPT, true}}));
}

TEST_F(BoardManagerTest, AStartWithAnUnreadableLineRecordWarnsAndRuns) {
  Configure({0}, 0, 0);
  {
    // The block ends the CTConfig object before the window opens and reads the same records.
    CTConfig config;
    auto line = std::make_unique<TLineCfg>();
    // Defaults first, so that dwRecordCoder is the one bad field in an otherwise good record.
    FillDefaults(line.get(), CFG_SECTION_LINE, 3);
    line->dwRecordCoder = 99;  // out of range: repaired when read
    ASSERT_EQ(config.dwPutConfigData(line.get(), CFG_SECTION_LINE, 3), 0u);
  }
  Open();
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    EXPECT_TRUE(manager.lpGetDriver()->blIsRunning());
  });
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with position 0 tests for a prefix. What follows the quote is a file path that depends
  // on where the test runs, so it is left out of the comparison.
  EXPECT_EQ(boxes[0].text.rfind("CTConfig::dwGetConfigData. Ошибка открытия файла '", 0), 0u) << boxes[0].text;
}

TEST_F(BoardManagerTest, AStartedBoardThatIsNotUsedShowsOnlyItsParameters) {
  Configure({0}, 0, 0);
  Open();
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    ASSERT_TRUE(manager.lpGetDriver()->blIsRunning());
    // Board 1 is found but not used, so the start did not open it and its tabs are those of a
    // stopped board.
    Select(manager, {0, 1});
    EXPECT_EQ(Tabs(hManager), Strings{"Параметры платы"});
    Select(manager, {0, 0});
    EXPECT_EQ(Tabs(hManager), (Strings{"Параметры платы", "Информация"}));
    // Choosing the tab already shown must keep the same page object, so the pointers are compared.
    // Choosing the other tab must bring a page with another dialog id.
    SWDialog* page = manager.lpGetPage();
    SWTest::SetPos(hManager, IDC_BM_TABS, 0);
    EXPECT_EQ(manager.lpGetPage(), page) << "the tab already shown";
    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    EXPECT_EQ(manager.lpGetPage()->dwGetDialogId(), DWORD(IDD_BOARD_PROPERTIES));
  });
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BoardManagerTest, AFailedStartShowsTheBoardErrorDialogAndLeavesTheDevicesStopped) {
  Configure({0, 1}, 0, 0);
  Open();
  // Set after Open and before the Start click, so the window comes up normally and the start is
  // what meets the failure.
  fake->Fail(IOCTL_OPEN_BOARD, ERROR_GEN_FAILURE);
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    // One dialog for the whole start, although two boards are used.
    EXPECT_EQ(errorDialogs, 1);
    EXPECT_FALSE(manager.lpGetDriver()->blIsRunning());
    EXPECT_TRUE(SWTest::IsEnabled(hManager, IDC_BM_START));
    EXPECT_EQ(manager.lpGetTree()->iGetChildCount(Item(manager, {0, 1})), 0);
  });
  // A failed start must not announce itself, or the main window would act as if the devices were
  // running.
  EXPECT_FALSE(window->Saw(ID_DEVICES_STARTED, 0));
}

// The copies are saved before the start: the board used from the page is the one that opens.
TEST_F(BoardManagerTest, TheBoardPageEditsTheCopiesThatTheStartUses) {
  // No board is used at first, so Start stays disabled until the page marks one.
  Configure({}, 0, 0);
  Open();
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    EXPECT_FALSE(SWTest::IsEnabled(hManager, IDC_BM_START));
    Select(manager, {0, 1});
    HWND hPage = manager.lpGetPage()->hGetWnd();
    EXPECT_EQ(SWTest::Text(hPage, IDC_BOARD_MODEL), "Quill-NX (PCI)");
    EXPECT_FALSE(SWTest::IsEnabled(hPage, IDC_LOADER_CHOOSE));
    SWTest::Click(hPage, IDC_BOARD_USED);
    // The manager's buttons and master index are checked only after the posted messages have run,
    // since the master is chosen again there and not inside the click.
    ASSERT_TRUE(SWTest::RunPosted());
    EXPECT_EQ(manager.lpGetBoardCfg(1)->dwUsed, 1u);
    EXPECT_TRUE(SWTest::IsEnabled(hPage, IDC_LOADER_CHOOSE));
    EXPECT_TRUE(SWTest::IsEnabled(hManager, IDC_BM_START));
    EXPECT_EQ(manager.lpGetDriverCfg()->dwMasterBoard, 1u) << "the only used board";
    SWTest::Click(hManager, IDC_BM_START);
    EXPECT_TRUE(fake->blIsOpen(1));
    EXPECT_FALSE(fake->blIsOpen(0));
  });
  EXPECT_EQ(SavedDriverRecord().dwMasterBoard, 1u);
}

TEST_F(BoardManagerTest, TheH100MasterAndNoH100ChoicesMoveTheMaster) {
  fake->boards.push_back(fake->boards[0]);
  fake->boards.push_back(fake->boards[0]);
  fake->boards[2].dwPort2 = 0xC000;
  fake->boards[3].dwPort2 = 0xB000;
  Configure({1, 3}, 3, 0);
  Open();
  RunManager([&](HWND, CTBoardManager& manager) {
    Select(manager, {0, 3});
    auto* page = static_cast<CTTabBoard*>(manager.lpGetPage());
    SWSetupListView* list = page->lpGetSetupList();
    EXPECT_TRUE(list->dwIsChecked(IDC_H100_MASTER));
    EXPECT_EQ(SWTest::Text(page->hGetWnd(), IDC_BOARD_MODEL), "Quill-MX (PCI)");
    // Where the DSP pair is shown one of its radios is ticked.
    EXPECT_FALSE(list->dwIsChecked(IDC_DSP_6713) || list->dwIsChecked(IDC_DSP_6412)) << "only a QuillNX has the DSP choice";
    list->Click(IDC_H100_MASTER);
    EXPECT_EQ(manager.lpGetDriverCfg()->dwMasterBoard, 0u) << "board 0, not used";
    ASSERT_TRUE(SWTest::RunPosted());
    EXPECT_EQ(manager.lpGetDriverCfg()->dwMasterBoard, 1u) << "the lowest used board";

    Select(manager, {0, 1});
    list = static_cast<CTTabBoard*>(manager.lpGetPage())->lpGetSetupList();
    EXPECT_TRUE(list->dwIsChecked(IDC_DSP_6713) || list->dwIsChecked(IDC_DSP_6412)) << "the QuillNX has it";
    EXPECT_TRUE(list->dwIsChecked(IDC_H100_MASTER));
    list->Click(IDC_NO_H100);
    EXPECT_EQ(manager.lpGetBoardCfg(1)->dwNoH100, 1u);
    EXPECT_FALSE(list->dwIsChecked(IDC_H100_MASTER));
    EXPECT_EQ(manager.lpGetDriverCfg()->dwMasterBoard, 0u);
    ASSERT_TRUE(SWTest::RunPosted());
    EXPECT_EQ(manager.lpGetDriverCfg()->dwMasterBoard, 1u);

    Select(manager, {0, 3});
    list = static_cast<CTTabBoard*>(manager.lpGetPage())->lpGetSetupList();
    list->Click(IDC_NO_H100);
    EXPECT_EQ(manager.lpGetDriverCfg()->dwMasterBoard, 1u) << "not the master: no change";
  });
  auto board = std::make_unique<TBoardCfg>();
  ASSERT_EQ(dwGetBoardConfigData(board.get(), 3), 0u);
  EXPECT_EQ(board->dwNoH100, 1u) << "saved";
}

TEST_F(BoardManagerTest, TheLoaderChoiceEditsThePathAndCancelKeepsIt) {
  Configure({1}, 1, 0);
  Open();
  std::vector<SWTest::OpenFileCall> calls;
  std::optional<std::string> answer = (dir / "other.bin").string();
  std::ofstream(dir / "other.bin") << "x";
  // The handler stands in for the file chooser. It records each call and gives back the current
  // answer, so the test can change the reply between clicks.
  SWTest::SetOpenFileHandler([&](const SWTest::OpenFileCall& call) {
    calls.push_back(call);
    return answer;
  });
  RunManager([&](HWND, CTBoardManager& manager) {
    Select(manager, {0, 1});
    HWND hPage = manager.lpGetPage()->hGetWnd();
    SWTest::Click(hPage, IDC_LOADER_CHOOSE);
    EXPECT_EQ(SWTest::Text(hPage, IDC_LOADER_FILE), *answer);
    // An empty answer is the operator's Cancel, and the path chosen before must stay on the page.
    answer.reset();
    SWTest::Click(hPage, IDC_LOADER_CHOOSE);
    EXPECT_EQ(SWTest::Text(hPage, IDC_LOADER_FILE), (dir / "other.bin").string());
  });
  // Removed before the locals it refers to go out of scope.
  SWTest::SetOpenFileHandler(nullptr);
  // Two calls prove that the second click did open the chooser, so the unchanged path comes from
  // Cancel and not from a click that did nothing.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].title, "Выбрать файл-загрузчик");
  EXPECT_EQ(calls[0].filter, "Файлы BIN (*.BIN)|*.bin");
  EXPECT_EQ(calls[0].defaultExt, "bin");
  auto board = std::make_unique<TBoardCfg>();
  ASSERT_EQ(dwGetBoardConfigData(board.get(), 1), 0u);
  EXPECT_EQ(std::u16string(board->szLoaderFile), (dir / "other.bin").u16string());
}

// The running board reads the chosen ISDNM parameter file from its stored record: the record is
// written before the file is sent, command by command.
TEST_F(BoardManagerTest, TheIsdnmFileChoiceIsStoredThenSentToTheRunningBoard) {
  fake->boards[1].kinds.push_back(LINE_KIND_ISDNM);
  Configure({1}, 1, 1);
  Open();
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning());
  const std::filesystem::path params = dir / "isdnm.imp";
  std::ofstream(params) << "0x30010018 4096 7\n";
  SWTest::SetOpenFileHandler([&](const SWTest::OpenFileCall&) { return std::optional<std::string>(params.string()); });
  RunManager([&](HWND, CTBoardManager& manager) {
    Select(manager, {0, 1});
    HWND hPage = manager.lpGetPage()->hGetWnd();
    SWTest::Click(hPage, IDC_ISDNM_CHOOSE);
    EXPECT_EQ(SWTest::Text(hPage, IDC_ISDNM_FILE), params.string());
    auto board = std::make_unique<TBoardCfg>();
    ASSERT_EQ(dwGetBoardConfigData(board.get(), 1), 0u);
    EXPECT_EQ(std::u16string(board->szIsdnmFile), params.u16string()) << "stored at once";
    const std::vector<FakeRequest> sent = fake->Requests(IOCTL_ISDNM_COMMAND);
    ASSERT_EQ(sent.size(), 1u) << "the new file's command";
    EXPECT_EQ(sent[0].Word(3), 4096u);
  });
  SWTest::SetOpenFileHandler(nullptr);
}

TEST_F(BoardManagerTest, TheInformationPageListsTheRunningBoard) {
  fake->boards[0].kinds.push_back(LINE_KIND_ACCU);
  // One attic with one line. The second entries are zero, so the row for a second attic must be
  // left out.
  fake->boards[1].e1 = {1, {135, 0}, {1, 0}};
  Configure({0, 1}, 0, 0);
  Open();
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    Select(manager, {0, 0});
    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    SWListView* list = static_cast<CTBoardProperties*>(manager.lpGetPage())->lpGetList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Row(list, "Модель"), "Quill-MX (PCI)");
    EXPECT_EQ(Row(list, "Версия драйвера"), "10.2.5.10");
    EXPECT_EQ(Row(list, "Окно портов IO 1 (Размер)"), "D100(256)");
    EXPECT_EQ(Row(list, "Окно памяти IO 1 (Размер)"), "F0000000(65536)");
    // Numbers like this are shown in decimal and hex together: 1000 is 0x03E8.
    EXPECT_EQ(Row(list, "Заводской номер платы"), "1000(0x03E8)");
    EXPECT_EQ(Row(list, "Ресурсы платы"), "(0) (I) PCM+G711");
    EXPECT_EQ(Row(list, "Мезонинов Е1"), "<none>");
    EXPECT_EQ(Row(list, "Всего конференций"), "0");
    EXPECT_EQ(Row(list, "0 линия. Тип"), "2 - FXO");
    EXPECT_EQ(Row(list, "8 линия. Тип"), "1 - Unknown");

    Select(manager, {0, 1});
    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    list = static_cast<CTBoardProperties*>(manager.lpGetPage())->lpGetList();
    EXPECT_EQ(Row(list, "Мезонинов Е1"), "1");
    EXPECT_EQ(Row(list, "Линий Е1 на первом мезонине Е1 "), "1");
    EXPECT_EQ(Row(list, "Линий Е1 на втором мезонине Е1 "), "<none>");
    EXPECT_EQ(Row(list, "Сигнализация E1"), "EDSS1");

    Select(manager, {0, 1, 0});
    EXPECT_EQ(SWTest::Text(manager.lpGetPage()->hGetWnd(), IDC_ATTIC_KIND), "Monitor 30");
    EXPECT_EQ(SWTest::Text(manager.lpGetPage()->hGetWnd(), IDC_ATTIC_SLOTS), "30");
  });
}

TEST_F(BoardManagerTest, TheCountersPageShowsTheDebugRecord) {
  Configure({0}, 0, 0);
  Open();
  // Filled in before the manager opens, so the page finds these values the first time it reads
  // them.
  fake->debug.dwPack = 0x1234;
  fake->debug.lpwPack[0] = 1;
  fake->debug.lpwPack[1] = 2;
  fake->debug.dwIrqCount = 77;
  RunManager([&](HWND hManager, CTBoardManager& manager) {
    SWTest::Click(hManager, IDC_BM_START);
    // The root is selected when the manager opens, so no Select is needed; its second tab is there
    // because the driver runs.
    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    SWListView* list = static_cast<CTDriverDebug*>(manager.lpGetPage())->lpGetList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Row(list, "dwIrqCount"), "77");
    EXPECT_EQ(Row(list, "dwPack"), "00001234");
    // The row lists 20 words, each followed by a space: the two set above and 18 zeros.
    std::string words = "0001 0002 ";
    for (int i = 0; i < 18; ++i) words += "0000 ";
    EXPECT_EQ(Row(list, "lpwPack"), words);
    EXPECT_EQ(Row(list, "dwDrvError"), "");

    SWTest::SetPos(hManager, IDC_BM_TABS, 0);
    // The failure is set while the other tab is shown, so the counters page meets it when it is
    // opened anew.
    fake->Fail(IOCTL_GET_DEBUG_DATA, ERROR_GEN_FAILURE);
    SWTest::SetPos(hManager, IDC_BM_TABS, 1);
    // When the record cannot be read the list stays empty, and nothing from the earlier reading is
    // shown. The operator gets one box.
    EXPECT_EQ(static_cast<CTDriverDebug*>(manager.lpGetPage())->lpGetList()->dwGetItemCount(), 0u);
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Ошибка");
  EXPECT_EQ(boxes[0].text.rfind("dwGetDebugData. ", 0), 0u) << boxes[0].text;
}

}  // namespace
