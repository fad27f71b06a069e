// Records with pointers read in the layout of the caller's width. A small capture driver
// takes each request through the kernel's user I/O path (the caller's declared width
// reaching IoIs32bitProcess) and reads it with the driver's request and record readers.
#include <quill/direct_io_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include <qk/loader.h>

#include "caller_records.h"
#include "driver_fixture.h"

namespace qmx {
namespace {

constexpr char16_t kCaptureDevice[] = u"\\Device\\QmxCapture";
constexpr char16_t kCaptureLink[] = u"\\DosDevices\\QMXCAPTURE";

// What the readers made of the last request. CaptureDispatch fills request and one of the four
// records, chosen by the control code; the others keep the zeros Send put there.
struct Captured {
  TIoctlRequest request;
  TOpenBoardParams64 open;
  TPutVoiceDataParams64 voice;
  TWriteE1RawParams64 raw;
  TDirectIoRequest64 direct;
};
// Global because the dispatch routine has no other link to the test. It holds one request at a
// time, so a test copies what it needs before the next Send.
Captured g_captured;

// Serves create, close and device control alike: only device control is read, and every request
// completes with success, so a test judges the captured records and not the status.
NTSTATUS CaptureDispatch(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    // The readers work on the request filled here, including bl32BitCaller, so this must come
    // before the switch.
    InitIoctlRequest(irp, &g_captured.request);
    switch (g_captured.request.dwCode) {
      case IOCTL_OPEN_BOARD:
        ReadOpenBoardParams(&g_captured.request, &g_captured.open);
        break;
      case IOCTL_PUT_VOICE_DATA:
        ReadPutVoiceDataParams(&g_captured.request, &g_captured.voice);
        break;
      case IOCTL_WRITE_E1_RAW:
        ReadWriteE1RawParams(&g_captured.request, &g_captured.raw);
        break;
      // Codes not named above are read as direct I/O records; the tests reach this with
      // IOCTL_DIRECT_READ_MEMORY.
      default:
        ReadDirectIoRequest(&g_captured.request, &g_captured.direct);
        break;
    }
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

void CaptureUnload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, kCaptureLink);
  // The link goes before the device it names.
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS CaptureEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, kCaptureDevice);
  RtlInitUnicodeString(&link, kCaptureLink);
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  device->Flags |= DO_BUFFERED_IO;
  IoCreateSymbolicLink(&link, &name);
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_DEVICE_CONTROL}) {
    driver->MajorFunction[major] = CaptureDispatch;
  }
  driver->DriverUnload = CaptureUnload;
  return STATUS_SUCCESS;
}

class CallerRecordsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(qk::LoadDriver(CaptureEntry, u"QmxCapture", &capture_), STATUS_SUCCESS);
    // The same pid and uid as the test, declared 32 bits wide, so that requests through file32_
    // take the 32-bit layout without a 32-bit program.
    process32_ = qk::UserAttachProcess(getpid(), getuid(), 32);
    ASSERT_NE(process32_, nullptr);
    file32_ = OpenOk(u"\\\\.\\QMXCAPTURE", process32_);
    file64_ = OpenOk(u"\\\\.\\QMXCAPTURE");
  }
  void TearDown() override {
    // The order matters: files first, then the process that file32_ belongs to, then the driver
    // that serves both.
    Close(file32_);
    Close(file64_);
    qk::UserDetachProcess(process32_);
    qk::UnloadDriver(capture_);
    DriverTest::TearDown();
  }
  template <typename T>
  void Send(qk::UserFile* file, uint32_t code, const T& record, size_t length = sizeof(T)) {
    std::vector<uint8_t> bytes = Bytes(record);
    // A length below sizeof(T) cuts the record's tail off, which is how the short form is sent.
    bytes.resize(length);
    // Cleared so that a field the reader leaves alone reads 0 and not the value of an earlier
    // request.
    g_captured = {};
    ASSERT_EQ(Control(file, code, bytes, 0).status, STATUS_SUCCESS);
  }

  PDRIVER_OBJECT capture_ = nullptr;
  qk::UserProcess* process32_ = nullptr;
  qk::UserFile* file32_ = nullptr;
  qk::UserFile* file64_ = nullptr;
};

