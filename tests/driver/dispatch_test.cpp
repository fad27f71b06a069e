// Requests on each device kind through the kernel's user I/O path.
#include <qk/pnpmgr.h>

#include <quill/device_names.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "driver_fixture.h"
#include "driver_start_stop.h"
#include "kernel_utils.h"
#include "ring_device.h"

namespace qmx {
namespace {

// Sends opens, closes, reads, writes and control requests to the driver's devices and checks the
// status and the shared state in the main extension. Named devices are reached through user
// handles. Devices without a name are made by AddTaggedDevice and reached by KernelControl, which
// builds the IRP itself. Several tests write the error state or fake open boards directly into the
// extension, then check what a request or a close makes of them.
constexpr char16_t kMain[] = u"\\\\.\\QUILLMX";
constexpr char16_t kMonitor[] = u"\\\\.\\QUILLMX_MONITOR";
constexpr char16_t kTracer[] = u"\\\\.\\QUILLMX_TRACER";
constexpr char16_t kIsdnm[] = u"\\\\.\\QUILLMX_ISDNM";
constexpr char16_t kStream[] = u"\\\\.\\QM_ISDN_STREAM";

class DispatchTest : public DriverTest {
 protected:
  // A device of another kind under the driver, as board open and PnP make them: its
  // extension starts with the tag.
  PDEVICE_OBJECT AddTaggedDevice(ULONG tag, ULONG type = FILE_DEVICE_QUILLMX) {
    // The extension is one ULONG, so the tag is all that the driver can read from such a device.
    PDEVICE_OBJECT device = nullptr;
    EXPECT_EQ(IoCreateDevice(driver_, sizeof(ULONG), nullptr, type, 0, FALSE, &device), STATUS_SUCCESS);
    if (device != nullptr) {
      *static_cast<ULONG*>(device->DeviceExtension) = tag;
      // IoCreateDevice leaves DO_DEVICE_INITIALIZING set, and outside DriverEntry the creator has
      // to clear it.
      device->Flags = (device->Flags | DO_BUFFERED_IO) & ~DO_DEVICE_INITIALIZING;
      tagged_.push_back(device);
    }
    return device;
  }

  // A control request sent in kernel mode, as another driver would.
  NTSTATUS KernelControl(PDEVICE_OBJECT device, ULONG code) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    UCHAR output[16] = {};
    // The FALSE makes this an ordinary device control request, not an internal one.
    PIRP irp = IoBuildDeviceIoControlRequest(code, device, nullptr, 0, output, sizeof(output), FALSE, &done, &status);
    if (irp == nullptr) {
      return STATUS_NO_MEMORY;
    }
    if (IoCallDriver(device, irp) == STATUS_PENDING) {
      // The event, the status block and the output buffer are on this stack frame, so the function
      // must not return while the request is pending.
      KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    // Taken from the status block, which holds the final status whether the request completed at
    // once or later.
    return status.Status;
  }

  // The tagged devices go first, before the base class runs its own teardown.
  void TearDown() override {
    for (PDEVICE_OBJECT device : tagged_) {
      IoDeleteDevice(device);
    }
    DriverTest::TearDown();
  }

