// Worker threads and the GUI thread: posting without waiting, reads answered
// from any thread, calls for closed windows dropped, and SWThread's stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <SWTest.h>

#include "test_resources.h"

namespace {

using namespace std::chrono_literals;

// The context handed to WorkerTick. The two counters are atomic because the worker thread writes
// them while the test thread reads them; checkedSeen starts at -1, so a worker that got no answer
// is not taken for one that read 0 or 1.
struct Worker {
  TestDialog* dialog;
  SWListView* list;
  HWND parent;
  std::atomic<int> runs{0};
  std::atomic<int> checkedSeen{-1};
};

// One round of GUI calls made from the worker. Label, edit, check box state and list cell derive
// from the run number, so the final window can be checked against the last run: n = 21 leaves "21"
// and an enabled check box. Returning 0 lets the thread go on.
DWORD WorkerTick(void* context) {
  auto* w = static_cast<Worker*>(context);
  int n = ++w->runs;
  w->dialog->SetItemText(IDC_LABEL, "%d", n);
  w->dialog->SetItemText(IDC_EDIT, "%d", n);
  w->dialog->EnableItem(IDC_CHECK, static_cast<BOOL>(n % 2));
  w->checkedSeen = static_cast<int>(w->dialog->dwIsItemChecked(IDC_CHECK));
  if (w->list) w->list->SetSubItemText(0, 0, "%d", n);
  // Would land in m_Commands if delivered, which is how a test sees whether a closed window's
  // object still gets commands.
  w->dialog->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_LABEL, 0), 0);
  return 0;
}

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestResources();
    dialog = std::make_unique<TestDialog>(nullptr, SWDLG_MODELESS);
    ASSERT_EQ(dialog->dwCreate(), 0u);
  }
  // Destroying the dialog first leaves its pending work in the queue; running it here keeps it out
  // of the next test.
  void TearDown() override {
    dialog.reset();
    SWTest::RunPosted();
  }
  // Plays the GUI thread's message loop until done() holds. It gives up silently after 2000
  // rounds, so its return does not prove that the condition was met.
  void RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      SWTest::RunPosted(10);
      std::this_thread::sleep_for(1ms);
    }
  }
  std::unique_ptr<TestDialog> dialog;
};

TEST_F(ThreadTest, WorkerCallsArePostedAndStopNeverWaitsForTheGuiThread) {
  SWListView list(nullptr, dialog.get(), IDC_LIST, 0, 0, 0, 0, 0, 0);
  list.AddColumn("Канал", 60);
  list.iInsertItem(0, "", -1);
  Worker worker{dialog.get(), &list, dialog->hGetWnd()};
  // Declared after worker, so it is destroyed before the context that its callback uses.
  SWThread thread;
  thread.SetPeriod(1);
  thread.SetContext(&worker);
  thread.SetCallback(WorkerTick);
  ASSERT_EQ(thread.dwStart(), 0u);
  RunUntil([&] { return worker.runs > 20; });
  // The GUI thread stops the worker without running its queue: the worker's posts never block it.
  thread.Stop();
  // Read after Stop, this is the number of the last tick, and the posts still queued end with that
  // tick's values.
  int runs = worker.runs;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(worker.runs, runs);  // no callback after Stop
  EXPECT_EQ(worker.checkedSeen, 1);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(SWTest::Text(dialog->hGetWnd(), IDC_LABEL), std::to_string(runs));
  EXPECT_EQ(SWTest::IsEnabled(dialog->hGetWnd(), IDC_CHECK), runs % 2 == 1);
  WCHAR text[16];
  list.iGetSubItemText(0, 0, text, 16);
  std::string shown = std::to_string(runs);
  EXPECT_EQ(std::u16string(text), std::u16string(shown.begin(), shown.end()));
  // Edit changes made by the worker reach the dialog as EN_CHANGE, on the GUI thread.
  size_t edits = 0;
  for (const CommandSeen& c : dialog->m_Commands) edits += c.dwId == IDC_EDIT && c.dwCode == EN_CHANGE;
  EXPECT_GE(edits, 1u);
}

