// Korvet on the machine: the driver client and the main window through the
// Win32 layer, the wire and the kernel to the QuillMX driver and the simulated
// default machine, all in this process.
#include <CTBoardErrorDialog.h>
#include <CTConfig.h>
#include <CTMainWindow.h>
#include <CTDriver.h>
#include <CTPlay.h>
#include <CTQuillMBoard.h>
#include <CTRecord.h>
#include <BoardManagerIds.h>
#include <CTBoardManager.h>
#include <KorvetIds.h>
#include <TWavFile.h>


#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <qboard/voice_firmware.h>

#include "stack_fixture.h"

namespace {

// The version request and the PCI board list, as the driver answers them now.
TEST_F(KorvetStack, DriverAnswersTheVersionAndTheBoardsOfTheDefaultMachine) {
  CTDriver driver;
  driver.dwOpen();
  ASSERT_EQ(driver.drvQMXGetVersion(), 0u);
  const TDriverVersion& version = driver.GetDriverVersion();
  EXPECT_EQ(version.dwMajor, 10u);
  EXPECT_EQ(version.dwMinor, 2u);
  EXPECT_EQ(version.dwBuild, 5u);
  EXPECT_EQ(version.dwRevision, 10u);
  DWORD count = 0;
  ASSERT_EQ(driver.drvQMXGetPciBoardAmount(&count), 0u);
  ASSERT_EQ(count, 2u);
  TPciBoardInfo info[2] = {};
  ASSERT_EQ(driver.dwDeviceIoControl(IOCTL_GET_PCI_BOARD_INFO, nullptr, 0, info, sizeof(info)), 0u);
  // Board index 0 is the QuillMX and 1 the QuillNX: Korvet.cfg's board records follow this order.
  EXPECT_EQ(info[0].dwBoardType, DWORD(BOARD_TYPE_QUILLMX));
  EXPECT_EQ(info[1].dwBoardType, DWORD(BOARD_TYPE_QUILLNX));
  for (const TPciBoardInfo& board : info) EXPECT_NE(board.dwPort2 ? board.dwPort2 : board.dwPort1, 0u);
}

// The rest of the board list (the direct I/O board information) and the main window on it.
TEST_F(KorvetStack, MainWindowOpensOnTheMachineAndClosesCleanly) {
  Configure({0, 1}, 0, 0);
  Open(nullptr);
  EXPECT_FALSE(window->blIsFatal());
  EXPECT_EQ(window->lpGetDriver()->dwGetBoardCount(), 2u);
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  CloseWindow();
  EXPECT_FALSE(window->blIsWindow());
}

// Start-up with auto-start opens both boards of the default machine and lists every line.
TEST_F(KorvetStack, AutoStartOpensBothBoardsAndListsEveryLine) {
  ConfigureDefaultMachine();
  Open(nullptr);
  CTDriver* driver = window->lpGetDriver();
  ASSERT_TRUE(driver->blIsRunning()) << StartFailure();
  DWORD lines = 0;
  for (const qboard::BoardDesc& board : qboard::DefaultMachine().boards) lines += board.TotalLines();
  EXPECT_EQ(driver->dwGetLineCount(), lines);
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), lines);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  CloseWindow();
}

// The exchange rings an FXO line: the first poll after the board reported it shows the call.
TEST_F(KorvetStack, AnIncomingCallShowsInTheLinesListAtTheNextPoll) {
  ConfigureDefaultMachine();
  Open(nullptr);
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning());
  window->lpGetDriver()->StopPollThread();  // the test makes the polls
  const DWORD line = FirstLine(0, LINE_KIND_FXO);
  DWORD local = 0;
  window->lpGetDriver()->lpGetBoardByLine(line, &local);
  Poll();
  EXPECT_EQ(Image(static_cast<int>(line), COL_SIGNAL), -1);

  ASSERT_TRUE(qboard::RingLine(MachineBoard(0), local).ok);
  int polls = 0;
  for (; polls < 10 && Image(static_cast<int>(line), COL_SIGNAL) != 4; ++polls) {
    Ticks(10);  // one poll period of the board's ticks
    Poll();
  }
  EXPECT_EQ(Image(static_cast<int>(line), COL_SIGNAL), 4) << "the ringing line's signal";
  EXPECT_LE(polls, 3) << "the board's ring filter (200 ms) and at most one poll period";
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  CloseWindow();
}

// The exchange rings an FXO line in an FSK caller-ID mode with an MDMF message: the lines
// list shows the number, the name and the date and time, each in its place.
TEST_F(KorvetStack, AnFskCallerIdShowsTheNumberNameAndDateInTheLinesList) {
  ConfigureDefaultMachine();
  Open(nullptr);
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
  window->lpGetDriver()->StopPollThread();  // the test makes the polls
  const DWORD line = FirstLine(0, LINE_KIND_FXO);
  DWORD local = 0;
  CTQuillMBoard* board = window->lpGetDriver()->lpGetBoardByLine(line, &local);
  ASSERT_NE(board, nullptr);
  TLineCfg config = {};
  board->GetLineConfig(local, &config);
  config.dwAonMode = 3;
  board->SetLineConfig(local, &config);
  ASSERT_EQ(board->dwSetAonParams(local, config.dwAonMode, config.dwAonAmplitude, config.dwAonDelay,
                                  config.dwAonDuration, config.dwAonRetries),
            0u);
  Ticks(3);
  Poll();

  qboard::CallerIdInfo caller;
  caller.format = qboard::CallerIdFormat::Mdmf;
  caller.number = "4951234567";
  caller.name = "IVANOV";
  caller.dateTime = "03141530";
  ASSERT_TRUE(qboard::RingLine(MachineBoard(0), local, caller).ok);
  const int row = static_cast<int>(line);
  for (int polls = 0; polls < 100 && Cell(row, COL_INCOMING).empty(); ++polls) {
    Ticks(10);
    Poll();
  }
  EXPECT_EQ(Cell(row, COL_INCOMING), "OriginNum:4951234567 DestNum: User:IVANOV Date:14/03 Time:15:30 Flags:00");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  CloseWindow();
}