  std::vector<PDEVICE_OBJECT> tagged_;
};

// The answer has two layouts: exactly 12 bytes gets three words, 16 or more gets four. A size of
// 13 is refused although the short layout would fit, and 20 still returns 16 bytes.
TEST_F(DispatchTest, VersionRequestAnswersBySize) {
  struct Case {
    uint32_t output;
    NTSTATUS status;
    std::vector<ULONG> words;
  };
  const Case cases[] = {
      {8, STATUS_BUFFER_TOO_SMALL, {}},
      {12, STATUS_SUCCESS, {10, 2, 1}},
      {13, STATUS_BUFFER_TOO_SMALL, {}},
      {16, STATUS_SUCCESS, {10, 2, 5, 10}},
      {20, STATUS_SUCCESS, {10, 2, 5, 10}},
  };
  qk::UserFile* main = OpenOk(kMain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    qk::UserCompletion answer = Control(main, IOCTL_GET_VERSION, {}, c.output);
    EXPECT_EQ(answer.status, c.status);
    // Asserted before the copy below, which reads that many bytes from the answer. For the 20-byte
    // case it is 4 words * 4 = 16.
    ASSERT_EQ(answer.information, c.words.size() * 4);
    std::vector<ULONG> words(c.words.size());
    if (!words.empty()) {
      std::memcpy(words.data(), answer.data.data(), words.size() * 4);
    }
    EXPECT_EQ(words, c.words);
  }
  Close(main);
}

// The same code can succeed on one device and be refused on another: IOCTL_PING works on the main
// device but not on the monitor. The stream device refuses even the version request.
TEST_F(DispatchTest, ControlIsRoutedByDeviceKind) {
  struct Case {
    const char16_t* name;
    uint32_t code;
    NTSTATUS status;
  };
  const Case cases[] = {
      {kMain, IOCTL_GET_VERSION, STATUS_SUCCESS},
      {kMain, IOCTL_PING, STATUS_SUCCESS},
      {kMain, IOCTL_RESERVED_1D8, STATUS_NOT_SUPPORTED},
      {kMain, 0xABF0FFF0, STATUS_NOT_SUPPORTED},
      {kMonitor, IOCTL_GET_VERSION, STATUS_SUCCESS},
      {kMonitor, IOCTL_PING, STATUS_NOT_SUPPORTED},
      {kTracer, IOCTL_GET_VERSION, STATUS_SUCCESS},
      {kTracer, IOCTL_GET_LAST_ERROR, STATUS_NOT_SUPPORTED},
      {kIsdnm, IOCTL_GET_VERSION, STATUS_SUCCESS},
      {kIsdnm, IOCTL_GET_LAST_ERROR, STATUS_NOT_SUPPORTED},
      {kStream, IOCTL_GET_VERSION, STATUS_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    qk::UserFile* file = OpenOk(c.name);
    ASSERT_NE(file, nullptr);
    // 16 bytes is a size the version request accepts, so a refusal here comes from the routing and
    // not from the buffer length.
    EXPECT_EQ(Control(file, c.code, {}, 16).status, c.status);
    Close(file);
  }
}

// The last row carries the main device's tag under a foreign device type and is refused, so the
// tag counts only together with the type. An unknown tag, 99, is refused as well.
TEST_F(DispatchTest, ControlOnDevicesMadeAtRunTimeIsRoutedByTag) {
  struct Case {
    ULONG tag;
    ULONG type;
    NTSTATUS status;
  };
  const Case cases[] = {
      {DEVICE_TAG_PNP, FILE_DEVICE_QUILLMX, STATUS_SUCCESS},
      {DEVICE_TAG_E1_RAW, FILE_DEVICE_QUILLMX, STATUS_SUCCESS},
      {DEVICE_TAG_VOICE, FILE_DEVICE_QUILLMX, STATUS_NOT_SUPPORTED},
      {99, FILE_DEVICE_QUILLMX, STATUS_NOT_SUPPORTED},
      {DEVICE_TAG_MAIN, FILE_DEVICE_UNKNOWN, STATUS_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    PDEVICE_OBJECT device = AddTaggedDevice(c.tag, c.type);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(KernelControl(device, IOCTL_PING), c.status);
  }
}

TEST_F(DispatchTest, ErrorStateGatesMainAndPnpDevicesOnly) {
  PDEVICE_OBJECT pnp = AddTaggedDevice(DEVICE_TAG_PNP);
  qk::UserFile* main = OpenOk(kMain);
  // Set by hand, so the gate is tested without a failing board.
  MainExt()->dwDeviceErrorState = 0xFF04;
  MainExt()->dwDebug = 2010;

  qk::UserCompletion error = Control(main, IOCTL_GET_LAST_ERROR, {}, 4);
  EXPECT_EQ(error.status, STATUS_SUCCESS);
  EXPECT_EQ(error.data, Bytes(ULONG{0xFF04}));
  qk::UserCompletion debug = Control(main, IOCTL_GET_DEBUG_DATA, {}, sizeof(TDebugData));
  ASSERT_EQ(debug.status, STATUS_SUCCESS);
  ASSERT_EQ(debug.data.size(), sizeof(TDebugData));
  EXPECT_EQ(reinterpret_cast<const TDebugData*>(debug.data.data())->dwDebug, 2010u);
  // In the error state a ping fails, while the two diagnostic requests above still answer, so a
  // client can find out what went wrong.
  EXPECT_EQ(Control(main, IOCTL_PING, {}, 4).status, STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(Control(main, IOCTL_RESERVED_1D8, {}, 0).status, STATUS_NOT_SUPPORTED) << "passes the gate";
  // This device's extension holds nothing but a tag, so the state that gates it must come from the
  // main extension.
  EXPECT_EQ(KernelControl(pnp, IOCTL_PING), STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(KernelControl(pnp, IOCTL_GET_LAST_ERROR), STATUS_SUCCESS);
  Close(main);
}

// A read completes at once with 0 bytes instead of pending, and a write is refused.
TEST_F(DispatchTest, ReadAndWriteOnTheMainDevice) {
  qk::UserFile* main = OpenOk(kMain);
  qk::UserCompletion read = Read(main, 64)->Wait();
  EXPECT_EQ(read.status, STATUS_SUCCESS);
  EXPECT_EQ(read.information, 0u);
  EXPECT_EQ(Write(main, {1, 2, 3, 4}).status, STATUS_NOT_SUPPORTED);
  Close(main);
}

// A refused open must leave the count alone, or the last close would never bring it to 0. A second
// process gets its own handle and raises the count to 2.
TEST_F(DispatchTest, OneMainHandlePerProcess) {
  qk::UserFile* first = OpenOk(kMain);
  EXPECT_EQ(MainExt()->lOpenCount, 1);
  qk::UserFile* second = nullptr;
  EXPECT_EQ(Open(kMain, &second), STATUS_MORE_PROCESSING_REQUIRED);
  EXPECT_EQ(MainExt()->lOpenCount, 1);
  EXPECT_EQ(Control(first, IOCTL_PING, {}, 4).status, STATUS_SUCCESS) << "the first handle is untouched";

  qk::UserFile* other = OpenOk(kMain, NewProcess());
  EXPECT_EQ(MainExt()->lOpenCount, 2);
  Close(other);
  Close(first);
  EXPECT_EQ(MainExt()->lOpenCount, 0);
}

TEST_F(DispatchTest, ThirtyThirdProcessGetsNoContext) {
  std::vector<qk::UserFile*> files;
  for (ULONG i = 0; i < QUILLMX_PROCESS_CONTEXTS; ++i) {
    files.push_back(OpenOk(kMain, NewProcess()));
  }
  qk::UserFile* refused = nullptr;
  // This open comes from the fixture's own process, which holds no handle yet, so the refusal is
  // due to the full context table and not to the rule of one handle per process.
  EXPECT_EQ(Open(kMain, &refused), STATUS_MORE_PROCESSING_REQUIRED);
  for (qk::UserFile* file : files) {
    Close(file);
  }
  EXPECT_EQ(MainExt()->lOpenCount, 0);
}

TEST_F(DispatchTest, ClosesDetachProcessesAndTheLastCloseClosesEverything) {
  qk::UserProcess* other = NewProcess();
  qk::UserFile* mine = OpenOk(kMain);
  qk::UserFile* theirs = OpenOk(kMain, other);
  // Board 0 is shared, board 1 belongs to this process alone and board 2 to the other, so the
  // first close must shut board 1 and nothing else.
  FakeOpenBoard(0, {process_, other});
  FakeOpenBoard(1, {process_});
  FakeOpenBoard(2, {other});
  MainExt()->dwDeviceErrorState = 0xFF04;

  Close(mine);
  // An open board's handle equals its slot, which makes 0 a valid handle; a closed one holds
  // QUILLMX_INVALID_HANDLE.
  EXPECT_EQ(MainExt()->Boards[0].dwHandle, 0u) << "still attached to the other process";
  EXPECT_EQ(MainExt()->Boards[1].dwHandle, QUILLMX_INVALID_HANDLE);
  EXPECT_EQ(MainExt()->Boards[2].dwHandle, 2u);
  EXPECT_EQ(MainExt()->Boards[0].Lines[0].lpOwner, nullptr);
  EXPECT_EQ(MainExt()->lOpenCount, 1);

  Close(theirs);
  for (const TBoard& board : MainExt()->Boards) {
    EXPECT_EQ(board.dwHandle, QUILLMX_INVALID_HANDLE);
    EXPECT_EQ(board.mbIoctlTmsQueue.lpbBuffer, nullptr);
  }
  for (const TProcessContext& context : MainExt()->ProcessContexts) {
    EXPECT_EQ(context.lpProcess, nullptr);
  }
  // The last close also resets the error state, so the next client does not start behind the gate.
  EXPECT_EQ(MainExt()->dwDeviceErrorState, 0u);
  EXPECT_EQ(MainExt()->lOpenCount, 0);
}

// Shutdown closes the boards but leaves process contexts and the count to the handles. The later
// close must still bring the count from 1 to 0.
TEST_F(DispatchTest, ShutdownClosesBoardsButKeepsHandlesCounted) {
  qk::UserFile* main = OpenOk(kMain);
  FakeOpenBoard(3, {process_});
  EXPECT_EQ(qk::SystemShutdown(), STATUS_SUCCESS);
  EXPECT_EQ(MainExt()->Boards[3].dwHandle, QUILLMX_INVALID_HANDLE);
  EXPECT_EQ(MainExt()->lOpenCount, 1);
  qk::UserFile* second = nullptr;
  EXPECT_EQ(Open(kMain, &second), STATUS_MORE_PROCESSING_REQUIRED) << "the process still holds its context";
  Close(main);
  EXPECT_EQ(MainExt()->lOpenCount, 0);
}

TEST_F(DispatchTest, IsdnmDeviceCountsInTheSharedOpenCount) {
  qk::UserFile* isdnm = OpenOk(kIsdnm, NewProcess());
  qk::UserFile* main = OpenOk(kMain);
  EXPECT_EQ(MainExt()->lOpenCount, 2);
  qk::UserFile* second = nullptr;
  // Refused although the caller is a different process: this device takes one handle in all. The
  // count of 1 after the first handle closes shows that the refused open was not counted.
  EXPECT_EQ(Open(kIsdnm, &second), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Read(isdnm, 64)->Wait().status, STATUS_DEVICE_NOT_READY) << "no interrupt";
  EXPECT_EQ(Write(isdnm, std::vector<uint8_t>(24)).status, STATUS_DEVICE_NOT_READY);
  Close(isdnm);
  EXPECT_EQ(MainExt()->lOpenCount, 1);
  Close(main);
  EXPECT_EQ(MainExt()->lOpenCount, 0);
}

TEST_F(DispatchTest, ExclusiveSideDevicesTakeOneHandle) {
  for (const char16_t* name : {kMonitor, kTracer}) {
    qk::UserFile* first = OpenOk(name);
    qk::UserFile* second = nullptr;
    EXPECT_EQ(Open(name, &second), STATUS_ACCESS_DENIED);
    Close(first);
    // Opening again after the close shows that the exclusive claim is released with the handle.
    Close(OpenOk(name));
  }
}

TEST_F(DispatchTest, DeviceExtensionsAreCheckedBeforeUse) {
  EXPECT_EQ(dwGetDeviceTag(MainExt()->lpDeviceObject), DEVICE_TAG_MAIN);
  EXPECT_EQ(dwGetDeviceTag(MainExt()->Monitor.lpContext->lpDeviceObject), DEVICE_TAG_MONITOR);
  EXPECT_EQ(lpGetDeviceExtension(nullptr), nullptr);
  // Type and extension match the real main device, yet the object was never created through
  // IoCreateDevice. A matching content is not enough; the lookup must know the object itself.
  DEVICE_OBJECT forged{};
  forged.DeviceType = FILE_DEVICE_QUILLMX;
  forged.DeviceExtension = MainExt();
  EXPECT_EQ(lpGetDeviceExtension(&forged), nullptr) << "not a live device object";
}

}  // namespace
}  // namespace qmx
