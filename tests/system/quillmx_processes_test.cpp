// Programs as the QuillMX driver tells them apart: one main-device handle per process, 32
// processes at most, the last close of all, and a killed process's handles.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include <quill/device_names.h>
#include <quill/ioctl_codes.h>

#include "driver_view.h"
#include "quillmx_system.h"

namespace qmxsys {
namespace {

constexpr size_t kProcessContexts = 32;

// The answer of a process refused a context (0xC0000016).
const std::string kNoContext = "error " + std::to_string(ERROR_MORE_DATA);

std::string PingCommand(int handle) {
  char command[48];
  snprintf(command, sizeof command, "control %d %x 0 4", handle, IOCTL_PING);
  return command;
}

class QuillMxProcesses : public QuillMxSystem {
 protected:
  static bool Ping(HANDLE main) {
    DWORD answer = 0, returned = 0;
    return DeviceIoControl(main, IOCTL_PING, nullptr, 0, &answer, sizeof answer, &returned, nullptr) && answer == 1;
  }
};

// A process holds one context: its second main-device handle is refused and so is the ISDNM
// device, which would need a context of its own; its first handle goes on, and another
// process is let in.
TEST_F(QuillMxProcesses, AProcessHoldsOneMainDeviceHandle) {
  HANDLE first = Open(QUILLMX_WIN32_NAME);
  ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
  for (const char* name : {QUILLMX_WIN32_NAME, QUILLMX_ISDNM_WIN32_NAME}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Open(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  }
  EXPECT_TRUE(Ping(first));
  Client other;
  EXPECT_EQ(other.Open(QUILLMX_WIN32_NAME), "handle 0");
  EXPECT_EQ(other.Ask(PingCommand(0)), "ok 4 1");
  const DriverView view = ReadDriverView();
  EXPECT_EQ(view.openCount, 2);
  EXPECT_EQ(view.heldContexts, 2u);

  EXPECT_TRUE(CloseHandle(first));
  HANDLE again = Open(QUILLMX_WIN32_NAME);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(again);
}

// Closes that leave a handle of the main or ISDNM device open change nothing driver-wide;
// the last one, from whichever process, shuts the driver's work down: the board failure is
// forgotten and every context is free.
TEST_F(QuillMxProcesses, TheLastCloseClosesEverything) {
  HANDLE mine = Open(QUILLMX_WIN32_NAME);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE) << GetLastError();
  Client mainUser;
  Client isdnmUser;
  ASSERT_EQ(mainUser.Open(QUILLMX_WIN32_NAME), "handle 0");
  ASSERT_EQ(isdnmUser.Open(QUILLMX_ISDNM_WIN32_NAME), "handle 0");
  MarkBoardFailure();
  EXPECT_FALSE(Ping(mine));
  EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);

  EXPECT_TRUE(CloseHandle(mine));
  EXPECT_EQ(mainUser.Ask(PingCommand(0)), "error " + std::to_string(ERROR_IO_DEVICE)) << "not the last close";
  EXPECT_EQ(mainUser.Ask("close 0"), "closed");
  DriverView view = ReadDriverView();
  EXPECT_EQ(view.openCount, 1);
  EXPECT_EQ(view.errorState, kBoardFailureState);
  EXPECT_EQ(view.heldContexts, 1u);

  EXPECT_EQ(isdnmUser.Ask("close 0"), "closed");
  view = ReadDriverView();
  EXPECT_EQ(view.openCount, 0);
  EXPECT_EQ(view.errorState, 0u);
  EXPECT_EQ(view.heldContexts, 0u);
  EXPECT_EQ(view.openBoards, 0u);
  mine = Open(QUILLMX_WIN32_NAME);
  EXPECT_TRUE(Ping(mine));
  CloseHandle(mine);
}

// 32 processes hold the main device and the 33rd is refused. One of them, killed, leaves
// its context to the next process; processes that exit with their handle open are closed
// the same way.
TEST_F(QuillMxProcesses, ThirtyTwoProcessesAndAKilledOnesPlace) {
  std::vector<std::unique_ptr<Client>> holders;
  for (size_t i = 0; i < kProcessContexts; ++i) holders.push_back(std::make_unique<Client>());
  Client late;  // all start together; they open in turn
  for (size_t i = 0; i < kProcessContexts; ++i) {
    ASSERT_EQ(holders[i]->Open(QUILLMX_WIN32_NAME), "handle 0") << "process " << i;
  }
  EXPECT_EQ(late.Open(QUILLMX_WIN32_NAME), kNoContext);
  EXPECT_EQ(Open(QUILLMX_WIN32_NAME), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(ReadDriverView().heldContexts, kProcessContexts);
  EXPECT_TRUE(WaitForConnections(kProcessContexts)) << "refused opens keep no connection";

  EXPECT_EQ(holders[7]->Kill(), 128 + SIGKILL);
  EXPECT_TRUE(WaitForConnections(kProcessContexts - 1));
  EXPECT_EQ(late.Open(QUILLMX_WIN32_NAME), "handle 0");
  EXPECT_EQ(late.Ask(PingCommand(0)), "ok 4 1");
  DriverView view = ReadDriverView();
  EXPECT_EQ(view.openCount, static_cast<int32_t>(kProcessContexts));
  EXPECT_EQ(view.heldContexts, kProcessContexts);

  for (auto& holder : holders) holder->EndInput();  // each exits with its handle open
  holders.clear();
  EXPECT_TRUE(WaitForConnections(1));
  view = ReadDriverView();
  EXPECT_EQ(view.openCount, 1);
  EXPECT_EQ(view.heldContexts, 1u);
}

// A killed process that held the ISDNM device and waited on the other side devices: its
// reads are cancelled, its handles closed, and each device takes its next user.
TEST_F(QuillMxProcesses, AKilledProcessLeavesTheSideDevicesFree) {
  struct Case {
    const char* device;
    std::vector<std::string> reads;  // the answers to its reads, by their start
  };
  const std::vector<Case> cases = {
      {QUILLMX_ISDNM_WIN32_NAME, {}},
      {QUILLMX_MONITOR_WIN32_NAME, {"ok ", "pending"}},  // the inventory, then nothing
      {QUILLMX_TRACER_WIN32_NAME, {"pending"}},
      {QM_ISDN_STREAM_WIN32_NAME, {"pending"}},
  };
  Client reader;
  for (size_t handle = 0; handle < cases.size(); ++handle) {
    SCOPED_TRACE(cases[handle].device);
    ASSERT_EQ(reader.Open(cases[handle].device), "handle " + std::to_string(handle));
    for (const std::string& answer : cases[handle].reads) {
      EXPECT_EQ(reader.Ask("read " + std::to_string(handle) + " 65536").rfind(answer, 0), 0u) << answer;
    }
  }
  EXPECT_EQ(ReadDriverView().heldContexts, 1u) << "the ISDNM device's";
  EXPECT_EQ(reader.Kill(), 128 + SIGKILL);
  EXPECT_TRUE(WaitForConnections(0));
  EXPECT_EQ(ReadDriverView().openCount, 0);
  EXPECT_EQ(ReadDriverView().heldContexts, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    HANDLE device = Open(c.device);
    EXPECT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(device);
  }
}

}  // namespace
}  // namespace qmxsys