// A board that fails to open: the board error dialog tells why and nothing stays open.
TEST_F(KorvetStack, AFailedBoardOpenShowsTheBoardErrorDialogAndLeavesNothingOpen) {
  ConfigureDefaultMachine();
  MachineBoard(1).Inject([](qboard::BoardFaults& faults) { faults.firmware.receipts = qboard::ReceiptFault::Assertion; });
  std::vector<std::string> dialogs;
  SWTest::SetModalDialogHandler([&](HWND hDialog, DWORD dwDialogId) {
    dialogs.push_back(std::to_string(dwDialogId));
    dialogs.push_back(SWTest::Text(hDialog, 0));
    dialogs.push_back(SWTest::Text(hDialog, IDC_BOARD_ERROR_CODE));
    dialogs.push_back(SWTest::Text(hDialog, IDC_BOARD_ERROR_DEBUG));
    SWTest::Click(hDialog, IDOK);
  });
  Open(nullptr);
  SWTest::SetModalDialogHandler({});

  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[0], "240");
  EXPECT_EQ(dialogs[1], "Ошибка открытия платы");
  EXPECT_EQ(dialogs[2], "Код ошибки 1117. The request could not be performed because of an I/O device error.\r\n");
  EXPECT_NE(dialogs[3].find("dwLoadTrace=10120"), std::string::npos) << dialogs[3];
  EXPECT_NE(dialogs[3].find("Ошибка инициализации платы. Расширенный код ошибки в поле 'lpwPack[0]'. Плата 'упала' в "
                            "'ASSERT'. "),
            std::string::npos)
      << dialogs[3];
  CTDriver* driver = window->lpGetDriver();
  EXPECT_FALSE(driver->blIsRunning());
  EXPECT_EQ(driver->lpGetBoard(0), nullptr);
  EXPECT_EQ(window->lpGetListView()->dwGetItemCount(), 0u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(modals.empty());
  const std::string status = host_.host().StatusText();
  EXPECT_EQ(status.find(", open as handle"), std::string::npos) << status;
  CloseWindow();
}

// Closing the program stops the poll, the interrupt and every board.
TEST_F(KorvetStack, ClosingStopsThePollTheInterruptAndTheBoards) {
  ConfigureDefaultMachine();
  Open(nullptr);
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning());
  std::string status = host_.host().StatusText();
  EXPECT_NE(status.find("interrupt owner"), std::string::npos) << status;
  CloseWindow();
  EXPECT_FALSE(window->blIsWindow());
  EXPECT_EQ(window->lpGetDriver(), nullptr);
  status = host_.host().StatusText();
  EXPECT_EQ(status.find(", open as handle"), std::string::npos) << status;
  EXPECT_EQ(status.find("interrupt owner"), std::string::npos) << status;
}

