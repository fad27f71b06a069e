// The main window: start-up with and without the driver, the lines list of the
// started boards, the close question and what closing stops.

#include <CTBoardErrorDialog.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>
#include <CTConfig.h>

#include <sys/wait.h>
#include <unistd.h>

#include "window_fixture.h"

namespace {

using MainWindowTest = WindowTest;

// The boards give 8 and 30 lines, 38 rows in all. In a cell such as "E1TS [1:8]" the first number
// is the board and the second the line counted through all boards, so board 1 runs from 8 to 37.
TEST_F(MainWindowTest, AutoStartFillsTheListWithEveryLineAndItsKind) {
  Configure({0, 1});
  Open();
  CTListView* list = window->lpGetListView();
  ASSERT_EQ(list->dwGetItemCount(), 38u);
  EXPECT_EQ(Cell(0, COL_LINE), "FXO  [0:0]");
  EXPECT_EQ(Image(0, COL_LINE), 0);
  EXPECT_EQ(Cell(4, COL_LINE), "FXS  [0:4]");
  EXPECT_EQ(Image(4, COL_LINE), 3);
  EXPECT_EQ(Cell(8, COL_LINE), "E1TS [1:8]");
  EXPECT_EQ(Image(8, COL_LINE), 2);
  EXPECT_EQ(Cell(37, COL_LINE), "E1TS [1:37]");
  EXPECT_EQ(Cell(3, COL_RECORD_FILE), "3.wav");
  EXPECT_EQ(Part(0), "Всего линий: 38");
  EXPECT_EQ(Part(1), "Выбрана линия: 0");
  EXPECT_TRUE(list->blIsSelected(0));
  EXPECT_TRUE(window->lpGetDriver()->blIsPolling());
  EXPECT_TRUE(fake->blInterruptStarted());
  EXPECT_TRUE(window->lpGetToolBar()->blIsButtonEnabled(ID_START_PLAY));
  EXPECT_TRUE(boxes.empty());
}

// Each tool-bar button has a picture of its own and is named by its tool tip.
TEST_F(MainWindowTest, ToolBarButtonsHaveTheirOwnPicturesAndTips) {
  Configure({0}, 0, 0);
  Open();
  const std::vector<SWTest::ToolButton> buttons = SWTest::ToolButtons(window->hGetWnd());
  std::vector<std::pair<DWORD, std::string>> tips;
  for (const SWTest::ToolButton& button : buttons) tips.emplace_back(button.dwCommand, button.tip);
  EXPECT_EQ(tips, (std::vector<std::pair<DWORD, std::string>>{
                      {40001, "Менеждер плат (Ctrl+O)"},
                      {40078, "Начать воспроизведение"},
                      {40079, "Остановить воспроизведение"},
                      {40080, "Начать запись"},
                      {40081, "Остановить запись"},
                      {40082, "Начать запись осцилограмм"},
                      {40083, "Остановить запись осцилограмм"},
                      {40070, "Аппаратные параметры FXS для группы каналов"},
                      {40072, "Аппаратные параметры FXO(M) для группы каналов"},
                      {40005, "Завершить работу программы (Ctrl+X)"},
                  }));
  for (size_t i = 0; i < buttons.size(); ++i) {
    ASSERT_EQ(buttons[i].pixels.size(), 256u) << buttons[i].dwCommand;
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(buttons[i].pixels, buttons[j].pixels) << buttons[i].dwCommand << " looks like " << buttons[j].dwCommand;
    }
  }
}

TEST_F(MainWindowTest, WithoutAutoStartTheListStaysEmpty) {
  // The boards are configured as before, but with these arguments none is opened. Commands that
  // need lines are disabled, while the board manager stays within reach.
  Configure({0, 1}, 0, 0);
  Open();
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
  EXPECT_EQ(fake->Count(IOCTL_OPEN_BOARD), 0u);
  EXPECT_FALSE(window->lpGetMenu()->blIsItemEnabled(ID_GROUP_CONNECT));
  EXPECT_FALSE(window->lpGetToolBar()->blIsButtonEnabled(ID_START_RECORD));
  EXPECT_TRUE(window->lpGetMenu()->blIsItemEnabled(ID_BOARD_MANAGER));
}

