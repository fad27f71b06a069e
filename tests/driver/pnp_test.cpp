// Board devices through the kernel's PnP manager: recognition by hardware ID, start and
// registration with the host-access library, the board listing, stop, start and removal.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <HDMA.h>
#include <qk/object.h>
#include <quill/direct_io_records.h>
#include <quill/enums.h>
#include <quill/ioctl_codes.h>
#include <quill/log_records.h>

#include "pnp_fixture.h"

namespace qmx {
namespace {

// Start of the port frame number which, counted from 0 among port resources only: seen advances
// only when the kind matches, so memory and interrupt entries in between do not shift the count.
// With which = 1 the first port frame is passed over and the second returned. A missing frame
// gives 0, which callers use as "no such port".
ULONG Port(const qk::PnpDevice& device, size_t which) {
  size_t seen = 0;
  for (const qk::PnpResource& r : device.raw) {
    if (r.kind == qk::PnpResource::Kind::Port && seen++ == which) {
      return static_cast<ULONG>(r.start);
    }
  }
  return 0;
}

// Start of the first memory frame in resource order, or 0 for a board on ports only. For
// memory-mapped models this is the control frame the registration is compared with.
uint64_t FirstMemory(const qk::PnpDevice& device) {
  for (const qk::PnpResource& r : device.raw) {
    if (r.kind == qk::PnpResource::Kind::Memory) {
      return r.start;
    }
  }
  return 0;
}

ULONG Irq(const qk::PnpDevice& device) {
  for (const qk::PnpResource& r : device.raw) {
    if (r.kind == qk::PnpResource::Kind::Interrupt) {
      return r.level;
    }
  }
  return 0;
}

// Takes the description by value, so the entry in devices_ keeps its own ID and can be used for
// the next case.
qk::PnpDevice WithHardwareId(qk::PnpDevice device, std::u16string id) {
  device.hardwareId = std::move(id);
  return device;
}

qboard::MachineDesc Boards(size_t count, qboard::BoardModel model = qboard::BoardModel::QuillNX) {
  qboard::MachineDesc desc;
  desc.boards.resize(count);
  for (qboard::BoardDesc& board : desc.boards) {
    board.model = model;
  }
  return desc;
}

class PnpDeviceTest : public PnpTest {
 protected:
  // The board's host-access registration: DeviceType and control frame at its PnP index.
  struct Registration {
    uint32_t error;
    uint32_t deviceType;
    uint64_t ctrlAddr;
  };
  // Reads the registry of the library directly, past the driver, so a test can tell whether the
  // driver's record and the registration agree. The error is returned, not checked, because a
  // stopped board is expected to give one.
  Registration RegistrationOf(ULONG index) {
    Registration r{};
    r.error = HDMAIO_GetBoardOptions(index, &r.deviceType, &r.ctrlAddr);
    return r;
  }
  // The board found by its first port is registered with its own control frame.
  void ExpectRegisteredAs(const qk::PnpDevice& device, uint32_t deviceType, uint64_t ctrlAddr) {
    ULONG index = 0xFFFF;
    ASSERT_EQ(FindByPort(Port(device, 0), &index), STATUS_SUCCESS);
    // Boards with a single port frame skip this; for the others both ports must lead to the same
    // index.
    if (Port(device, 1) != 0) {
      ULONG bySecond = 0xFFFF;
      EXPECT_EQ(FindByPort(Port(device, 1), &bySecond), STATUS_SUCCESS);
      EXPECT_EQ(bySecond, index);
    }
    const Registration r = RegistrationOf(index);
    EXPECT_EQ(r.error, HDMAERROR_SUCCESS);
    EXPECT_EQ(r.deviceType, deviceType);
    EXPECT_EQ(r.ctrlAddr, ctrlAddr);
  }
  // Compares the order as well as the content: expected must name the started boards in the order
  // they were added, since starting them in another order does not change the listing.
  void ExpectListed(const std::vector<const qk::PnpDevice*>& expected) {
    const std::vector<TPciBoardInfo> boards = BoardInfo();
    // Fatal, because the loop below indexes expected by the size of boards.
    ASSERT_EQ(boards.size(), expected.size());
    EXPECT_EQ(BoardAmount(), expected.size());
    for (size_t i = 0; i < boards.size(); ++i) {
      EXPECT_EQ(boards[i].dwPort1, Port(*expected[i], 0)) << "board " << i;
      EXPECT_EQ(boards[i].dwPort2, Port(*expected[i], 1)) << "board " << i;
    }
  }
};

TEST_F(PnpDeviceTest, DefaultMachineBoardsAreRecognisedStartedAndListed) {
  UseMachine(qboard::DefaultMachine());
  std::vector<qk::PnpNode*> nodes;
  for (const qk::PnpDevice& device : devices_) {
    nodes.push_back(AddOk(device));
  }
  EXPECT_EQ(BoardAmount(), 0u) << "added, not started";
  // The device interface must appear with the start, not with the add.
  EXPECT_TRUE(qk::ObjectListInterfaces(QUILLMX_BOARD_INTERFACE).empty());
  for (qk::PnpNode* node : nodes) {
    ASSERT_EQ(qk::PnpStartDevice(node), STATUS_SUCCESS);
  }

  EXPECT_EQ(BoardAmount(), 2u);
  const std::vector<TPciBoardInfo> boards = BoardInfo();
  ASSERT_EQ(boards.size(), 2u);
  const ULONG types[] = {BOARD_TYPE_QUILLMX, BOARD_TYPE_QUILLNX};
  for (size_t i = 0; i < boards.size(); ++i) {
    EXPECT_EQ(boards[i].dwBoardType, types[i]);
    EXPECT_EQ(boards[i].dwPort1, Port(devices_[i], 0));
    EXPECT_EQ(boards[i].dwPort2, Port(devices_[i], 1));
    EXPECT_EQ(boards[i].dwIrq, Irq(devices_[i]));
    EXPECT_EQ(boards[i].dwBus, devices_[i].busNumber);
    // A started device must be known to the power manager as fully on.
    EXPECT_EQ(qk::PowerRecordedState(FunctionDevice(nodes[i])), PowerDeviceD0);
  }
  EXPECT_EQ(qk::ObjectListInterfaces(QUILLMX_BOARD_INTERFACE).size(), 2u);
  ExpectRegisteredAs(devices_[0], HDMA_DEVICE_MX_MEMORY, FirstMemory(devices_[0]));
  ExpectRegisteredAs(devices_[1], HDMA_DEVICE_NX_MEMORY, FirstMemory(devices_[1]));

  // Opened from a second process, so the answer cannot depend on the process that holds main_.
  qk::UserFile* isdnm = OpenOk(u"\\\\.\\QUILLMX_ISDNM", NewProcess());
  qk::UserCompletion amount = Control(isdnm, IOCTL_GET_PCI_BOARD_AMOUNT, {}, 4);
  EXPECT_EQ(amount.status, STATUS_SUCCESS);
  EXPECT_EQ(amount.data, Bytes(ULONG{2})) << "the ISDNM device lists the boards too";
  Close(isdnm);
}

TEST_F(PnpDeviceTest, EachModelRegistersWithItsDeviceType) {
  UseMachine(EveryModel());
  struct Expected {
    ULONG boardType;
    uint32_t deviceType;
    // True when the control frame is the first port frame, false when it is the first memory
    // frame.
    bool controlOnPort;
  };
  const Expected expected[] = {
      {BOARD_TYPE_QUILLMX, HDMA_DEVICE_MX_MEMORY, false}, {BOARD_TYPE_QUILLMX, HDMA_DEVICE_MX_PORT, true},
      {BOARD_TYPE_QUILLNX, HDMA_DEVICE_NX_MEMORY, false}, {BOARD_TYPE_QUILLNX, HDMA_DEVICE_NX_PORT, true},
      {BOARD_TYPE_QUILLMW, HDMA_DEVICE_MW, true},         {BOARD_TYPE_QUILLMK, HDMA_DEVICE_MK, true},
      {BOARD_TYPE_QUILLMR, HDMA_DEVICE_MR, true},
  };
  // The rows of expected stand in the order of EveryModel, and later steps index both by the same
  // i.
  ASSERT_EQ(devices_.size(), std::size(expected));
  for (const qk::PnpDevice& device : devices_) {
    AddAndStart(device);
  }
  const std::vector<TPciBoardInfo> boards = BoardInfo();
  ASSERT_EQ(boards.size(), std::size(expected));
  for (size_t i = 0; i < boards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boards[i].dwBoardType, expected[i].boardType);
    // The QuillMX with memory frames registers its first memory address, while the same model on
    // ports only registers its first port, although both are listed with one board type.
    const uint64_t ctrl = expected[i].controlOnPort ? Port(devices_[i], 0) : FirstMemory(devices_[i]);
    ExpectRegisteredAs(devices_[i], expected[i].deviceType, ctrl);
  }
}

TEST_F(PnpDeviceTest, HardwareIdsAreMatchedStrictly) {
  UseMachine(EveryModel());
  // The board of the machine whose frames suit each board type.
  const std::map<ULONG, size_t> boardOfType = {{BOARD_TYPE_QUILLMX, 0}, {BOARD_TYPE_QUILLNX, 2},
                                               {BOARD_TYPE_QUILLMW, 4}, {BOARD_TYPE_QUILLMK, 5},
                                               {BOARD_TYPE_QUILLMR, 6}};
  struct Case {
    std::u16string id;
    ULONG boardType;  // 0: refused
  };
  // The accepted rows show that the SUBSYS and REV parts may be absent and that hex digits may be
  // lower case. The last row begins with an accepted pair, but at 22 + 1100 = 1122 characters it
  // is refused for its length alone.
  const Case cases[] = {
      {u"PCI\\VEN_1E6B&DEV_0A61&SUBSYS_0A611E6B&REV_01", BOARD_TYPE_QUILLMX},
      {u"PCI\\VEN_1E6B&DEV_0A62&SUBSYS_0A621E6B&REV_01", BOARD_TYPE_QUILLNX},
      {u"PCI\\VEN_104C&DEV_9065&SUBSYS_00000000&REV_01", BOARD_TYPE_QUILLMW},
      {u"PCI\\VEN_1E6B&DEV_0001", BOARD_TYPE_QUILLMW},
      {u"PCI\\VEN_1E6B&DEV_0002", BOARD_TYPE_QUILLMK},
      {u"PCI\\VEN_1E6B&DEV_0003", BOARD_TYPE_QUILLMR},
      {u"PCI\\VEN_1e6b&DEV_0a61", BOARD_TYPE_QUILLMX},
      // Pairs outside the table.
      {u"PCI\\VEN_1E6B&DEV_0A60&SUBSYS_0A601E6B&REV_01", 0},
      {u"PCI\\VEN_1E6B&DEV_0004", 0},
      {u"PCI\\VEN_104C&DEV_9066", 0},
      {u"PCI\\VEN_1E6C&DEV_0A61", 0},
      // Malformed: refused, never read as some other pair.
      {u"PCI\\VEN_1EG6B&DEV_0A61", 0},
      {u"PCI\\VEN_1E6B&DEV_0A-61", 0},
      {u"PCI\\VEN_1E6B&DEV_0A6\u0131", 0},  // its low byte alone is '1'
      {u"PCI\\VEN_1E6&DEV_0A61", 0},
      {u"PCI\\VEN_1E6B0&DEV_0A61", 0},
      {u"PCI\\VEN_1E6B&DEV_0A6", 0},
      {u"PCI\\VEN_1E6B", 0},
      {u"PCI\\DEV_0A61", 0},
      {u"", 0},
      {u"PCI\\VEN_1E6B&DEV_0A61&" + std::u16string(1100, u'X'), 0},
  };
  for (const Case& c : cases) {
    // Cuts the long ID to 40 characters and narrows each one to a byte. The row with U+0131
    // therefore prints as DEV_0A61, just like the valid ID, because only the low byte 0x31 is
    // left.
    SCOPED_TRACE(std::string(c.id.begin(), c.id.begin() + std::min<size_t>(c.id.size(), 40)));
    // A refused ID fails in the add, before any start, so the frames of board 0 serve for those
    // rows.
    const size_t board = c.boardType != 0 ? boardOfType.at(c.boardType) : 0;
    qk::PnpNode* node = nullptr;
    const NTSTATUS status = Add(WithHardwareId(devices_[board], c.id), &node);
    if (c.boardType == 0) {
      EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
      continue;
    }
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(qk::PnpStartDevice(node), STATUS_SUCCESS);
    const std::vector<TPciBoardInfo> boards = BoardInfo();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].dwBoardType, c.boardType);
    // Leaves the driver without boards, so the next accepted row again finds exactly one in the
    // listing.
    EXPECT_EQ(Remove(node), STATUS_SUCCESS);
  }
  // Counts records, not started boards, so a refused add that left its record behind would show
  // here.
  EXPECT_EQ(MainExt()->dwPnpRecords, 0u);
}

