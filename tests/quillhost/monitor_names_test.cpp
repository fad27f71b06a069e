// The names the monitoring library opens, through the Win32 layer into the host running
// QuillMX: each reaches the QuillMX device of its format (one open at a time, whichever name
// it came by), and the links go with the host.
#include <windows.h>

#include <gtest/gtest.h>

#include "quill/device_names.h"
#include "quillhost/testhost.h"

#ifdef QH_QUILLMX_MODULE
namespace {

HANDLE Open(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

class MonitorNames : public quillhost::HostTest {
 protected:
  MonitorNames() : HostTest({.driver = {.modulePath = QH_QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}) {}
};

TEST_F(MonitorNames, LeadToTheQuillMxDevicesOfTheirFormats) {
  const struct {
    const char* linked;
    const char* own;
    DWORD secondOpen;  // the stream refuses a second reader; the monitor is an exclusive device
  } names[] = {
      {QS_ISDN_STREAM_WIN32_NAME, QM_ISDN_STREAM_WIN32_NAME, ERROR_BUSY},
      {QUILLS_MONITOR_WIN32_NAME, QUILLMX_MONITOR_WIN32_NAME, ERROR_ACCESS_DENIED},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.linked);
    HANDLE linked = Open(n.linked);
    ASSERT_NE(linked, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(Open(n.own), INVALID_HANDLE_VALUE);  // the device takes one open
    EXPECT_EQ(GetLastError(), n.secondOpen);
    CloseHandle(linked);
    HANDLE own = Open(n.own);
    EXPECT_NE(own, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(own);
  }
  EXPECT_TRUE(host_.LogContains("quillhost: linked \\DosDevices\\QS_ISDN_STREAM -> \\Device\\QM_ISDN_STREAM"));
  EXPECT_TRUE(host_.LogContains("quillhost: linked \\DosDevices\\QUILLS_MONITOR -> \\Device\\QUILLMX_MONITOR"));
}

TEST_F(MonitorNames, GoWithTheHostAndComeBackWithTheNext) {
  host_.Stop();
  std::string error;
  ASSERT_TRUE(host_.Start(options_, &error)) << error;
  EXPECT_FALSE(host_.LogContains("belongs to an installed driver"));
  HANDLE linked = Open(QS_ISDN_STREAM_WIN32_NAME);
  EXPECT_NE(linked, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(linked);
}

}  // namespace
#endif