TEST_F(CallerRecordsTest, OpenParamsOfBothWidthsReadTheSame) {
  TOpenBoardParams32 params32{};
  params32.dwBasePort = 0xD000;
  params32.lpImage = 0x00401000;
  params32.dwImageSize = 300000;
  // The options carry distinct values, so two fields swapped in widening would show in the
  // comparison.
  params32.dwH100Enable = 1;
  params32.dwSdramTest = 2;
  params32.dwNoResetOnClose = 3;
  params32.dwIgnoreWeights = 4;
  params32.dwH100Terminator = 5;
  params32.dwDspType = 6;
  params32.dwH100Mode = 7;
  params32.dwH100Lines = 8;
  TOpenBoardParams64 params64{};
  params64.dwBasePort = params32.dwBasePort;
  params64.lpImage = params32.lpImage;
  params64.dwImageSize = params32.dwImageSize;
  params64.dwH100Enable = 1;
  params64.dwSdramTest = 2;
  params64.dwNoResetOnClose = 3;
  params64.dwIgnoreWeights = 4;
  params64.dwH100Terminator = 5;
  params64.dwDspType = 6;
  params64.dwH100Mode = 7;
  params64.dwH100Lines = 8;

  Send(file32_, IOCTL_OPEN_BOARD, params32);
  EXPECT_TRUE(g_captured.request.bl32BitCaller);
  const TOpenBoardParams64 from32 = g_captured.open;
  Send(file64_, IOCTL_OPEN_BOARD, params64);
  EXPECT_FALSE(g_captured.request.bl32BitCaller);
  const TOpenBoardParams64 from64 = g_captured.open;
  EXPECT_EQ(std::memcmp(&from32, &from64, sizeof(from32)), 0);
  EXPECT_EQ(ULONG64{from32.lpImage}, 0x00401000u);
  EXPECT_EQ(from32.dwImageSize, 300000u);
  EXPECT_EQ(from32.dwH100Lines, 8u);
}

TEST_F(CallerRecordsTest, TheShortOpenFormLeavesTheOptionsZero) {
  TOpenBoardParams32 params32{};
  params32.dwBasePort = 0xD000;
  params32.lpImage = 0x1234;
  params32.dwImageSize = 99;
  params32.dwH100Enable = 1;  // beyond the 12 bytes sent
  Send(file32_, IOCTL_OPEN_BOARD, params32, OPEN_BOARD_PARAMS_SHORT_SIZE32);
  EXPECT_EQ(g_captured.open.dwBasePort, 0xD000u);
  EXPECT_EQ(ULONG64{g_captured.open.lpImage}, 0x1234u);
  EXPECT_EQ(g_captured.open.dwImageSize, 99u);
  EXPECT_EQ(g_captured.open.dwH100Enable, 0u);
}

TEST_F(CallerRecordsTest, OtherPointerRecordsWidenTheirPointer) {
  // 0x8000F000 has its top bit set: widened with sign it would become 0xFFFFFFFF8000F000, so the
  // check proves zero extension.
  Send(file32_, IOCTL_PUT_VOICE_DATA, TPutVoiceDataParams32{1, 2, 3, 0x8000F000, 640});
  EXPECT_EQ(ULONG64{g_captured.voice.lpData}, 0x8000F000u);
  EXPECT_EQ(g_captured.voice.dwSize, 640u);
  EXPECT_EQ(g_captured.voice.dwMode, 3u);

  Send(file32_, IOCTL_WRITE_E1_RAW, TWriteE1RawParams32{4, 0, 0x00500000, 77});
  EXPECT_EQ(g_captured.raw.dwBoardHandle, 4u);
  EXPECT_EQ(ULONG64{g_captured.raw.lpBuffer}, 0x00500000u);
  EXPECT_EQ(g_captured.raw.dwLength, 77u);

  // The board handle is the third value, 5, and the offset the fifth, 0x40; the unequal values
  // show that they land in the right fields.
  Send(file32_, IOCTL_DIRECT_READ_MEMORY, TDirectIoRequest32{2, 1, 5, 1, 0x40, 0x00600000, 16});
  EXPECT_EQ(g_captured.direct.dwBoardHandle, 5u);
  EXPECT_EQ(g_captured.direct.dwOffset, 0x40u);
  EXPECT_EQ(ULONG64{g_captured.direct.lpBuffer}, 0x00600000u);
  EXPECT_EQ(g_captured.direct.dwSize, 16u);

  // This address does not fit in 32 bits; cut to its low half it would read 0x00600000.
  TDirectIoRequest64 direct64{2, 1, 5, 1, 0x40, 0x00007FFF00600000ull, 16};
  Send(file64_, IOCTL_DIRECT_READ_MEMORY, direct64);
  EXPECT_EQ(ULONG64{g_captured.direct.lpBuffer}, 0x00007FFF00600000ull);
  EXPECT_EQ(g_captured.direct.dwSize, 16u);
}

}  // namespace
}  // namespace qmx