// A board that halts: the next status read fails, "GlobalError.log" tells the board's state
// and that board's polling stops.
TEST_F(KorvetStack, AHaltedBoardWritesTheErrorLog) {
  ConfigureDefaultMachine();
  Open(nullptr);
  window->lpGetDriver()->StopPollThread();
  MachineBoard(0).Inject([](qboard::BoardFaults& faults) { faults.firmware.nextBlock = qboard::StreamFault::Halt; });
  Ticks(2);
  Poll();
  std::ifstream file(dir / "GlobalError.log", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().rfind("*** Error log for dwBoardHandle: ", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("*** Driver error: "), std::string::npos) << text.str();
  CloseWindow();
}

// The main window on the default machine with a call ringing, rendered to build/korvet-main.png.
// The windows a reviewer looks at: the main window ringing on the default machine,
// the board manager, the connect and record dialogs of an FXO line and a bare
// copy of every dialog template, each written as a picture into one folder.
TEST_F(KorvetStack, Screenshot) {
  ConfigureDefaultMachine();
  Open(nullptr);
  window->lpGetDriver()->StopPollThread();
  const DWORD line = FirstLine(0, LINE_KIND_FXO);
  DWORD local = 0;
  window->lpGetDriver()->lpGetBoardByLine(line, &local);
  qboard::CallerIdInfo caller;
  caller.number = "4951234567";
  ASSERT_TRUE(qboard::RingLine(MachineBoard(0), local, caller).ok);
  Ticks(30);
  Poll();
  const std::filesystem::path folder = KORVET_PICTURES;
  std::filesystem::create_directories(folder);
  auto save = [&](HWND hWindow, const std::string& name) {
    ASSERT_TRUE(SWTest::RunPosted());
    EXPECT_TRUE(SWTest::SavePicture(hWindow, (folder / (name + ".png")).string())) << name;
  };
  window->Move(0, 0, 1000, 600);
  save(window->hGetWnd(), "main");
  SWTest::SetModalDialogHandler([&](HWND hDialog, DWORD dwDialogId) {
    if (dwDialogId == IDD_BOARD_MANAGER) save(hDialog, "board-manager");
    SWTest::Close(hDialog);
  });
  SWTest::TriggerCommand(window->hGetWnd(), ID_BOARD_MANAGER);
  SWTest::SetModalDialogHandler({});
  window->lpGetListView()->SelectItem(static_cast<int>(line), TRUE);
  ASSERT_TRUE(SWTest::RunPosted());
  for (auto [command, name] : {std::pair{ID_CONNECT, "connect"}, std::pair{ID_RECORD_PARAMS, "record"}}) {
    window->PostMessage(WM_COMMAND, command, 0);
    ASSERT_TRUE(SWTest::RunPosted());
    SWDialog* dialog = window->lpGetLineDialog(command, line);
    ASSERT_NE(dialog, nullptr) << name;
    save(dialog->hGetWnd(), name);
  }
  for (DWORD id : SWTest::DialogTemplateIds()) {
    SWDialog dialog(nullptr, nullptr, id, SWDLG_MODELESS);
    ASSERT_EQ(dialog.dwCreate(), 0u) << id;
    save(dialog.hGetWnd(), "template-" + std::to_string(id));
  }
  CloseWindow();
}

// Every text of the main window on the default machine and of every dialog template
// fits the control that shows it.
TEST_F(KorvetStack, EveryTextFitsItsControl) {
  ConfigureDefaultMachine();
  Open(nullptr);
  window->lpGetDriver()->StopPollThread();
  Poll();
  std::vector<std::string> clipped;
  auto check = [&](HWND hWindow, const std::string& name) {
    ASSERT_TRUE(SWTest::RunPosted());
    for (const std::string& text : SWTest::ClippedTexts(hWindow)) clipped.push_back(name + " " + text);
  };
  check(window->hGetWnd(), "main");
  // The board manager with every node of its tree selected in turn, on each of its tabs.
  SWTest::SetModalDialogHandler([&](HWND hDialog, DWORD dwDialogId) {
    CTBMTreeView* tree = window->lpGetBoardManager()->lpGetTree();
    std::vector<HTREEITEM> nodes;
    for (int i = 0; HTREEITEM root = tree->hGetChild(nullptr, i); ++i) nodes.push_back(root);
    for (size_t at = 0; at < nodes.size(); ++at) {
      for (int i = 0; HTREEITEM child = tree->hGetChild(nodes[at], i); ++i) nodes.push_back(child);
    }
    for (HTREEITEM node : nodes) {
      tree->blSelectItem(node);
      ASSERT_TRUE(SWTest::RunPosted());
      for (size_t tab = 0; tab < SWTest::Items(hDialog, IDC_BM_TABS).size(); ++tab) {
        SWTest::SetPos(hDialog, IDC_BM_TABS, static_cast<int>(tab));
        check(hDialog, std::to_string(dwDialogId) + " tab " + std::to_string(tab));
      }
    }
    SWTest::Close(hDialog);
  });
  SWTest::TriggerCommand(window->hGetWnd(), ID_BOARD_MANAGER);
  SWTest::SetModalDialogHandler({});
  const DWORD line = FirstLine(0, LINE_KIND_FXO);
  window->lpGetListView()->SelectItem(static_cast<int>(line), TRUE);
  for (DWORD command : {ID_CONNECT, ID_RECORD_PARAMS, ID_PLAY_PARAMS}) {
    window->PostMessage(WM_COMMAND, command, 0);
    ASSERT_TRUE(SWTest::RunPosted());
    SWDialog* dialog = window->lpGetLineDialog(command, line);
    ASSERT_NE(dialog, nullptr) << command;
    check(dialog->hGetWnd(), std::to_string(command));
  }
  for (DWORD id : SWTest::DialogTemplateIds()) {
    SWDialog dialog(nullptr, nullptr, id, SWDLG_MODELESS);
    ASSERT_EQ(dialog.dwCreate(), 0u) << id;
    check(dialog.hGetWnd(), std::to_string(id));
  }
  std::string report;
  for (const std::string& text : clipped) report += text + "\n";
  EXPECT_TRUE(clipped.empty()) << report;
  CloseWindow();
}

// The machine going away while Korvet runs: each board's failing poll is written to the
// error log once, and the status bar tells that the driver does not answer.
TEST_F(KorvetStack, WhenTheMachineGoesAwayTheStatusBarTellsAndTheLogStaysSmall) {
  ConfigureDefaultMachine();
  Open(nullptr);
  window->lpGetDriver()->StopPollThread();
  Poll();
  EXPECT_TRUE(host_.Stop().clean());
  for (int i = 0; i < 20; ++i) Poll();
  for (int part : {2, 3}) {
    const std::string expected = "D" + std::to_string(part - 2) + ": драйвер не отвечает (ошибка ";
    EXPECT_EQ(Part(part).rfind(expected, 0), 0u) << Part(part);
  }
  std::ifstream file(dir / "GlobalError.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> reports;
  for (size_t at = text.str().find("*** Error log"); at != std::string::npos; at = text.str().find("*** Error log", at + 1)) {
    reports.push_back(text.str().substr(at, text.str().find('\n', at) - at));
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"*** Error log for dwBoardHandle: 0\r", "*** Error log for dwBoardHandle: 1\r"}))
      << text.str();
  CloseWindow();
}

// The FXS hardware dialog's input level goes through the driver to the board's line.
TEST_F(KorvetStack, TheFxsDialogSetsTheLinesInputLevelOnTheBoard) {
  ConfigureDefaultMachine();
  Open(nullptr);
  DWORD line = FirstLine(0, LINE_KIND_FXS);
  DWORD local = 0;
  ASSERT_NE(window->lpGetDriver()->lpGetBoardByLine(line, &local), nullptr);
  window->lpGetListView()->SelectItem(static_cast<int>(line), TRUE);
  ASSERT_TRUE(SWTest::RunPosted());
  window->PostMessage(WM_COMMAND, ID_FXS_HARD_PARAMS, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  SWDialog* dialog = window->lpGetLineDialog(ID_FXS_HARD_PARAMS, line);
  ASSERT_NE(dialog, nullptr);
  SWTest::SetPos(dialog->hGetWnd(), 1253, 4);
  ASSERT_TRUE(SWTest::RunPosted());
  Ticks(3);
  std::optional<qboard::LineView> view = qboard::ViewLine(MachineBoard(0), local);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->rxGain, 4);
  EXPECT_TRUE(boxes.empty());
  SWTest::Click(dialog->hGetWnd(), IDOK);
  ASSERT_TRUE(SWTest::RunPosted());
  auto cfg = std::make_unique<TLineCfg>();
  ASSERT_EQ(CTConfig().dwGetConfigData(cfg.get(), CFG_SECTION_LINE, line), 0u);
  EXPECT_EQ(cfg->iGainIn, 4);
  CloseWindow();
}