TEST_F(PnpDeviceTest, SeventeenthBoardIsRefusedAndAFreedPlaceIsTakenAgain) {
  UseMachine(Boards(16));
  std::vector<qk::PnpNode*> nodes;
  for (const qk::PnpDevice& device : devices_) {
    nodes.push_back(AddAndStart(device));
  }
  qk::PnpNode* extra = nullptr;
  // All 16 places are taken; the ID itself is one that was accepted a moment ago, so the refusal
  // can only come from the limit.
  EXPECT_EQ(Add(devices_[0], &extra), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(BoardAmount(), 16u);
  NTSTATUS status;
  // Room for 15 records with 16 boards started: the request fails as a whole and returns no
  // partial list.
  EXPECT_TRUE(BoardInfo(&status, 15 * sizeof(TPciBoardInfo)).empty());
  EXPECT_EQ(status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(BoardInfo(&status, 16 * sizeof(TPciBoardInfo)).size(), 16u);

  // Read before the removal, since the record belongs to the device that goes away.
  const ULONG oldIndex = Record(nodes[5])->dwPnpIndex;
  ASSERT_EQ(Remove(nodes[5]), STATUS_SUCCESS);
  EXPECT_EQ(BoardAmount(), 15u);
  qk::PnpNode* again = AddAndStart(devices_[5]);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Record(again)->dwPnpIndex, oldIndex);
  // Covers the 15 boards that stayed as well: neither the removal nor the reuse of the index may
  // disturb their registrations.
  for (const qk::PnpDevice& device : devices_) {
    ExpectRegisteredAs(device, HDMA_DEVICE_NX_MEMORY, FirstMemory(device));
  }
  const std::vector<TPciBoardInfo> boards = BoardInfo();
  ASSERT_EQ(boards.size(), 16u);
  // The index is reused but the place in the list is not: the board keeps its old dwPnpIndex and
  // still comes after the other 15.
  EXPECT_EQ(boards.back().dwPort1, Port(devices_[5], 0)) << "the board added again is listed last";
}

TEST_F(PnpDeviceTest, TheBoardTypeIsFoundByEitherPortOfAStartedBoard) {
  UseMachine(EveryModel());
  std::vector<qk::PnpNode*> nodes;
  for (const qk::PnpDevice& device : devices_) nodes.push_back(AddAndStart(device));
  const auto typeByPort = [&](ULONG port) { return Control(main_, IOCTL_GET_BOARD_TYPE_BY_PORT, Bytes(port), 4); };
  const std::vector<TPciBoardInfo> boards = BoardInfo();
  ASSERT_EQ(boards.size(), devices_.size());
  for (const TPciBoardInfo& board : boards) {
    for (ULONG port : {board.dwPort1, board.dwPort2}) {
      if (port == 0) continue;
      const qk::UserCompletion answer = typeByPort(port);
      EXPECT_EQ(answer.status, STATUS_SUCCESS) << port;
      EXPECT_EQ(answer.data, Bytes(board.dwBoardType)) << port;
    }
  }
  struct Refused {
    ULONG port;
    NTSTATUS status;
  };
  ASSERT_EQ(qk::PnpQueryStopDevice(nodes[0]), STATUS_SUCCESS);
  ASSERT_EQ(qk::PnpStopDevice(nodes[0]), STATUS_SUCCESS);
  for (const Refused& r : {Refused{0, STATUS_INVALID_PARAMETER}, Refused{boards[0].dwPort1 + 2, STATUS_INVALID_PARAMETER},
                           Refused{boards[0].dwPort1, STATUS_LOCK_NOT_GRANTED}}) {
    const qk::UserCompletion answer = typeByPort(r.port);
    EXPECT_EQ(answer.status, r.status) << r.port;
    EXPECT_TRUE(answer.data.empty()) << r.port;
  }
}

// The texts of the records the monitor device holds.
std::vector<std::string> MonitorTexts(const qk::UserCompletion& read) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (read.data.size() - at >= sizeof(TLogMessageHeader)) {
    TLogMessageHeader header;
    std::memcpy(&header, read.data.data() + at, sizeof header);
    if (header.dwLenInBytes <= sizeof header || header.dwLenInBytes > read.data.size() - at) {
      ADD_FAILURE() << "a record of " << header.dwLenInBytes << " bytes at " << at;
      break;
    }
    const char* text = reinterpret_cast<const char*>(read.data.data() + at + sizeof header);
    texts.emplace_back(text, strnlen(text, header.dwLenInBytes - sizeof header));
    at += header.dwLenInBytes;
  }
  return texts;
}

