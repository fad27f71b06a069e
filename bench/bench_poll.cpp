// One tick of Korvet's line poll: 16 boards of 256 lines read their status
// blocks (1024 of them have global numbers and rows) and every row changes
// its signal, DTMF and level cells. "poll_ms" is the poll thread's share,
// "gui_ms" the GUI thread's (posted commands, menu refresh, list repaint).
#include <benchmark/benchmark.h>

#include <SWTest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include <CTConfig.h>
#include <CTDriver.h>
#include <CTListView.h>
#include <CTMainWindow.h>
#include <CTQuillMBoard.h>
#include <CTText.h>
#include <KorvetPaths.h>
#include <KorvetResources.h>

#include "fake_device.h"

namespace {

constexpr DWORD kBoards = 16;
constexpr DWORD kLines = 256;

// Builds the whole application around a fake driver. The configuration and the fake boards are
// complete before the window is created, and fake is shared with the window's device so that later
// events can still be raised from here.
struct Machine {
  Machine() {
    // The last argument 0 keeps a platform already set in the environment; otherwise no display is
    // needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The process id keeps runs at the same time out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("korvet-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::u16string wide = folder.u16string();
    SetKorvetFolder(wide.c_str());
    std::filesystem::path image = folder / "board.img";
    std::ofstream(image, std::ios::binary) << std::string(4096, 'x');
    CTConfig config;
    config.CreateDefaultFile();
    TDriverCfg driver = {};
    driver.dwAutoStart = 1;
    dwPutDriverConfigData(&driver);
    auto board = std::make_unique<TBoardCfg>();
    fake = std::make_shared<FakeDriver>();
    for (DWORD i = 0; i < kBoards; ++i) {
      // One heap record serves all boards, since the defaults are filled in afresh for each index
      // before the board's own fields are set.
      FillDefaults(board.get(), CFG_SECTION_BOARD, i);
      board->dwUsed = 1;
      CopyPath(board->szLoaderFile, image.u16string().c_str());
      dwPutBoardConfigData(board.get(), i);
      FakeBoardSpec spec;
      // Gives each board its own port, 0x100 apart: board 3 gets 0xC300 and board 15 gets 0xCF00.
      // Even boards have FXO lines and odd ones FXS.
      spec.dwPort2 = 0xC000 + i * 0x100;
      spec.kinds.assign(kLines, i % 2 ? LINE_KIND_FXS : LINE_KIND_FXO);
      fake->boards.push_back(spec);
    }
    RegisterKorvetResources();
    // Answers each message box with OK, so that none waits for a user.
    SWTest::SetMessageBoxHandler([](const SWTest::MessageBoxCall&) { return IDOK; });
    window = std::make_unique<CTMainWindow>(nullptr, nullptr, nullptr, 1, 0, std::make_unique<FakeDevice>(fake));
    window->dwCreate(1, 0, 0);
    SWTest::RunPosted();
    window->lpGetDriver()->StopPollThread();  // the benchmark runs the ticks
  }
  // The window goes first and the work it posted is run, all before the folder it was configured
  // with is deleted.
  ~Machine() {
    window.reset();
    SWTest::RunPosted();
    SetKorvetFolder(nullptr);
    std::filesystem::remove_all(folder);
  }
  // Makes consecutive ticks differ in all three cells: the signal alternates between dial tone and
  // busy, the digits spell the tick, and the level parameter is the tick modulo 16. Tick 17 gives
  // dial tone, "17" and 1; tick 18 gives busy, "18" and 2.
  void ChangeEveryLine(DWORD tick) {
    for (DWORD b = 0; b < kBoards; ++b) {
      for (DWORD line = 0; line < kLines; ++line) {
        DWORD bit = tick % 2 ? LINE_STATUS_DIAL_TONE : LINE_STATUS_BUSY;
        fake->Event(b, line, bit | LINE_STATUS_DTMF_DIGITS | LINE_STATUS_LEVEL, bit | LINE_STATUS_DTMF_DIGITS,
                    [tick](TLineStatus& s) {
                      std::snprintf(s.szDtmfDigits, sizeof(s.szDtmfDigits), "%u", tick);
                      s.dwEventParam = tick % 16;
                    });
      }
    }
  }
  std::filesystem::path folder;
  std::shared_ptr<FakeDriver> fake;
  std::unique_ptr<CTMainWindow> window;
};

// Made by the first run and taken down by main, while the libraries' own statics (and the main
// thread's text converters) still live: the window writes its configuration as it goes.
std::unique_ptr<Machine> theMachine;

void BM_PollSixteenBoards(benchmark::State& state) {
  if (!theMachine) theMachine = std::make_unique<Machine>();
  Machine& machine = *theMachine;
  CTDriver* driver = machine.window->lpGetDriver();
  double pollSeconds = 0, guiSeconds = 0;
  DWORD tick = 0;
  for (auto _ : state) {
    machine.ChangeEveryLine(++tick);
    auto start = std::chrono::steady_clock::now();
    for (DWORD b = 0; b < kBoards; ++b) driver->lpGetBoard(b)->dwPoll();
    auto polled = std::chrono::steady_clock::now();
    SWTest::RunPosted();
    auto shown = std::chrono::steady_clock::now();
    double poll = std::chrono::duration<double>(polled - start).count();
    double gui = std::chrono::duration<double>(shown - polled).count();
    pollSeconds += poll;
    guiSeconds += gui;
    state.SetIterationTime(poll + gui);
  }
  state.counters["poll_ms"] = benchmark::Counter(pollSeconds * 1000 / state.iterations());
  state.counters["gui_ms"] = benchmark::Counter(guiSeconds * 1000 / state.iterations());
  state.counters["rows"] = benchmark::Counter(machine.window->lpGetListView()->dwGetItemCount());
}
BENCHMARK(BM_PollSixteenBoards)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  theMachine.reset();
  benchmark::Shutdown();
  return 0;
}
