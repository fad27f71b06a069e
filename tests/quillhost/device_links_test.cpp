// The monitoring library's device names linked in the kernel's namespace: made where the name
// is free and the device is there, left to a driver that has the name, removed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qk/clock.h"
#include "qk/loader.h"
#include "qk/object.h"
#include "quill/device_names.h"
#include "quillhost/device_links.h"
#include "wdm.h"

namespace {

constexpr char16_t kOtherStream[] = u"\\Device\\OtherStream";

UNICODE_STRING Name(const char16_t* text) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, reinterpret_cast<PCWSTR>(text));
  return s;
}

// A driver with a stream device of our name and another driver's stream device that already
// holds the monitoring library's stream name; no monitor device.
void OwnUnload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link = Name(QS_ISDN_STREAM_DOS_NAME);
  IoDeleteSymbolicLink(&link);
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS OwnEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = OwnUnload;
  for (const char16_t* device : {QM_ISDN_STREAM_DEVICE_NAME, kOtherStream}) {
    UNICODE_STRING name = Name(device);
    PDEVICE_OBJECT object = nullptr;
    const NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &object);
    if (!NT_SUCCESS(status)) return status;
  }
  UNICODE_STRING link = Name(QS_ISDN_STREAM_DOS_NAME);
  UNICODE_STRING target = Name(kOtherStream);
  return IoCreateSymbolicLink(&link, &target);
}

class DeviceLinks : public testing::Test {
 protected:
  void SetUp() override {
    qk::ClockUseVirtual();
    ASSERT_EQ(qk::LoadDriver(OwnEntry, u"LinkDrv", &driver_), STATUS_SUCCESS);
  }
  void TearDown() override {
    if (driver_) qk::UnloadDriver(driver_);
    qk::ClockUseReal();
  }

  PDRIVER_OBJECT driver_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(DeviceLinks, MadeWhereFreeLeftToTheirOwnersAndRemoved) {
  PDEVICE_OBJECT ours = qk::ObjectFindDevice(QM_ISDN_STREAM_DEVICE_NAME);
  PDEVICE_OBJECT other = qk::ObjectFindDevice(kOtherStream);
  ASSERT_NE(ours, nullptr);
  const quillhost::DeviceLink links[] = {
      {QS_ISDN_STREAM_DOS_NAME, QM_ISDN_STREAM_DEVICE_NAME},
      {QUILLS_MONITOR_DOS_NAME, QUILLMX_MONITOR_DEVICE_NAME},
      {u"\\DosDevices\\QS_STREAM_TWO", QM_ISDN_STREAM_DEVICE_NAME},
  };
  {
    quillhost::DeviceLinks made;
    made.Create(links, [&](const std::string& line) { log_.push_back(line); });
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "quillhost: \\DosDevices\\QS_ISDN_STREAM belongs to an installed driver; not linked",
                        "quillhost: no \\Device\\QUILLMX_MONITOR; \\DosDevices\\QUILLS_MONITOR not linked",
                        "quillhost: linked \\DosDevices\\QS_STREAM_TWO -> \\Device\\QM_ISDN_STREAM",
                    }));
    EXPECT_EQ(qk::ObjectFindDevice(u"\\\\.\\QS_STREAM_TWO"), ours);
    EXPECT_EQ(qk::ObjectFindDevice(u"\\\\.\\QS_ISDN_STREAM"), other);
    EXPECT_EQ(qk::ObjectFindDevice(u"\\\\.\\QUILLS_MONITOR"), nullptr);
  }
  EXPECT_EQ(qk::ObjectFindDevice(u"\\\\.\\QS_STREAM_TWO"), nullptr);
  EXPECT_EQ(qk::ObjectFindDevice(u"\\\\.\\QS_ISDN_STREAM"), other);  // the owner's link stays
}

}  // namespace