// Voice on the QuillMX's first FXO line, seized by Korvet: playback and recording run
// through the line's voice device, the driver's play and record engine and the simulated DSP.
class KorvetVoice : public KorvetStack {
 protected:
  void SetUp() override {
    KorvetStack::SetUp();
    if (HasFatalFailure()) return;
    ConfigureDefaultMachine();
    Open(nullptr);
    ASSERT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
    window->lpGetDriver()->StopPollThread();  // the test makes the polls
    line_ = FirstLine(0, LINE_KIND_FXO);
    board_ = window->lpGetDriver()->lpGetBoardByLine(line_, &local_);
    ASSERT_NE(board_, nullptr);
  }
  void TearDown() override {
    if (window) CloseWindow();
    KorvetStack::TearDown();
  }
  void Seize() {
    ASSERT_EQ(board_->dwSetHook(local_, 1), 0u);
    for (int tick = 0; tick < 100 && !board_->blIsLineActive(local_); ++tick) {
      Ticks(1);
      Poll();
    }
    ASSERT_TRUE(board_->blIsLineActive(local_));
  }
  void EditLine(const std::function<void(TLineCfg&)>& edit) {
    TLineCfg config = {};
    board_->GetLineConfig(local_, &config);
    edit(config);
    board_->SetLineConfig(local_, &config);
  }
  // Only this line selected, then the main window's command.
  void Command(DWORD id) {
    CTListView* list = window->lpGetListView();
    for (int row = list->iGetNextSelected(-1); row >= 0; row = list->iGetNextSelected(row)) list->SelectItem(row, FALSE);
    list->SelectItem(static_cast<int>(line_), TRUE);
    window->dwOnCommand(id, 0);
    ASSERT_TRUE(SWTest::RunPosted());
  }
  std::u16string WriteWav(const char* name, WORD tag, DWORD codec, const std::vector<BYTE>& data) {
    const std::u16string path = (dir / name).u16string();
    TWavFile wav;
    EXPECT_EQ(wav.dwCreate(path.c_str(), tag), 0u);
    wav.wBitsPerSample = 8;
    wav.wBlockAlign = 1;
    wav.dwAvgBytesPerSec = 8000;
    wav.dwCodec = codec;
    DWORD done = 0;
    EXPECT_EQ(wav.dwWrite(data.data(), static_cast<DWORD>(data.size()), &done), 0u);
    wav.dwClose();
    return path;
  }
  // What the line's voice resource on the simulated DSP has played.
  std::vector<uint8_t> Played() {
    std::vector<uint8_t> played;
    MachineBoard(0).WithFirmware([&](qboard::Firmware& fw) {
      const auto& voice = fw.Model<qboard::VoiceFirmware>();
      for (uint32_t i = 0; const qboard::VoiceResourceState* r = voice.Resource(i); ++i) {
        if (!r->played.empty()) played = r->played;
      }
    });
    return played;
  }
  CTVoiceLine* Voice() { return board_->lpGetVoiceResource(local_); }

  DWORD line_ = 0, local_ = 0;
  CTQuillMBoard* board_ = nullptr;
};

std::vector<BYTE> Pattern(size_t bytes) {
  std::vector<BYTE> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<BYTE>(i * 13 + 1);
  return data;
}

// A mu-law file of two write blocks plays whole, then the silence tail; the poll
// takes the ended player away without the error image.
TEST_F(KorvetVoice, AWavFilePlaysToTheLineAndEndsByItself) {
  const std::vector<BYTE> data = Pattern(24000);  // 150 blocks of 20 ms
  const std::u16string path = WriteWav("play.wav", WAVE_FORMAT_MULAW, 2, data);
  EditLine([&](TLineCfg& c) { CopyPath(c.wszPlayFile, path.c_str()); c.dwPlayLoop = 0; });
  Seize();
  Command(ID_START_PLAY);
  ASSERT_EQ(board_->dwIsPlaying(local_), 2u);
  EXPECT_EQ(board_->dwGetPlaybackSize(local_), 24000u);
  EXPECT_EQ(Cell(static_cast<int>(line_), COL_PLAY_FILE), (dir / "play.wav").string());
  for (int poll = 0; poll < 200 && Voice()->blHasPlayer(); ++poll) {
    Ticks(5);
    Poll();
  }
  EXPECT_FALSE(Voice()->blHasPlayer()) << "the poll stops the ended playback";
  EXPECT_EQ(board_->dwGetPlaybackPosition(local_), 24000u);
  EXPECT_NE(Image(static_cast<int>(line_), COL_PLAYED), 19);
  std::vector<uint8_t> expected(data.begin(), data.end());
  expected.insert(expected.end(), 1280, 0xFF);  // 160 ms of mu-law silence
  EXPECT_EQ(Played(), expected);
  EXPECT_TRUE(boxes.empty());
}

