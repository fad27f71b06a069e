// Requests from user mode through the I/O manager to the test driver.
#include <sys/mman.h>

#include "harness.h"
#include "qk/counts.h"
#include "qk/object.h"
#include "qk/probe.h"

namespace tk {
namespace {

class IoTest : public KernelTest {};

TEST_F(IoTest, CreateReadWriteControlAndCloseReachTheDriver) {
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  ASSERT_NE(file, nullptr);

  qk::UserCompletion written = Write(file, "hello");
  EXPECT_EQ(written.status, STATUS_SUCCESS);
  EXPECT_EQ(written.information, 5u);

  // The data is already there, so the read must complete without a DpcDrain. If it pended, Wait
  // would hit its 10 s limit.
  qk::UserCompletion read = Read(file, 3, 16)->Wait();
  EXPECT_EQ(read.status, STATUS_SUCCESS);
  EXPECT_EQ(Text(read.data), "hello");

  // One system buffer serves input and output; output is cut to the output length.
  qk::UserCompletion echo = Control(file, IOCTL_TK_ECHO, Bytes("abcdef"), 4);
  EXPECT_EQ(echo.status, STATUS_SUCCESS);
  EXPECT_EQ(Text(echo.data), "abcd");

  TkStats stats = Stats(file);
  EXPECT_EQ(stats.creates, 1u);
  EXPECT_EQ(stats.lastReadFlags & IRP_DEFER_IO_COMPLETION, unsigned{IRP_DEFER_IO_COMPLETION});
  qk::UserClose(file);

  // The lower-case name finds the same device. The counters belong to the driver and not to the
  // handle, so the first handle's cleanup and close show up here.
  qk::UserFile* second = Open(u"\\\\.\\tkmain");
  stats = Stats(second);
  EXPECT_EQ(stats.creates, 2u);
  EXPECT_EQ(stats.cleanups, 1u);
  EXPECT_EQ(stats.closes, 1u);
  qk::UserClose(second);
}

TEST_F(IoTest, UnknownNamesAndUnservedMajorsFail) {
  qk::UserFile* file = nullptr;
  EXPECT_EQ(qk::UserCreate(process_, u"\\\\.\\NOSUCH", GENERIC_READ, 0, &file), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(qk::UserCreate(process_, u"TKMAIN", GENERIC_READ, 0, &file), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
  file = Open(u"\\\\.\\TKMAIN");
  // A well-formed control code whose function number the driver does not serve.
  EXPECT_EQ(Control(file, CTL_CODE(TK_DEVICE_TYPE, 0x8FF, METHOD_BUFFERED, FILE_ANY_ACCESS), {}, 0).status,
            STATUS_INVALID_DEVICE_REQUEST);
  qk::UserClose(file);
}

TEST_F(IoTest, ReadPendsUntilTheDpcCompletesIt) {
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  auto read = Read(file, 7, 16);
  EXPECT_FALSE(read->Done());

  EXPECT_EQ(Write(file, "xyz").status, STATUS_SUCCESS);
  EXPECT_FALSE(read->Done()) << "the write only queued the DPC";
  // Manual DPC mode makes the intermediate state visible: the read stays pending until this drain
  // runs the one queued DPC.
  EXPECT_EQ(qk::DpcDrain(), 1u);
  ASSERT_TRUE(read->Done());
  qk::UserCompletion c = read->Wait();
  EXPECT_EQ(c.status, STATUS_SUCCESS);
  EXPECT_EQ(Text(c.data), "xyz");
  qk::UserClose(file);
}

TEST_F(IoTest, PendingReadIsCancelledByRequestIdAndByClose) {
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  auto first = Read(file, 11, 8);
  qk::UserCancel(file, 12);  // another id: nothing happens
  EXPECT_FALSE(first->Done());
  qk::UserCancel(file, 11);
  EXPECT_EQ(first->Wait().status, STATUS_CANCELLED);

  auto second = Read(file, 13, 8);
  EXPECT_FALSE(second->Done());
  // Closing the handle must cancel its pending read, or the Wait below would run into its time
  // limit.
  qk::UserClose(file);
  EXPECT_EQ(second->Wait().status, STATUS_CANCELLED);

  qk::UserFile* other = Open(u"\\\\.\\TKMAIN");
  // Only one handle has been closed so far, and cancelling by request ID added no cleanup.
  TkStats stats = Stats(other);
  EXPECT_EQ(stats.cleanups, 1u);
  EXPECT_EQ(stats.closes, 1u);
  qk::UserClose(other);
}

TEST_F(IoTest, LiveCountsFollowHandlesRequestsAndMdlsBackToTheirStart) {
  const qk::KernelCounts start = qk::KernelCountsNow();
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  EXPECT_EQ(qk::KernelCountsNow().files, start.files + 1);

  auto read = Read(file, 21, 8);
  EXPECT_EQ(qk::KernelCountsNow().irps, start.irps + 1) << "the pending read holds its IRP";
  char buffer[] = "mdl";
  TkUserBuffer request{reinterpret_cast<uint64_t>(buffer), 3, 0};
  std::vector<uint8_t> input(reinterpret_cast<uint8_t*>(&request), reinterpret_cast<uint8_t*>(&request + 1));
  EXPECT_EQ(Control(file, IOCTL_TK_READ_USER, input, 16).status, STATUS_SUCCESS);
  EXPECT_EQ(qk::KernelCountsNow().mdls, start.mdls) << "the driver freed the MDL it locked the buffer with";
  EXPECT_EQ(Write(file, "xyz").status, STATUS_SUCCESS);
  qk::DpcDrain();
  EXPECT_EQ(read->Wait().status, STATUS_SUCCESS);
  EXPECT_EQ(qk::KernelCountsNow().irps, start.irps);

  auto cancelled = Read(file, 22, 8);
  qk::UserClose(file);
  EXPECT_EQ(cancelled->Wait().status, STATUS_CANCELLED);
  const qk::KernelCounts end = qk::KernelCountsNow();
  EXPECT_EQ(end.files, start.files);
  EXPECT_EQ(end.irps, start.irps);
  EXPECT_EQ(end.mdls, start.mdls);
  EXPECT_EQ(end.poolBlocks, start.poolBlocks);
  EXPECT_EQ(end.poolBytes, start.poolBytes);
}

TEST_F(IoTest, LiveCountsShowNonPagedPoolAndMdlsADriverKeeps) {
  expectCleanUnload_ = false;  // the leaks are also reported at unload
  const qk::KernelCounts start = qk::KernelCountsNow();
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  for (uint32_t mistake : {uint32_t{TkLeakPool}, uint32_t{TkLeakMdl}}) {
    std::vector<uint8_t> input(reinterpret_cast<uint8_t*>(&mistake), reinterpret_cast<uint8_t*>(&mistake + 1));
    EXPECT_EQ(Control(file, IOCTL_TK_MISBEHAVE, input, 0).status, STATUS_SUCCESS);
  }
  qk::UserClose(file);
  const qk::KernelCounts end = qk::KernelCountsNow();
  EXPECT_EQ(end.poolBlocks, start.poolBlocks + 1);
  EXPECT_EQ(end.poolBytes, start.poolBytes + 64);
  EXPECT_EQ(end.mdls, start.mdls + 1);
  EXPECT_EQ(end.files, start.files);
}

TEST_F(IoTest, ExclusiveDeviceRefusesASecondOpen) {
  qk::UserFile* first = Open(u"\\\\.\\TKEXCL");
  ASSERT_NE(first, nullptr);
  qk::UserFile* second = nullptr;
  EXPECT_EQ(qk::UserCreate(process_, u"\\\\.\\TKEXCL", GENERIC_READ, 0, &second), STATUS_ACCESS_DENIED);
  // Another attachment of the same pid counts as a separate client, and exclusive use holds across
  // clients too.
  qk::UserProcess* other = qk::UserAttachProcess(getpid(), getuid(), 64);
  EXPECT_EQ(qk::UserCreate(other, u"\\\\.\\TKEXCL", GENERIC_READ, 0, &second), STATUS_ACCESS_DENIED);
  qk::UserClose(first);
  second = Open(u"\\\\.\\TKEXCL", GENERIC_READ, other);
  EXPECT_NE(second, nullptr);
  // Also closes the handle in second, which belongs to this process.
  qk::UserDetachProcess(other);
}

TEST_F(IoTest, UserPointersAreReadAndWrittenInTheCallersMemoryAndBadOnesFault) {
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  char secret[] = "user secret";
  // Passes an address and a length of 6, so the driver has to fetch "user s" from the caller's
  // memory by itself.
  TkUserBuffer request{reinterpret_cast<uint64_t>(secret), 6, 0};
  // Copies the raw bytes of the structure; &request + 1 points just past its end.
  std::vector<uint8_t> input(reinterpret_cast<uint8_t*>(&request), reinterpret_cast<uint8_t*>(&request + 1));
  qk::UserCompletion read = Control(file, IOCTL_TK_READ_USER, input, 64);
  EXPECT_EQ(read.status, STATUS_SUCCESS);
  EXPECT_EQ(Text(read.data), "user s");

  // The request structure comes first and the payload right behind it. With length set to 4, only
  // the first four characters of the target change and " secret" stays.
  std::vector<uint8_t> write = input;
  for (char c : std::string("USER")) write.push_back(static_cast<uint8_t>(c));
  reinterpret_cast<TkUserBuffer*>(write.data())->length = 4;
  EXPECT_EQ(Control(file, IOCTL_TK_WRITE_USER, write, 0).status, STATUS_SUCCESS);
  EXPECT_STREQ(secret, "USER secret");

  // A PROT_NONE page is mapped but not readable, while 0x10 is a low address outside any
  // allocation. Both kinds must come back as an error without crashing the test.
  void* hole = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(hole, MAP_FAILED);
  for (uint64_t bad : {uint64_t{0x10}, reinterpret_cast<uint64_t>(hole)}) {
    TkUserBuffer badRequest{bad, 8, 0};
    std::vector<uint8_t> badInput(reinterpret_cast<uint8_t*>(&badRequest),
                                  reinterpret_cast<uint8_t*>(&badRequest + 1));
    EXPECT_EQ(Control(file, IOCTL_TK_READ_USER, badInput, 64).status, STATUS_ACCESS_VIOLATION);
    qk::UserCompletion probe = Control(file, IOCTL_TK_PROBE_USER, badInput, 4);
    // The probe code answers in four bytes; the first is 0 for an unreadable address and 1 for a
    // readable one.
    ASSERT_EQ(probe.data.size(), 4u);
    EXPECT_EQ(probe.data[0], 0u);
  }
  TkUserBuffer good{reinterpret_cast<uint64_t>(secret), 4, 0};
  std::vector<uint8_t> goodInput(reinterpret_cast<uint8_t*>(&good), reinterpret_cast<uint8_t*>(&good + 1));
  EXPECT_EQ(Control(file, IOCTL_TK_PROBE_USER, goodInput, 4).data.at(0), 1u);
  munmap(hole, 4096);
  qk::UserClose(file);
}

TEST_F(IoTest, PointerWidthOfTheProcessIsWhatIoIs32bitProcessAnswers) {
  // The width is set when the process is attached and does not depend on how the test itself was
  // built.
  qk::UserProcess* narrow = qk::UserAttachProcess(getpid(), getuid(), 32);
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN", GENERIC_READ, narrow);
  EXPECT_EQ(Stats(file).is32bit, 1u);
  qk::UserFile* wide = Open(u"\\\\.\\TKMAIN");
  EXPECT_EQ(Stats(wide).is32bit, 0u);
  EXPECT_EQ(qk::UserAttachProcess(getpid(), getuid(), 16), nullptr);
  // Closes the narrow client's handle as well, so only the wide one is closed by hand.
  qk::UserDetachProcess(narrow);
  qk::UserClose(wide);
}

TEST_F(IoTest, HandleAccessRightsGateReadsWritesAndControlCodes) {
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN", GENERIC_READ);
  EXPECT_EQ(Write(file, "x").status, STATUS_ACCESS_DENIED);
  EXPECT_EQ(Control(file, IOCTL_TK_WRITE_ACCESS, {}, 0).status, STATUS_ACCESS_DENIED);
  qk::UserClose(file);
  file = Open(u"\\\\.\\TKMAIN", GENERIC_WRITE);
  auto read = Read(file, 1, 4);
  // The read must be refused at once; if it reached the driver it would pend, as nothing has been
  // written.
  EXPECT_EQ(read->Wait().status, STATUS_ACCESS_DENIED);
  // The same control code failed on the read-only handle, so the access bits in the code make the
  // difference.
  EXPECT_EQ(Control(file, IOCTL_TK_WRITE_ACCESS, {}, 0).status, STATUS_SUCCESS);
  qk::UserClose(file);
}

TEST_F(IoTest, DetachingAProcessCleansUpAndClosesEveryHandle) {
  qk::UserProcess* client = qk::UserAttachProcess(getpid(), getuid(), 64);
  // The handle is not kept on purpose: detaching has to find and close it, which makes two
  // cleanups and two closes with the one below.
  Open(u"\\\\.\\TKMAIN", GENERIC_READ, client);
  qk::UserFile* withRead = Open(u"\\\\.\\TKMAIN", GENERIC_READ, client);
  auto pending = Read(withRead, 5, 8);
  qk::UserDetachProcess(client);
  EXPECT_EQ(pending->Wait().status, STATUS_CANCELLED);
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  TkStats stats = Stats(file);
  EXPECT_EQ(stats.cleanups, 2u);
  EXPECT_EQ(stats.closes, 2u);
  qk::UserClose(file);
}

TEST_F(IoTest, KernelObjectProbeAcceptsLiveDeviceObjectsOnly) {
  PDEVICE_OBJECT device = qk::ObjectFindDevice(u"\\DosDevices\\TKMAIN");
  ASSERT_NE(device, nullptr);
  // The DosDevices link and the device name lead to the same object.
  EXPECT_EQ(device, qk::ObjectFindDevice(u"\\Device\\TkMain"));
  ULONG type = 0;
  EXPECT_TRUE(qk::ProbeKernelRead(&device->DeviceType, sizeof type, &type));
  EXPECT_EQ(type, TK_DEVICE_TYPE);
  ULONG tag = 0;
  EXPECT_TRUE(qk::ProbeKernelRead(device->DeviceExtension, sizeof tag, &tag));
  int local = 0;
  // A stack variable is readable memory but not a kernel object, so the probe refuses it just like
  // the bad address below.
  EXPECT_FALSE(qk::ProbeKernelRead(&local, sizeof local, &tag));
  EXPECT_FALSE(qk::ProbeKernelRead(reinterpret_cast<void*>(0x10), 4, &tag));
}

}  // namespace
}  // namespace tk