std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

TEST_F(PnpDeviceTest, TheMonitorsInventoryListsEveryInstalledDevice) {
  UseMachine(qboard::DefaultMachine());
  const TPnpExt* started = Record(AddAndStart(devices_[0]));
  const TPnpExt* added = Record(AddOk(devices_[1]));
  qk::UserFile* monitor = OpenOk(u"\\\\.\\QUILLMX_MONITOR");
  const std::vector<std::string> texts = MonitorTexts(Read(monitor, 65536)->Wait());
  const auto hex = [](uint64_t value) { return static_cast<unsigned long long>(value); };
  const std::vector<std::string> expected = {
      "INFO> Installed device count= 2",
      Format("INFO> Device number=%u", started->dwPnpIndex),
      "INFO> Device type is A1 - 'QuillMX T6713'",
      Format("INFO> IoPort1=%llX, Size1=%u, IoPort2=%llX, Size2=%u", hex(started->Port[0].qwStart),
             started->Port[0].dwLength, hex(started->Port[1].qwStart), started->Port[1].dwLength),
      Format("INFO> IoMem1=%llX, Size1=%u, IoMem2=%llX, Size2=%u", hex(started->Memory[0].qwStart),
             started->Memory[0].dwLength, hex(started->Memory[1].qwStart), started->Memory[1].dwLength),
      Format("INFO> IRQ=%u, BusNumber=%u", Irq(devices_[0]), devices_[0].busNumber),
      Format("INFO> Device number=%u", added->dwPnpIndex),
      "INFO> Not attached by operating system.",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_NE(started->Port[0].qwStart, 0u);
  Close(monitor);
}

TEST_F(PnpDeviceTest, StopAndStartKeepTheCountAndTheRegistryRight) {
  UseMachine(qboard::DefaultMachine());
  qk::PnpNode* first = AddAndStart(devices_[0]);
  AddAndStart(devices_[1]);
  const ULONG index = Record(first)->dwPnpIndex;
  // The second round stops a board that has already been restarted once, so a count or
  // registration that drifts by one per cycle is caught.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(qk::PnpQueryStopDevice(first), STATUS_SUCCESS);
    ASSERT_EQ(qk::PnpStopDevice(first), STATUS_SUCCESS);
    ExpectListed({&devices_[1]});
    ULONG found;
    // A stopped board is still known, so its port gives STATUS_LOCK_NOT_GRANTED;
    // STATUS_INVALID_PARAMETER is the answer for a port that no record has.
    EXPECT_EQ(FindByPort(Port(devices_[0], 0), &found), STATUS_LOCK_NOT_GRANTED);
    EXPECT_EQ(RegistrationOf(index).error, HDMAERROR_BOARD_INDEX) << "a stopped board leaves the registry";

    ASSERT_EQ(qk::PnpStartDevice(first), STATUS_SUCCESS);
    // The restarted board returns to its former place ahead of the second one, because it was
    // never removed.
    ExpectListed({&devices_[0], &devices_[1]});
    ExpectRegisteredAs(devices_[0], HDMA_DEVICE_MX_MEMORY, FirstMemory(devices_[0]));
    EXPECT_EQ(Record(first)->dwPnpIndex, index);
  }
  // The board is already running, so this start must not count or list it a second time.
  ASSERT_EQ(qk::PnpStartDevice(first), STATUS_SUCCESS) << "a start without a stop";
  ExpectListed({&devices_[0], &devices_[1]});
}

