// Power IRPs of the board devices and the device state that board open and close set.
// Every refusal must let the power manager go on (the verifier reports one that does not).
#include "pnp_fixture.h"
#include "pnp_power.h"

namespace qmx {
namespace {

// Both boards of the default machine are started before each test, so that one can be marked open
// while the other receives the power request.
class PnpPowerTest : public PnpTest {
 protected:
  void SetUp() override {
    PnpTest::SetUp();
    UseMachine(qboard::DefaultMachine());
    first_ = AddAndStart(devices_[0]);
    second_ = AddAndStart(devices_[1]);
  }

  // The power manager's record and the driver's own field must agree; a driver that updates only
  // one of them fails here.
  void ExpectState(qk::PnpNode* node, DEVICE_POWER_STATE state) {
    EXPECT_EQ(qk::PowerRecordedState(FunctionDevice(node)), state);
    EXPECT_EQ(Record(node)->DevicePowerState, state);
  }

  // Holds the board-table mutex around the call, as FindByPort does for its lookup.
  void SetPowerState(ULONG index, DEVICE_POWER_STATE state) {
    ExAcquireFastMutex(&MainExt()->fmBoardTable);
    SetPnpDevicePowerState(MainExt(), index, state);
    ExReleaseFastMutex(&MainExt()->fmBoardTable);
  }

  qk::PnpNode* first_ = nullptr;
  qk::PnpNode* second_ = nullptr;
};

TEST_F(PnpPowerTest, LowPowerIsRefusedWhileAnyBoardIsOpen) {
  enum Kind { QuerySystem, QueryDevice, SetSystem };
  struct Case {
    Kind kind;
    int state;
    NTSTATUS whenOpen;
  };
  // whenOpen is the answer with one board open; with none open each request succeeds. Of the
  // device queries only D3 is refused while D2 passes, and setting a sleep state succeeds even
  // with a board open, so the refusal belongs to the query.
  const Case cases[] = {
      {QuerySystem, PowerSystemWorking, STATUS_SUCCESS},    {QuerySystem, PowerSystemSleeping1, STATUS_DEVICE_BUSY},
      {QuerySystem, PowerSystemSleeping3, STATUS_DEVICE_BUSY}, {QuerySystem, PowerSystemHibernate, STATUS_DEVICE_BUSY},
      {QueryDevice, PowerDeviceD0, STATUS_SUCCESS},         {QueryDevice, PowerDeviceD3, STATUS_DEVICE_BUSY},
      {QueryDevice, PowerDeviceD2, STATUS_SUCCESS},         {SetSystem, PowerSystemSleeping3, STATUS_SUCCESS},
  };
  auto send = [this](const Case& c) {
    switch (c.kind) {
      case QuerySystem:
        return qk::PowerQuerySystemState(second_, static_cast<SYSTEM_POWER_STATE>(c.state));
      case QueryDevice:
        return qk::PowerQueryDeviceState(second_, static_cast<DEVICE_POWER_STATE>(c.state));
      case SetSystem:
        return qk::PowerSetSystemState(second_, static_cast<SYSTEM_POWER_STATE>(c.state));
    }
    // Not reached by the three kinds above; it gives the lambda a return value on every path.
    return STATUS_UNSUCCESSFUL;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state);
    EXPECT_EQ(send(c), STATUS_SUCCESS) << "no board open";
    MarkOpen(0, static_cast<ULONG>(devices_[0].raw[0].start));  // a board on the other device
    EXPECT_EQ(send(c), c.whenOpen) << "a board open";
    // Frees the slot so that the next case starts with no board open.
    UnmarkOpen(0);
  }
}

TEST_F(PnpPowerTest, DeviceStateFollowsTheSetRequestsThatAreGranted) {
  ExpectState(second_, PowerDeviceD0);
  MarkOpen(0, static_cast<ULONG>(devices_[0].raw[0].start));
  // The open board belongs to the first device, yet it blocks D3 for the second.
  EXPECT_EQ(qk::PowerSetDeviceState(second_, PowerDeviceD3), STATUS_DEVICE_BUSY);
  ExpectState(second_, PowerDeviceD0);
  UnmarkOpen(0);
  EXPECT_EQ(qk::PowerSetDeviceState(second_, PowerDeviceD3), STATUS_SUCCESS);
  ExpectState(second_, PowerDeviceD3);
  EXPECT_EQ(qk::PowerSetDeviceState(second_, PowerDeviceD3), STATUS_SUCCESS) << "already there";
  EXPECT_EQ(qk::PowerSetDeviceState(second_, PowerDeviceD0), STATUS_SUCCESS);
  ExpectState(second_, PowerDeviceD0);
  // The first device got no set request, so its state must not have moved.
  ExpectState(first_, PowerDeviceD0);
}

TEST_F(PnpPowerTest, BoardOpenAndCloseSetTheStateOfTheirDeviceByIndex) {
  // Stop the first board: the second one's index is no longer below the started count.
  ASSERT_EQ(qk::PnpQueryStopDevice(first_), STATUS_SUCCESS);
  ASSERT_EQ(qk::PnpStopDevice(first_), STATUS_SUCCESS);
  ASSERT_EQ(MainExt()->dwStartedPnpBoards, 1u);
  // With a started count of 1 and an index of at least 1, a search over indexes below the count
  // would miss this board, so the calls below must match the index itself.
  ASSERT_GE(Record(second_)->dwPnpIndex, 1u);
  SetPowerState(Record(second_)->dwPnpIndex, PowerDeviceD3);
  ExpectState(second_, PowerDeviceD3);
  SetPowerState(Record(first_)->dwPnpIndex, PowerDeviceD3);  // a stopped board is left alone
  ExpectState(first_, PowerDeviceD0);
  SetPowerState(Record(second_)->dwPnpIndex, PowerDeviceD0);
  ExpectState(second_, PowerDeviceD0);
}

}  // namespace
}  // namespace qmx