// Codec numbers outside 1-8 are refused; a looping file rewinds and plays on until stopped.
TEST_F(KorvetVoice, BadCodecsAreRefusedAndALoopPlaysOnUntilStopped) {
  Seize();
  for (DWORD codec : {0u, 9u}) {
    CTPlay play(Voice());
    EXPECT_EQ(play.dwStart(WriteWav("bad.wav", WAVE_FORMAT_MULAW, codec, Pattern(1600)).c_str(), 0), 11u) << codec;
  }
  const std::vector<BYTE> data = Pattern(3200);
  EditLine([&](TLineCfg& c) { CopyPath(c.wszPlayFile, WriteWav("loop.wav", WAVE_FORMAT_MULAW, 2, data).c_str()); c.dwPlayLoop = 1; });
  Command(ID_START_PLAY);
  for (int poll = 0; poll < 60; ++poll) {
    Ticks(5);
    Poll();
  }
  EXPECT_EQ(board_->dwIsPlaying(local_), 2u) << "a loop never ends by itself";
  const std::vector<uint8_t> played = Played();
  ASSERT_GT(played.size(), 3 * data.size());
  for (size_t i = 0; i < 3 * data.size(); ++i) ASSERT_EQ(played[i], data[i % data.size()]) << i;
  Command(ID_STOP_PLAY);
  EXPECT_FALSE(Voice()->blHasPlayer());
  DWORD error = 0;
  EXPECT_EQ(Voice()->dwIsPlaying(&error), 0u);
  Ticks(5);
  const size_t stopped = Played().size();
  Ticks(50);
  EXPECT_EQ(Played().size(), stopped) << "the header alone ended the play on the board";
  bool playing = false;
  MachineBoard(0).WithFirmware([&](qboard::Firmware& fw) {
    const auto& voice = fw.Model<qboard::VoiceFirmware>();
    for (uint32_t i = 0; const qboard::VoiceResourceState* r = voice.Resource(i); ++i) {
      playing = playing || (r->allocated && r->playMode != 0);
    }
  });
  EXPECT_FALSE(playing);
}

// Recording in one file: the record blocks of the DSP reach rec.WAV whole and in order, and the
// lines list counts them.
TEST_F(KorvetVoice, ARecordingWritesTheLinesBlocksToItsWavFile) {
  EditLine([&](TLineCfg& c) {
    CopyPath(c.wszRecordFile, (u" " + (dir / "rec.wav").u16string() + u" ").c_str());
    c.dwRecordCoder = 1;  // mode 2, mu-law
    c.dwDiskWriteMode = 1;
    c.dwOscillogram = 0;
  });
  Seize();
  Command(ID_START_RECORD);
  const std::string file = (dir / "rec.WAV").string();
  EXPECT_EQ(Cell(static_cast<int>(line_), COL_RECORD_FILE), file);
  for (int poll = 0; poll < 120 && Voice()->dwGetRecordedBytes() < 2 * CTRecord::kBlockBytes; ++poll) {
    Ticks(10);
    Poll();
    Sleep(5);  // the record thread keeps up with the simulated time, even on a loaded machine
  }
  ASSERT_GE(Voice()->dwGetRecordedBytes(), 2 * CTRecord::kBlockBytes);
  // The record thread goes on while the poll shows its count: the cell holds a count between.
  Poll();
  const DWORD dwShown = static_cast<DWORD>(std::stoul(Cell(static_cast<int>(line_), COL_RECORDED)));
  EXPECT_GE(dwShown, 2 * CTRecord::kBlockBytes);
  EXPECT_LE(dwShown, Voice()->dwGetRecordedBytes());
  Command(ID_STOP_RECORD);
  EXPECT_FALSE(Voice()->blHasRecorder());
  TLineCfg config = {};
  board_->GetLineConfig(local_, &config);
  EXPECT_EQ(config.dwRecordEnable, 0u);

  TWavFile wav;
  ASSERT_EQ(wav.dwOpen(file.c_str()), 0u);
  EXPECT_EQ(wav.wFormatTag, WAVE_FORMAT_MULAW);
  EXPECT_EQ(wav.dwCodec, 2u);
  EXPECT_EQ(wav.dwAvgBytesPerSec, 8000u);
  ASSERT_GE(wav.dwGetDataSize(), 2 * CTRecord::kBlockBytes);
  std::vector<BYTE> data(wav.dwGetDataSize());
  DWORD done = 0;
  ASSERT_EQ(wav.dwRead(data.data(), static_cast<DWORD>(data.size()), &done), 0u);
  ASSERT_EQ(done % 160, 0u);
  const uint32_t first = (data[0] * 183u) % 256u;  // block n starts with n * 7 mod 256
  for (uint32_t block = 0; block < done / 160; ++block) {
    const std::vector<uint8_t> expected = qboard::RecordedBlock(2, first + block);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + block * 160)) << block;
  }
}