TEST_F(PnpDeviceTest, IndexesFollowTheBoardNotItsPlace) {
  UseMachine(Boards(4));
  qk::PnpNode* a = AddOk(devices_[0]);
  qk::PnpNode* b = AddOk(devices_[1]);
  qk::PnpNode* c = AddOk(devices_[2]);
  // Started in the order c, a, b although added as a, b, c, so an index taken from the start order
  // or the started count would pair a board with another one's control frame.
  for (qk::PnpNode* node : {c, a, b}) {
    ASSERT_EQ(qk::PnpStartDevice(node), STATUS_SUCCESS);
  }
  for (size_t i = 0; i < 3; ++i) {
    ExpectRegisteredAs(devices_[i], HDMA_DEVICE_NX_MEMORY, FirstMemory(devices_[i]));
  }
  // Removing the first board moves b and c up in the listing, yet their registrations must stay
  // with them while the new board takes a free index.
  ASSERT_EQ(Remove(a), STATUS_SUCCESS);
  AddAndStart(devices_[3]);
  for (size_t i = 1; i < 4; ++i) {
    ExpectRegisteredAs(devices_[i], HDMA_DEVICE_NX_MEMORY, FirstMemory(devices_[i]));
  }
  ExpectListed({&devices_[1], &devices_[2], &devices_[3]});
  // Two boards on one index would share one registration.
  EXPECT_NE(Record(b)->dwPnpIndex, Record(c)->dwPnpIndex);
}