// The worker keeps a raw pointer to the dialog. The window may close during the ticks, but the
// object must outlive them, so Stop comes before the reset.
TEST_F(ThreadTest, CallsForAWindowClosedWhileTheWorkerPostsAreDropped) {
  Worker worker{dialog.get(), nullptr, dialog->hGetWnd()};
  SWThread thread;
  thread.SetPeriod(1);
  thread.SetContext(&worker);
  thread.SetCallback(WorkerTick);
  ASSERT_EQ(thread.dwStart(), 0u);
  RunUntil([&] { return worker.runs > 5; });
  SWTest::Close(dialog->hGetWnd());
  ASSERT_FALSE(dialog->blIsWindow());
  int runsAtClose = worker.runs;
  RunUntil([&] { return worker.runs > runsAtClose + 10; });
  thread.Stop();
  // Work still queued for the closed window runs after the object is gone.
  dialog.reset();
  EXPECT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(dialog, nullptr);
}

TEST_F(ThreadTest, CommandsPostedToAClosedWindowDoNotReachItsObject) {
  Worker worker{dialog.get(), nullptr, dialog->hGetWnd()};
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) WorkerTick(&worker);
  });
  // Joined before the close, so the 100 commands are queued while the window exists and find it
  // closed when the queue runs.
  poster.join();
  SWTest::Close(dialog->hGetWnd());
  EXPECT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(dialog->m_Commands.empty());
}

DWORD CountTick(void* context) {
  ++*static_cast<std::atomic<int>*>(context);
  return 0;
}

struct SelfStop {
  SWThread* thread;
  std::atomic<int> runs{0};
};

DWORD StopFromCallback(void* context) {
  auto* s = static_cast<SelfStop*>(context);
  ++s->runs;
  // Runs on the thread being stopped, so a Stop that waited here for that thread to end would wait
  // for itself.
  s->thread->Stop();
  return 0;
}

TEST(SWThreadTest, RunsOncePerPeriodUntilStopped) {
  std::atomic<int> runs{0};
  SWThread thread;
  EXPECT_EQ(thread.dwStart(), 87u);  // no callback
  thread.SetPeriod(2);
  thread.SetContext(&runs);
  thread.SetCallback(CountTick);
  ASSERT_EQ(thread.dwStart(), 0u);
  EXPECT_EQ(thread.dwStart(), 170u);
  while (runs < 5) std::this_thread::sleep_for(1ms);
  thread.Stop();
  EXPECT_FALSE(thread.blIsRunning());
  int stopped = runs;
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runs, stopped);
  // A stopped thread starts again.
  ASSERT_EQ(thread.dwStart(), 0u);
  while (runs < stopped + 2) std::this_thread::sleep_for(1ms);
  thread.Stop();
}

TEST(SWThreadTest, StopFromTheCallbackEndsTheWork) {
  SWThread thread;
  SelfStop state{&thread};
  thread.SetPeriod(1);
  thread.SetContext(&state);
  thread.SetCallback(StopFromCallback);
  ASSERT_EQ(thread.dwStart(), 0u);
  while (thread.blIsRunning()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(state.runs, 1);
}

TEST(SWThreadTest, FailingCallbackEndsTheWork) {
  SWThread thread;
  thread.SetPeriod(1);
  thread.SetCallback([](void*) -> DWORD { return 1; });
  ASSERT_EQ(thread.dwStart(), 0u);
  while (thread.blIsRunning()) std::this_thread::sleep_for(1ms);
  thread.Stop();
}

TEST_F(ThreadTest, WorkerMessageBoxesNeverBlockTheWorker) {
  std::vector<SWTest::MessageBoxCall> shown;
  SWTest::SetMessageBoxHandler([&](const SWTest::MessageBoxCall& call) {
    shown.push_back(call);
    return IDOK;
  });
  int okAnswer = -1;
  int questionAnswer = -1;
  std::thread worker([&] {
    okAnswer = SWMessageBox(nullptr, "Play thread terminated", "Programmer error", MB_OK | MB_ICONERROR);
    questionAnswer = SWMessageBox(nullptr, "Остановить плату?", "Подтвердить", MB_YESNO | MB_ICONQUESTION);
  });
  worker.join();  // the GUI thread has not run its queue: the worker did not wait for it
  EXPECT_EQ(okAnswer, IDOK);
  // 0 is no button's answer. The question is not shown later either, which is why shown ends with
  // a single entry.
  EXPECT_EQ(questionAnswer, 0);
  EXPECT_TRUE(shown.empty());
  SWTest::RunPosted();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Play thread terminated");
  // The handler refers to the local vector shown, so it has to be removed before that vector is
  // destroyed.
  SWTest::SetMessageBoxHandler({});
}

}  // namespace