// The line's play dialog starts the file, follows its progress and, once it has played
// out, shows 100 % with "Воспроизведение" released.
TEST_F(KorvetVoice, ThePlayDialogShowsThePlaybackToItsEnd) {
  const std::u16string path = WriteWav("dialog.wav", WAVE_FORMAT_MULAW, 2, Pattern(8000));
  EditLine([&](TLineCfg& c) { CopyPath(c.wszPlayFile, path.c_str()); c.dwPlayLoop = 0; });
  Seize();
  CTListView* list = window->lpGetListView();
  for (int row = list->iGetNextSelected(-1); row >= 0; row = list->iGetNextSelected(row)) list->SelectItem(row, FALSE);
  list->SelectItem(static_cast<int>(line_), TRUE);
  window->PostMessage(WM_COMMAND, ID_PLAY_PARAMS, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  SWDialog* dialog = window->lpGetLineDialog(ID_PLAY_PARAMS, line_);
  ASSERT_NE(dialog, nullptr);
  HWND hDialog = dialog->hGetWnd();
  EXPECT_EQ(SWTest::Text(hDialog, 11342), "G.711 mu-Law");
  SWTest::Click(hDialog, 1042);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(board_->dwIsPlaying(local_), 2u);
  // Opened again while the line plays, the dialog shows the playback running.
  SWTest::Click(hDialog, IDOK);
  ASSERT_TRUE(SWTest::RunPosted());
  ASSERT_EQ(window->lpGetLineDialog(ID_PLAY_PARAMS, line_), nullptr);
  window->PostMessage(WM_COMMAND, ID_PLAY_PARAMS, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  ASSERT_NE(window->lpGetLineDialog(ID_PLAY_PARAMS, line_), nullptr);
  hDialog = window->lpGetLineDialog(ID_PLAY_PARAMS, line_)->hGetWnd();
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1042));
  for (int step = 0; step < 400 && SWTest::IsChecked(hDialog, 1042); ++step) {
    Ticks(2);
    Sleep(10);
    ASSERT_TRUE(SWTest::RunPosted());
  }
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 1042));
  EXPECT_EQ(SWTest::Pos(hDialog, 11253), 100);
  EXPECT_FALSE(Voice()->blHasPlayer());
  EXPECT_TRUE(boxes.empty());
}

// Disk mode 0 names each recording with its stamp; a change to one file goes on in 5.WAV, and
// with no file the bytes are still counted while nothing more is written.
TEST_F(KorvetVoice, DiskModeChangesDuringARecordingMoveItBetweenFiles) {
  EditLine([&](TLineCfg& c) {
    CopyPath(c.wszRecordFile, (dir / "5.wav").u16string().c_str());
    c.dwRecordCoder = 1;
    c.dwDiskWriteMode = 0;
    c.dwOscillogram = 0;
  });
  Seize();
  Command(ID_START_RECORD);
  const std::string stamped = Cell(static_cast<int>(line_), COL_RECORD_FILE);
  const std::string prefix = (dir / "5[").string();
  ASSERT_EQ(stamped.rfind(prefix, 0), 0u) << stamped;
  EXPECT_EQ(stamped.substr(stamped.size() - 5), "].wav");
  auto recordBlocks = [&](DWORD blocks) {
    for (int poll = 0; poll < 120 && Voice()->dwGetRecordedBytes() < blocks * CTRecord::kBlockBytes; ++poll) {
      Ticks(10);
      Poll();
      Sleep(5);  // the record thread keeps up with the simulated time, even on a loaded machine
    }
    ASSERT_GE(Voice()->dwGetRecordedBytes(), blocks * CTRecord::kBlockBytes);
  };
  recordBlocks(1);
  ASSERT_EQ(Voice()->dwSetRecordFileMode(1), 0u);
  WCHAR name[256];
  Voice()->GetRecordFileName(name, 256);
  EXPECT_EQ(std::u16string(name), (dir / "5.WAV").u16string());
  recordBlocks(1);
  ASSERT_EQ(Voice()->dwSetRecordFileMode(2), 0u);
  const DWORD counted = Voice()->dwGetRecordedBytes();
  recordBlocks(counted / CTRecord::kBlockBytes + 1);
  Command(ID_STOP_RECORD);

  for (const std::string& file : {stamped, (dir / "5.WAV").string()}) {
    TWavFile wav;
    ASSERT_EQ(wav.dwOpen(file.c_str()), 0u) << file;
    EXPECT_GE(wav.dwGetDataSize(), CTRecord::kBlockBytes) << file;
    EXPECT_EQ(wav.dwGetDataSize() % 160, 0u) << file;
  }
  TWavFile one;
  ASSERT_EQ(one.dwOpen((dir / "5.WAV").string().c_str()), 0u);
  EXPECT_LT(one.dwGetDataSize(), counted + CTRecord::kBlockBytes) << "nothing written once the disk mode was 2";
}

// The player's own code comes back from a start that fails; a running playback gives 1.
TEST_F(KorvetVoice, APlaybackThatCannotStartGivesThePlayersCode) {
  Seize();
  const std::u16string missing = (dir / "missing.wav").u16string();
  const std::u16string badCodec = WriteWav("bad.wav", WAVE_FORMAT_MULAW, 9, Pattern(1600));
  const std::u16string good = WriteWav("good.wav", WAVE_FORMAT_MULAW, 2, Pattern(48000));
  const struct {
    const std::u16string* path;
    DWORD expected;
  } cases[] = {{&missing, ERROR_FILE_NOT_FOUND}, {&badCodec, 11}, {&good, 0}, {&good, 1}};
  for (const auto& c : cases) {
    EditLine([&](TLineCfg& cfg) { CopyPath(cfg.wszPlayFile, c.path->c_str()); cfg.dwPlayLoop = 1; });
    EXPECT_EQ(board_->dwStartPlayback(local_), c.expected) << std::filesystem::path(*c.path).filename();
  }
  EXPECT_EQ(board_->dwIsPlaying(local_), 2u);
}