TEST_F(MainWindowTest, NoDriverShowsTheMessageAndClosesWithoutAsking) {
  fake->dwOpenError = ERROR_FILE_NOT_FOUND;
  Open();
  EXPECT_TRUE(window->blIsFatal());
  window->dwDispatchLoop();  // the window closes itself
  EXPECT_FALSE(window->blIsWindow());
  // One box is the driver error alone; a close question would have made it two.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Ошибка");
  EXPECT_EQ(boxes[0].text,
            "CTDriver::dwOpen. Ошибка открытия драйвера 'QuillMX'. Дальнейшая работа невозможна. Системный код "
            "ошибки 2. Проверьте установлен ли драйвер 'QuillMX' в системе.");
}

TEST_F(MainWindowTest, ClosingAsksThenStopsThePollTheInterruptAndTheBoards) {
  Configure({0, 1});
  Open();
  // The message box handler returns this answer, so the first exit is declined: the window stays
  // and the exit button must not remain pressed.
  answer = IDNO;
  window->PostMessage(WM_COMMAND, ID_EXIT, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(window->blIsWindow());
  EXPECT_FALSE(window->lpGetToolBar()->blIsButtonChecked(ID_EXIT));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Завершить работу программы?");

  // The size set here is the one looked for in the saved window section after closing.
  window->Move(10, 10, 900, 640);
  ASSERT_TRUE(SWTest::RunPosted());
  CloseWindow();
  EXPECT_FALSE(window->blIsWindow());
  EXPECT_EQ(window->lpGetDriver(), nullptr);
  EXPECT_FALSE(fake->blInterruptStarted());
  EXPECT_FALSE(fake->blIsOpen(0));
  EXPECT_FALSE(fake->blIsOpen(1));
  // Counted after the close and again a quarter of a second later: a poll that was still running
  // would have read the line status in between.
  size_t reads = fake->Count(IOCTL_GET_LINE_STATUS);
  usleep(250 * 1000);
  EXPECT_EQ(fake->Count(IOCTL_GET_LINE_STATUS), reads);
  TWindowCfg saved = {};
  // A separate CTConfig reads the sections back, so the values come from what closing saved and
  // not from the window's own state.
  CTConfig config;
  ASSERT_EQ(config.dwGetConfigData(&saved, CFG_SECTION_WINDOW, 0), 0u);
  EXPECT_EQ(saved.dwWidth, 900);
  EXPECT_EQ(saved.dwHeight, 640);
  TColumnsCfg columns = {};
  ASSERT_EQ(config.dwGetConfigData(&columns, CFG_SECTION_COLUMNS, 0), 0u);
  EXPECT_GT(columns.dwColumnWidth[0], 0u);
}

TEST_F(MainWindowTest, CommandsOutsideTheRangeAndDialogsNotYetThereChangeNothing) {
  Configure({0, 1});
  Open();
  // All of these carry 5, a valid line among the 38, so the number is not what makes them
  // harmless; the last post uses 5000 to cover that case.
  for (DWORD id : {40000u, 40084u, 40012u, 40008u, 40046u, 40010u}) {
    window->PostMessage(WM_COMMAND, id, 5);
  }
  window->PostMessage(WM_COMMAND, 40010, 5000);  // a close command naming no line
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(window->blIsWindow());
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 38u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, ListKeysSelectAllAndOpenTheGroupCommands) {
  Configure({0, 1});
  Open();
  CTListView* list = window->lpGetListView();
  list->SelectItem(12, TRUE);  // a row becoming selected is the current line
  // Until the queue runs, the current line and the status text need not have followed the
  // selection.
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(window->Saw(ID_CURRENT_LINE, 12));
  EXPECT_EQ(window->dwGetCurrentLine(), 12u);
  EXPECT_EQ(list->dwGetCurrentItem(), 12u);
  EXPECT_EQ(Part(1), "Выбрана линия: 12");
  // A takes one modifier and N, R and Z the other. A must select all 38 rows, N and R must yield
  // the group connect and record commands, and none of the keys may yield group play.
  SWTest::PressKey(list->hGetWnd(), 'A', false, true);
  SWTest::PressKey(list->hGetWnd(), 'N', true, false);
  SWTest::PressKey(list->hGetWnd(), 'R', true, false);
  SWTest::PressKey(list->hGetWnd(), 'Z', true, false);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(list->dwGetSelectedCount(), 38u);
  EXPECT_TRUE(window->Saw(ID_GROUP_CONNECT, 0));
  EXPECT_TRUE(window->Saw(ID_GROUP_RECORD, 0));
  EXPECT_FALSE(window->Saw(ID_GROUP_PLAY, 0));
}

TEST_F(MainWindowTest, StoppedDevicesEmptyTheListAndItsCellsStayUntouched) {
  Configure({0, 1});
  Open();
  // Only the notice is posted. The driver and its boards are still there, which is why board 0 can
  // be polled by hand below.
  window->PostMessage(WM_COMMAND, ID_DEVICES_STOPPED, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
  fake->Event(0, 1, LINE_STATUS_DIAL_TONE, LINE_STATUS_DIAL_TONE);
  EXPECT_EQ(window->lpGetDriver()->lpGetBoard(0)->dwPoll(), 0u);  // without a list the poll reads nothing
  EXPECT_FALSE(window->lpGetMenu()->blIsItemEnabled(ID_SELECT_ALL));
}

// Records written by korvetcfg start the named boards at program start.
TEST_F(MainWindowTest, KorvetCfgToolConfiguresTheBoardsToStart) {
  // Single quotes make the shell pass a path with spaces as one argument.
  std::string command = std::string(KORVET_CFG_TOOL) + " --dir '" + dir.string() + "' --master 1 --board 0 '" +
                        image.string() + "' --board 1 '" + image.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // A call the tool refuses must show in its exit status; the redirection merely keeps its error
  // text out of the test output.
  EXPECT_NE(std::system((std::string(KORVET_CFG_TOOL) + " --board 16 x 2>/dev/null").c_str()), 0);
  Open();
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 38u);
  EXPECT_EQ(Cell(0, COL_LINE), "E1TS [1:0]");  // the master's lines come first
  EXPECT_EQ(Cell(30, COL_LINE), "FXO  [0:30]");
}

// The real program refuses to start while another instance holds the mutex.
TEST(SingleInstance, SecondInstanceExitsAtOnce) {
  // mkdtemp writes the unique name over the X characters in place, so this has to be a writable
  // array.
  char folder[] = "/tmp/korvet-instance-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Set before the mutex is created and before the fork, so that this process and the program it
  // starts see the same folder.
  setenv("XDG_RUNTIME_DIR", folder, 1);
  auto first = std::make_unique<SWMutex>(KORVET_MUTEX_NAME);
  ASSERT_EQ(first->dwCreate(0), 0u);
  pid_t child = fork();
  // The child sets a variable and replaces itself with the program. Should execl fail, _exit ends
  // it without running the remaining tests a second time, and 127 fails the exit status check.
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(KORVET_PROGRAM, KORVET_PROGRAM, "--dir", folder, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  int waited = 0;
  // Waits up to 100 times 50 ms, 5 seconds in all. waitpid with WNOHANG gives 0 while the child
  // runs. At 100 the first condition ends the loop without another wait, so the child has not been
  // reaped yet.
  for (; waited < 100 && waitpid(child, &status, WNOHANG) == 0; ++waited) usleep(50 * 1000);
  if (waited == 100) {
    kill(child, SIGKILL);
    // The killed child is waited for as well, so that it does not remain as a zombie.
    waitpid(child, &status, 0);
    FAIL() << "the second instance kept running";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "Korvet.cfg"));  // it read nothing
  // The mutex is released before the folder named by XDG_RUNTIME_DIR is deleted.
  first.reset();
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The board error dialog reads the debug record again; when that read fails it shows the record
// the start kept, not a zeroed one.
TEST_F(MainWindowTest, TheBoardErrorDialogShowsTheKeptRecordWhenTheReadAgainFails) {
  Configure({0});
  Open();
  fake->debug.dwLoadTrace = 10193;
  CTDriver* driver = window->lpGetDriver();
  ASSERT_EQ(driver->dwGetDebugData(), 0u);
  fake->Fail(IOCTL_GET_DEBUG_DATA, ERROR_GEN_FAILURE);
  std::string shown;
  SWTest::SetModalDialogHandler([&](HWND hDialog, DWORD) {
    shown = SWTest::Text(hDialog, IDC_BOARD_ERROR_DEBUG);
    SWTest::Click(hDialog, IDOK);
  });
  CTBoardErrorDialog dialog(window.get(), driver);
  dialog.dwCreate();
  SWTest::SetModalDialogHandler({});
  EXPECT_NE(shown.find("dwLoadTrace=10193"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ошибка выделения памяти при инициализации линии"), std::string::npos) << shown;
}

}  // namespace
