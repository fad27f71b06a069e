// PnP and power IRPs, shutdown, and loading the driver as a module.
#include "board.h"
#include "harness.h"
#include "qk/object.h"
#include "qk/pnpmgr.h"

namespace tk {
namespace {

// Describes a device with one memory range and one interrupt. The raw and translated lists agree
// on the vector, which must match the TestBoard's, and differ in one interrupt value, 11 against
// 6.
qk::PnpDevice TestDevice(uint32_t vector) {
  qk::PnpDevice d;
  d.hardwareId = u"PCI\\VEN_1B2C&DEV_0161&SUBSYS_00000000&REV_01";
  d.vendorId = 0x1B2C;
  d.deviceId = 0x0161;
  d.busNumber = 2;
  d.slotNumber = 3;
  qk::PnpResource memory{qk::PnpResource::Kind::Memory, 0xF1000000, 0x1000};
  qk::PnpResource raw{qk::PnpResource::Kind::Interrupt, 0, 0, 11, vector, 1};
  qk::PnpResource translated{qk::PnpResource::Kind::Interrupt, 0, 0, 6, vector, 1};
  d.raw = {memory, raw};
  d.translated = {memory, translated};
  return d;
}

class PnpTest : public KernelTest {};

TEST_F(PnpTest, DeviceLifecycleFromAddDeviceToRemove) {
  TestBoard board(60);
  // The board sits at the address named in TestDevice's memory resource, and is mapped before the
  // start so that the driver finds its registers there.
  ASSERT_TRUE(qk::BusMapRegion(qk::BusSpace::Memory, 0xF1000000, 0x1000, &board));
  qk::PnpNode* node = nullptr;
  ASSERT_EQ(qk::PnpAddDevice(driver_, TestDevice(60), &node), STATUS_SUCCESS);
  EXPECT_TRUE(qk::ObjectListInterfaces(kTkInterface).empty()) << "enabled only at start";

  ASSERT_EQ(qk::PnpStartDevice(node), STATUS_SUCCESS);
  std::vector<std::u16string> interfaces = qk::ObjectListInterfaces(kTkInterface);
  ASSERT_EQ(interfaces.size(), 1u);
  qk::UserFile* file = Open(interfaces[0]);
  ASSERT_NE(file, nullptr);
  TkStats stats = Stats(file);
  EXPECT_EQ(stats.started, 1u);
  EXPECT_EQ(stats.hardwareIdOk, 1u) << "IoGetDeviceProperty answered the hardware ID";

  board.Raise();
  // Both interrupts arrive before the drain, so the ISR runs twice but the DPC once.
  board.Raise();
  qk::DpcDrain();
  stats = Stats(file);
  EXPECT_EQ(stats.isrCount, 2u);
  EXPECT_EQ(stats.dpcCount, 1u);

  EXPECT_EQ(qk::PnpQueryStopDevice(node), STATUS_UNSUCCESSFUL) << "refused while a handle is open";
  EXPECT_EQ(qk::PowerQuerySystemState(node, PowerSystemSleeping3), STATUS_DEVICE_BUSY);
  // The open handle blocks the two queries above, but setting the device power state still goes
  // through.
  EXPECT_EQ(qk::PowerSetDeviceState(node, PowerDeviceD3), STATUS_SUCCESS);
  // The state is looked up on the device object at the top of the stack above the physical device.
  EXPECT_EQ(qk::PowerRecordedState(IoGetAttachedDevice(qk::PnpPhysicalDevice(node))), PowerDeviceD3);
  EXPECT_EQ(Stats(file).powerState, unsigned{PowerDeviceD3});
  // The sleep and stop queries below succeed only once this handle is gone.
  qk::UserClose(file);

  ULONG state = 0;
  EXPECT_EQ(qk::PnpQueryDeviceState(node, &state), STATUS_SUCCESS);
  EXPECT_EQ(state, unsigned{PNP_DEVICE_NOT_DISABLEABLE});
  DEVICE_CAPABILITIES caps;
  EXPECT_EQ(qk::PnpQueryCapabilities(node, &caps), STATUS_SUCCESS);
  EXPECT_EQ(qk::PowerQuerySystemState(node, PowerSystemSleeping3), STATUS_SUCCESS);
  EXPECT_EQ(qk::PnpQueryStopDevice(node), STATUS_SUCCESS);
  EXPECT_EQ(qk::PnpStopDevice(node), STATUS_SUCCESS);
  // Restarting the stopped node shows that stopping left it usable; the removal then starts from a
  // running device.
  EXPECT_EQ(qk::PnpStartDevice(node), STATUS_SUCCESS);
  EXPECT_EQ(qk::PnpQueryRemoveDevice(node), STATUS_SUCCESS);
  EXPECT_EQ(qk::PnpRemoveDevice(node), STATUS_SUCCESS);
  EXPECT_TRUE(qk::ObjectListInterfaces(kTkInterface).empty());
  // Unmaps the board before the local object goes away.
  qk::BusUnmapRegion(qk::BusSpace::Memory, 0xF1000000);
}

TEST_F(PnpTest, SurpriseRemovalStopsTheDevice) {
  TestBoard board(61);
  ASSERT_TRUE(qk::BusMapRegion(qk::BusSpace::Memory, 0xF1000000, 0x1000, &board));
  qk::PnpNode* node = nullptr;
  ASSERT_EQ(qk::PnpAddDevice(driver_, TestDevice(61), &node), STATUS_SUCCESS);
  ASSERT_EQ(qk::PnpStartDevice(node), STATUS_SUCCESS);
  EXPECT_EQ(qk::PnpSurpriseRemoval(node), STATUS_SUCCESS);
  // With no ISR connected the event stays pending on the board, and nothing queues a DPC.
  board.Raise();
  EXPECT_EQ(qk::DpcQueued(), 0u) << "the interrupt is disconnected";
  // Surprise removal only stops the device; the node still needs its normal removal.
  EXPECT_EQ(qk::PnpRemoveDevice(node), STATUS_SUCCESS);
  qk::BusUnmapRegion(qk::BusSpace::Memory, 0xF1000000);
}

TEST_F(PnpTest, ShutdownReachesTheRegisteredDevices) {
  // No handle is open during the shutdown; the counter is read afterwards through a new one.
  EXPECT_EQ(qk::SystemShutdown(), STATUS_SUCCESS);
  qk::UserFile* file = Open(u"\\\\.\\TKMAIN");
  EXPECT_EQ(Stats(file).shutdowns, 1u);
  // Sends the request to this one device, which raises its count from 1 to 2.
  EXPECT_EQ(qk::SendShutdown(qk::ObjectFindDevice(u"\\Device\\TkMain")), STATUS_SUCCESS);
  EXPECT_EQ(Stats(file).shutdowns, 2u);
  qk::UserClose(file);
}

// Uses no fixture, because KernelTest would already have loaded a driver that provides the same
// TKMAIN name.
TEST(LoaderTest, DriverModuleLoadsByPathAndUnloadsCleanly) {
  PDRIVER_OBJECT driver = nullptr;
  EXPECT_EQ(qk::LoadDriverModule("/nonexistent/tkdrv.so", u"TkMod", &driver), STATUS_DLL_NOT_FOUND);
  ASSERT_EQ(qk::LoadDriverModule(TK_MODULE_PATH, u"TkMod", &driver), STATUS_SUCCESS);
  // Length counts bytes and each character takes two: 26 bytes make the 13 characters of the
  // expected name.
  EXPECT_EQ(std::u16string(driver->DriverName.Buffer, driver->DriverName.Length / 2), u"\\Driver\\TkMod");
  qk::UserProcess* process = qk::UserAttachProcess(getpid(), getuid(), 64);
  qk::UserFile* file = nullptr;
  EXPECT_EQ(qk::UserCreate(process, u"\\\\.\\TKMAIN", GENERIC_READ, 0, &file), STATUS_SUCCESS);
  // Closes the open handle before the driver is unloaded.
  qk::UserDetachProcess(process);
  qk::UnloadDriver(driver);
  // The name must be gone once the driver is unloaded.
  EXPECT_EQ(qk::ObjectFindDevice(u"\\\\.\\TKMAIN"), nullptr);
}

}  // namespace
}  // namespace tk