// An HFM file plays as a fax to its end; while the player waits for the fax to be sent, the
// line's events stay the poll's: an on-hook reaches the lines list.
TEST_F(KorvetVoice, AnHfmFilePlaysToFaxSentAndLeavesTheLineEventsToThePoll) {
  const qboard::FaxDocument fax = qboard::DefaultIncomingFax();
  const std::filesystem::path path = dir / "send.hfm";
  {
    std::ofstream out(path, std::ios::binary);
    for (const qboard::FaxPage& page : fax.pages) {
      out.write(FAX_PAGE_MARKER, sizeof FAX_PAGE_MARKER);
      out.write(reinterpret_cast<const char*>(page.dcs.data()), static_cast<std::streamsize>(page.dcs.size()));
      out.write(reinterpret_cast<const char*>(page.data.data()), static_cast<std::streamsize>(page.data.size()));
    }
  }
  EditLine([&](TLineCfg& c) { CopyPath(c.wszPlayFile, path.u16string().c_str()); c.dwPlayLoop = 0; });
  Seize();
  const int row = static_cast<int>(line_);
  // The board's ticks and polls, with time for the player's 200 ms looks at the fax's end.
  auto pollWhilePlaying = [&] {
    for (int poll = 0; poll < 300 && Voice()->blHasPlayer(); ++poll) {
      Ticks(5);
      Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };

  Command(ID_START_PLAY);
  ASSERT_EQ(board_->dwIsPlaying(local_), 18u) << "a file starting with the page mark plays as fax";
  pollWhilePlaying();
  EXPECT_FALSE(Voice()->blHasPlayer()) << "the player ended at fax sent";
  EXPECT_NE(Image(row, COL_PLAYED), 19);
  DWORD reads = 0;
  EXPECT_NE(board_->dwGetPolledFaxWord(local_, &reads) & FAX_STATUS_ENDED, 0u);

  Command(ID_START_PLAY);
  ASSERT_EQ(board_->dwIsPlaying(local_), 18u);
  for (int poll = 0; poll < 5; ++poll) {
    Ticks(1);
    Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Voice()->blHasPlayer()) << "the earlier fax's end does not end this one";
  window->lpGetListView()->SetCell(row, COL_SIGNAL, -1, u"mark");
  ASSERT_TRUE(SWTest::RunPosted());
  ASSERT_EQ(board_->dwSetHook(local_, 0), 0u);
  Ticks(120);  // the exchange takes the on-hook, with no poll between
  // Time for the waiting player to look for the fax's end before the poll reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Poll();
  EXPECT_FALSE(board_->blIsLineActive(local_));
  EXPECT_EQ(Cell(row, COL_SIGNAL), "") << "the poll saw the on-hook";
  pollWhilePlaying();
  EXPECT_FALSE(Voice()->blHasPlayer());
}

// A fax reception stopped before its first page leaves no empty file behind; a received fax
// fills its file; hanging up ends a voice recording and keeps the line armed for the next call.
TEST_F(KorvetVoice, AFaxIsReceivedIntoItsFileAndHangingUpStopsTheRecording) {
  EditLine([&](TLineCfg& c) {
    CopyPath(c.wszRecordFile, (dir / "fax").u16string().c_str());
    c.dwRecordCoder = 8;  // fax receive
    c.dwDiskWriteMode = 1;
    c.dwOscillogram = 0;
  });
  Seize();
  // Some of these stops come before the record thread's first read.
  for (int round = 0; round < 10; ++round) {
    ASSERT_EQ(Voice()->dwStartRecord(9), 0u);
    ASSERT_TRUE(std::filesystem::exists(dir / "fax.hfm"));
    Voice()->dwStopRecord();
    EXPECT_FALSE(std::filesystem::exists(dir / "fax.hfm")) << "an empty fax leaves no file";
  }
  EXPECT_TRUE(boxes.empty()) << "every stop ended its record thread";

  ASSERT_EQ(Voice()->dwStartRecord(9), 0u);
  ASSERT_TRUE(Voice()->blHasRecorder());
  for (int tick = 0; tick < 500 && Voice()->dwGetFaxEndFlag() == 0; ++tick) {
    Ticks(1);
    Poll();
  }
  EXPECT_NE(Voice()->dwGetFaxEndFlag(), 0u) << "the far end's fax came to its end";
  // The record thread writes what the driver holds in its own time.
  for (int wait = 0; wait < 10000 && Voice()->dwGetRecordedBytes() < sizeof FAX_PAGE_MARKER; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Voice()->dwStopRecord();
  std::ifstream fax(dir / "fax.hfm", std::ios::binary);
  std::string head(4, '\0');
  fax.read(head.data(), 4);
  EXPECT_EQ(head, "*DCS") << "the file starts with the first page's mark";

  EditLine([&](TLineCfg& c) { c.dwRecordCoder = 1; });
  Command(ID_START_RECORD);
  ASSERT_TRUE(Voice()->blHasRecorder());
  EXPECT_EQ(Cell(static_cast<int>(line_), COL_RECORD_FILE), (dir / "fax.wav").string());
  Ticks(10);
  Poll();
  ASSERT_EQ(board_->dwSetHook(local_, 0), 0u);
  for (int tick = 0; tick < 100 && Voice()->blHasRecorder(); ++tick) {
    Ticks(1);
    Poll();
  }
  EXPECT_FALSE(Voice()->blHasRecorder()) << "the poll stops the recording on hang-up";
  TLineCfg config = {};
  board_->GetLineConfig(local_, &config);
  EXPECT_EQ(config.dwRecordEnable, 1u) << "the next call records again";
  TWavFile wav;
  EXPECT_EQ(wav.dwOpen((dir / "fax.wav").string().c_str()), 0u) << "the recording's file is complete";
}

// The QuillMX with FXOM lines in place of its FXS lines.
class KorvetOscillogram : public KorvetVoice {
 protected:
  qboard::MachineDesc Machine() override {
    qboard::MachineDesc machine = qboard::DefaultMachine();
    machine.boards[0].attics[0].kind = qboard::AtticKind::FXOM;
    qboard::NormaliseMachine(machine);
    return machine;
  }
};

// The oscillogram of an FXOM line with only the Us lane: its file, named with -Us- and the
// stamp, holds every fourth sample of the board's oscilloscope data, shifted left by 8 bits.
TEST_F(KorvetOscillogram, AnOscillogramWritesTheChosenLaneOfTheInterleavedSamples) {
  line_ = FirstLine(0, LINE_KIND_FXOM);
  board_ = window->lpGetDriver()->lpGetBoardByLine(line_, &local_);
  EditLine([&](TLineCfg& c) {
    CopyPath(c.wszRecordFile, (dir / "osc.wav").u16string().c_str());
    c.dwRecordEnable = 0;
    c.dwOscillogram = 0;
    c.dwLaneW0 = c.dwLaneW1 = c.dwLaneUW = 0;
    c.dwLaneUs = 1;
  });
  Command(ID_START_OSCILLOGRAM);
  ASSERT_TRUE(Voice()->blHasRecorder());
  EXPECT_EQ(Cell(static_cast<int>(line_), COL_RECORD_FILE), "Oscilloscope data");
  // One full record block of 16-bit samples, lanes interleaved W0, W1, UW, Us.
  std::vector<int16_t> samples(CTRecord::kBlockBytes / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37 + 5);
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  for (size_t offset = 0; offset < CTRecord::kBlockBytes; offset += 512) {  // packets stay within 1024 bytes
    std::vector<uint8_t> payload(4 + 512);
    payload[2] = 0x00;
    payload[3] = 0x02;  // 512 data bytes, little-endian
    std::memcpy(payload.data() + 4, bytes + offset, 512);
    ASSERT_TRUE(MachineBoard(0).WithFirmware([&](qboard::Firmware& fw) { fw.Send(0x47, 0, local_, payload); }));
    Ticks(1);
  }
  for (int wait = 0; wait < 500 && Voice()->dwGetRecordedBytes() < CTRecord::kBlockBytes / 4; ++wait) {
    Ticks(1);
    Sleep(10);  // the record thread writes the lane
  }
  EXPECT_EQ(Voice()->dwGetRecordedBytes(), CTRecord::kBlockBytes / 4) << "2 bytes a sample of one lane in four";
  Command(ID_STOP_OSCILLOGRAM);
  EXPECT_FALSE(Voice()->blHasRecorder());

  std::vector<std::filesystem::path> lanes;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("osc-", 0) == 0) lanes.push_back(entry.path());
  }
  ASSERT_EQ(lanes.size(), 1u);
  const std::string name = lanes[0].filename().string();
  EXPECT_EQ(name.rfind("osc-Us-[", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 5), "].wav") << name;
  TWavFile wav;
  ASSERT_EQ(wav.dwOpen(lanes[0].string().c_str()), 0u);
  EXPECT_EQ(wav.dwSampleRate, 500u);
  EXPECT_EQ(wav.wBitsPerSample, 16u);
  EXPECT_EQ(wav.dwCodec, 128u);
  std::vector<int16_t> lane(wav.dwGetDataSize() / 2);
  DWORD done = 0;
  ASSERT_EQ(wav.dwRead(lane.data(), wav.dwGetDataSize(), &done), 0u);
  ASSERT_EQ(lane.size(), samples.size() / 4);
  for (size_t i = 0; i < lane.size(); ++i) {
    ASSERT_EQ(lane[i], static_cast<int16_t>(static_cast<uint16_t>(samples[4 * i + 3]) << 8)) << i;
  }
}