TEST_F(PnpDeviceTest, AnOpenBoardHoldsItsDevice) {
  UseMachine(qboard::DefaultMachine());
  qk::PnpNode* open = AddAndStart(devices_[0]);
  qk::PnpNode* other = AddAndStart(devices_[1]);
  // Slot 3 is neither device's position, so the driver has to connect the open board to its device
  // by port.
  MarkOpen(3, Port(devices_[0], 0));
  ULONG index;

  EXPECT_EQ(qk::PnpQueryStopDevice(open), STATUS_UNSUCCESSFUL);
  // Stop and remove are sent even though their queries were refused, and must be refused on their
  // own account. The calls below then check that these attempts left the board listed, findable
  // and attached.
  EXPECT_EQ(qk::PnpStopDevice(open), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(qk::PnpQueryRemoveDevice(open), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(qk::PnpRemoveDevice(open), STATUS_UNSUCCESSFUL);
  ExpectListed({&devices_[0], &devices_[1]});
  // Looks up the second port, while the slot was marked with the first.
  EXPECT_EQ(FindByPort(Port(devices_[0], 1), &index), STATUS_SUCCESS) << "the board stays usable";
  ULONG state = 0;
  EXPECT_EQ(qk::PnpQueryDeviceState(open, &state), STATUS_SUCCESS) << "the device stays attached";

  // A granted query holds new opens off until it is cancelled.
  ASSERT_EQ(qk::PnpQueryStopDevice(other), STATUS_SUCCESS);
  EXPECT_EQ(FindByPort(Port(devices_[1], 0), &index), STATUS_LOCK_NOT_GRANTED);
  ASSERT_EQ(qk::PnpCancelStopDevice(other), STATUS_SUCCESS);
  EXPECT_EQ(FindByPort(Port(devices_[1], 0), &index), STATUS_SUCCESS);
  ASSERT_EQ(qk::PnpQueryRemoveDevice(other), STATUS_SUCCESS);
  EXPECT_EQ(FindByPort(Port(devices_[1], 0), &index), STATUS_LOCK_NOT_GRANTED);
  ASSERT_EQ(qk::PnpCancelRemoveDevice(other), STATUS_SUCCESS);
  EXPECT_EQ(FindByPort(Port(devices_[1], 0), &index), STATUS_SUCCESS);

  UnmarkOpen(3);
  // With the slot freed, the same query and stop that failed above are granted.
  ASSERT_EQ(qk::PnpQueryStopDevice(open), STATUS_SUCCESS);
  ASSERT_EQ(qk::PnpStopDevice(open), STATUS_SUCCESS);
  EXPECT_EQ(FindByPort(Port(devices_[0], 0), &index), STATUS_LOCK_NOT_GRANTED) << "no longer opened";
  ExpectListed({&devices_[1]});
  ASSERT_EQ(qk::PnpQueryRemoveDevice(open), STATUS_SUCCESS);
  ASSERT_EQ(Remove(open), STATUS_SUCCESS);
  // The record is gone, so the answer changes from STATUS_LOCK_NOT_GRANTED, given while stopped,
  // to STATUS_INVALID_PARAMETER.
  EXPECT_EQ(FindByPort(Port(devices_[0], 0), &index), STATUS_INVALID_PARAMETER);
  // Port 0 stands for an absent frame and must not match any board.
  EXPECT_EQ(FindByPort(0, &index), STATUS_INVALID_PARAMETER);
  ExpectListed({&devices_[1]});
  EXPECT_EQ(qk::ObjectListInterfaces(QUILLMX_BOARD_INTERFACE).size(), 1u);
}

TEST_F(PnpDeviceTest, CapabilitiesAreLaidOverTheBusAnswer) {
  UseMachine(qboard::DefaultMachine());
  qk::PnpNode* node = AddAndStart(devices_[0]);
  DEVICE_CAPABILITIES caps;
  ASSERT_EQ(qk::PnpQueryCapabilities(node, &caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.UINumber, 0xFFFFFFFFu) << "the bus answers the slot";
  EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
  // PowerSystemSleeping1 has the value 2, so s - 1 prints S1 to S3. The driver must replace the
  // bus answer for these three states.
  for (int s = PowerSystemSleeping1; s <= PowerSystemSleeping3; ++s) {
    EXPECT_EQ(caps.DeviceState[s], PowerDeviceUnspecified) << "S" << s - 1 << "; the bus answers D3";
  }
  EXPECT_EQ(caps.DeviceState[PowerSystemHibernate], PowerDeviceD3);
  EXPECT_EQ(caps.DeviceState[PowerSystemShutdown], PowerDeviceD3);
  // One comparison for five flags: the OR is 0 only if none of them is set.
  EXPECT_EQ(caps.LockSupported | caps.EjectSupported | caps.Removable | caps.DockDevice | caps.SurpriseRemovalOK,
            0u);
  ULONG state = 0;
  ASSERT_EQ(qk::PnpQueryDeviceState(node, &state), STATUS_SUCCESS);
  EXPECT_EQ(state, ULONG{PNP_DEVICE_NOT_DISABLEABLE});
}

TEST_F(PnpDeviceTest, ABoardTheHostAccessLibraryRefusesDoesNotStart) {
  UseMachine(qboard::DefaultMachine());
  // Works on a copy, so that only this test sees the changed frame length.
  qk::PnpDevice device = devices_[0];
  for (qk::PnpResource& r : device.raw) {
    if (r.kind == qk::PnpResource::Kind::Memory && r.length == 32) {
      r.length = 64;  // the DSP port frame of a memory-mapped bridge board is 32 bytes
    }
  }
  // The add still succeeds, since the wrong length is only refused when the start registers the
  // board.
  qk::PnpNode* node = AddOk(device);
  EXPECT_EQ(qk::PnpStartDevice(node), STATUS_DEVICE_CONFIGURATION_ERROR);
  EXPECT_EQ(BoardAmount(), 0u);
  EXPECT_TRUE(BoardInfo().empty());
  EXPECT_TRUE(qk::ObjectListInterfaces(QUILLMX_BOARD_INTERFACE).empty());
  ULONG index;
  // The failed start leaves the record in place, so the port is known but cannot be opened, as
  // with a stopped board.
  EXPECT_EQ(FindByPort(Port(device, 0), &index), STATUS_LOCK_NOT_GRANTED);
}

TEST_F(PnpDeviceTest, DirectListingGivesEveryFrameWithItsSize) {
  UseMachine(qboard::DefaultMachine());
  for (const qk::PnpDevice& device : devices_) {
    ASSERT_EQ(qk::PnpStartDevice(AddOk(device)), STATUS_SUCCESS);
  }
  // One byte less than two records is refused, and exactly two records are enough.
  EXPECT_EQ(Control(main_, IOCTL_DIRECT_GET_PCI_BOARD_INFO, {}, 2 * sizeof(TDirectPciBoardInfo) - 1).status,
            STATUS_BUFFER_TOO_SMALL);
  qk::UserCompletion answer = Control(main_, IOCTL_DIRECT_GET_PCI_BOARD_INFO, {}, 2 * sizeof(TDirectPciBoardInfo));
  ASSERT_EQ(answer.status, STATUS_SUCCESS);
  ASSERT_EQ(answer.information, 2 * sizeof(TDirectPciBoardInfo));
  for (size_t i = 0; i < devices_.size(); ++i) {
    TDirectPciBoardInfo info;
    // Copied out because the answer is a plain byte buffer, with no promise of alignment for the
    // record.
    std::memcpy(&info, answer.data.data() + i * sizeof info, sizeof info);
    std::vector<qk::PnpResource> ports, memory;
    for (const qk::PnpResource& r : devices_[i].raw) {
      if (r.kind == qk::PnpResource::Kind::Port) ports.push_back(r);
      if (r.kind == qk::PnpResource::Kind::Memory) memory.push_back(r);
    }
    // Both default boards have two frames of each kind; the fatal checks guard the fixed indexes
    // used below.
    ASSERT_EQ(ports.size(), 2u);
    ASSERT_EQ(memory.size(), 2u);
    // Laid out as the record is: type, two port frames and two memory frames as start and length,
    // then interrupt and bus, 1 + 4 + 4 + 2 = 11 ULONGs. The memcmp below reads sizeof info bytes
    // from this array, so a field added to the record needs an entry here too.
    const ULONG expected[] = {i == 0 ? BOARD_TYPE_QUILLMX : BOARD_TYPE_QUILLNX,
                              static_cast<ULONG>(ports[0].start), static_cast<ULONG>(ports[0].length),
                              static_cast<ULONG>(ports[1].start), static_cast<ULONG>(ports[1].length),
                              static_cast<ULONG>(memory[0].start), static_cast<ULONG>(memory[0].length),
                              static_cast<ULONG>(memory[1].start), static_cast<ULONG>(memory[1].length),
                              Irq(devices_[i]), devices_[i].busNumber};
    EXPECT_EQ(std::memcmp(&info, expected, sizeof info), 0) << "board " << i;
  }
}

}  // namespace
}  // namespace qmx
