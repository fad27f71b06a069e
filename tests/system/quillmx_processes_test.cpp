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

// 32 processes hold the main device and the 33rd is refused. One of them, killed while it
// also held the monitor with a read waiting, leaves nothing: its context goes to the next
// process, the monitor takes a new reader. Processes that exit with their handles open are
// closed the same way.
TEST_F(QuillMxProcesses, ThirtyTwoProcessesAndAKilledOnesPlace) {
  std::vector<std::unique_ptr<Client>> holders;
  for (size_t i = 0; i < kProcessContexts; ++i) {
    holders.push_back(std::make_unique<Client>());
    ASSERT_EQ(holders.back()->Open(QUILLMX_WIN32_NAME), "handle 0") << "process " << i;
  }
  ASSERT_EQ(holders[0]->Open(QUILLMX_MONITOR_WIN32_NAME), "handle 1");
  ASSERT_EQ(holders[0]->Ask("read 1 65536").rfind("ok ", 0), 0u) << "the inventory";
  ASSERT_EQ(holders[0]->Ask("read 1 65536"), "pending");
  Client late;
  EXPECT_EQ(late.Open(QUILLMX_WIN32_NAME), kNoContext);
  EXPECT_EQ(Open(QUILLMX_WIN32_NAME), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(ReadDriverView().heldContexts, kProcessContexts);
  ASSERT_TRUE(WaitForConnections(kProcessContexts + 1));

  EXPECT_EQ(holders[0]->Kill(), 128 + SIGKILL);
  EXPECT_TRUE(WaitForConnections(kProcessContexts - 1));
  EXPECT_EQ(late.Open(QUILLMX_WIN32_NAME), "handle 0");
  EXPECT_EQ(late.Ask(PingCommand(0)), "ok 4 1");
  HANDLE monitor = Open(QUILLMX_MONITOR_WIN32_NAME);
  EXPECT_NE(monitor, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(monitor);
  DriverView view = ReadDriverView();
  EXPECT_EQ(view.openCount, static_cast<int32_t>(kProcessContexts));
  EXPECT_EQ(view.heldContexts, kProcessContexts);

  holders.clear();  // each exits at the end of its input, its handle still open
  EXPECT_TRUE(WaitForConnections(1));
  view = ReadDriverView();
  EXPECT_EQ(view.openCount, 1);
  EXPECT_EQ(view.heldContexts, 1u);
}

}  // namespace
}  // namespace qmxsys