// The connect dialog places a call on an exchange line of the machine: dial
// tone, the number dialled in tone, the far end answering, and the release.
TEST_F(KorvetStack, TheConnectDialogPlacesACallThatTheFarEndAnswers) {
  ConfigureDefaultMachine();
  Open(nullptr);
  const DWORD line = FirstLine(0, LINE_KIND_FXO);
  DWORD local = 0;
  ASSERT_NE(window->lpGetDriver()->lpGetBoardByLine(line, &local), nullptr);
  window->lpGetListView()->SelectItem(static_cast<int>(line), TRUE);
  ASSERT_TRUE(SWTest::RunPosted());
  window->PostMessage(WM_COMMAND, ID_CONNECT, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  SWDialog* dialog = window->lpGetLineDialog(ID_CONNECT, line);
  ASSERT_NE(dialog, nullptr);
  HWND hDialog = dialog->hGetWnd();
  // The board's ticks and polls go on until the dialog shows what is wanted.
  auto until = [&](const std::function<bool()>& condition) {
    for (int i = 0; i < 100 && !condition(); ++i) {
      Ticks(10);
      Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      SWTest::RunPosted();
    }
    return condition();
  };

  ASSERT_TRUE(qboard::AnswerLine(MachineBoard(0), local).ok);
  SWTest::Click(hDialog, 1140);
  ASSERT_TRUE(SWTest::RunPosted());
  ASSERT_TRUE(until([&] { return SWTest::IsEnabled(hDialog, 1135); })) << "the line is seized";
  ASSERT_TRUE(until([&] { return window->lpGetDriver()->lpGetBoard(0)->blIsDialTone(local); }));
  SWTest::Click(hDialog, 1097);
  SWTest::TypeText(hDialog, 1083, "2417");
  SWTest::Click(hDialog, 1135);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1135)) << "until the board has dialled";
  ASSERT_TRUE(until([&] { return SWTest::IsEnabled(hDialog, 1135); }));
  ASSERT_TRUE(until([&] { return qboard::ViewLine(MachineBoard(0), local)->dialled == "2417"; }));
  EXPECT_TRUE(until([&] { return qboard::ViewLine(MachineBoard(0), local)->state == "connected"; }))
      << qboard::ViewLine(MachineBoard(0), local)->state;

  SWTest::Click(hDialog, 1140);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(until([&] { return !qboard::ViewLine(MachineBoard(0), local)->offHook; }));
  EXPECT_TRUE(until([&] { return !SWTest::IsEnabled(hDialog, 1135); }));
  SWTest::Click(hDialog, IDOK);
  ASSERT_TRUE(SWTest::RunPosted());
  CloseWindow();
}

}  // namespace
