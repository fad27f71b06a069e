/*
 * Loads the driver through the base fixture, starts the host-access library if it is not yet
 * running, and opens the main device that the listing requests go to. A test then calls
 * UseMachine, which fills devices_, and passes those descriptions to Add, which keeps accepted
 * nodes in nodes_ for TearDown. The lookup and listing helpers read the driver's state back, by
 * direct call or by control request. TearDown clears the open marks first, since they would make
 * removal fail, then removes the nodes while the machine still exists.
 */
#include "pnp_fixture.h"

#include <algorithm>
#include <cstring>

#include <HDMA.h>
#include <quill/ioctl_codes.h>

namespace qmx {

void PnpTest::SetUp() {
  DriverTest::SetUp();
  // Until the driver starts the host-access library at load, the test hands it its block.
  if (HDMA_GetChannel(0) == nullptr) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, HDMA_GLOBAL_BLOCK_SIZE, 0x74506D51 /* QmPt */);
    ASSERT_NE(block, nullptr);
    RtlZeroMemory(block, HDMA_GLOBAL_BLOCK_SIZE);
    ASSERT_EQ(HDMA_AttachGlobal(block, HDMA_GLOBAL_BLOCK_SIZE), HDMAERROR_SUCCESS);
    ASSERT_EQ(HDMA_Init(), HDMAERROR_SUCCESS);
    // Set last, so that a failed step above leaves TearDown nothing to close.
    ownsHostAccess_ = true;
  }
  main_ = OpenOk(u"\\\\.\\QUILLMX");
}

void PnpTest::TearDown() {
  for (ULONG slot = 0; MainExt() != nullptr && slot < QUILLMX_MAX_BOARDS; ++slot) {
    UnmarkOpen(slot);
  }
  // Remove is not used here, because it erases from nodes_ while this loop walks it.
  for (qk::PnpNode* node : nodes_) {
    EXPECT_EQ(qk::PnpRemoveDevice(node), STATUS_SUCCESS);
  }
  nodes_.clear();
  if (main_ != nullptr) {
    Close(main_);
  }
  if (ownsHostAccess_) {
    HDMA_CloseAll();
  }
  machine_.reset();
  DriverTest::TearDown();
}

void PnpTest::UseMachine(qboard::MachineDesc desc) {
  std::string error;
  machine_ = qboard::Machine::Create(std::move(desc), &error);
  ASSERT_NE(machine_, nullptr) << error;
  ASSERT_TRUE(machine_->Attach(&error)) << error;
  devices_ = machine_->PnpDevices();
}

qboard::MachineDesc PnpTest::EveryModel() {
  using qboard::BoardModel;
  qboard::MachineDesc desc;
  // Tests pick boards by position, for example devices_[4] for QuillMW, so the order matters. Only
  // the first element names std::pair, which settles the type of the braced ones.
  for (auto [model, memory] : {std::pair{BoardModel::QuillMX, true}, {BoardModel::QuillMX, false},
                               {BoardModel::QuillNX, true}, {BoardModel::QuillNX, false},
                               {BoardModel::QuillMW, true}, {BoardModel::QuillMK, true},
                               {BoardModel::QuillMR, true}}) {
    qboard::BoardDesc board;
    board.model = model;
    board.memoryFrames = memory;
    desc.boards.push_back(board);
  }
  return desc;
}

NTSTATUS PnpTest::Add(const qk::PnpDevice& device, qk::PnpNode** node) {
  const NTSTATUS status = qk::PnpAddDevice(driver_, device, node);
  // A refused add leaves no node for TearDown to remove.
  if (NT_SUCCESS(status)) {
    nodes_.push_back(*node);
  }
  return status;
}

qk::PnpNode* PnpTest::AddOk(const qk::PnpDevice& device) {
  qk::PnpNode* node = nullptr;
  EXPECT_EQ(Add(device, &node), STATUS_SUCCESS);
  return node;
}

qk::PnpNode* PnpTest::AddAndStart(const qk::PnpDevice& device) {
  qk::PnpNode* node = AddOk(device);
  if (node != nullptr) {
    EXPECT_EQ(qk::PnpStartDevice(node), STATUS_SUCCESS);
  }
  return node;
}

// A refused removal keeps the node in nodes_, so TearDown tries it again.
NTSTATUS PnpTest::Remove(qk::PnpNode* node) {
  const NTSTATUS status = qk::PnpRemoveDevice(node);
  if (NT_SUCCESS(status)) {
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
  }
  return status;
}

PDEVICE_OBJECT PnpTest::FunctionDevice(qk::PnpNode* node) {
  return IoGetAttachedDevice(qk::PnpPhysicalDevice(node));
}

// Valid only while the driver's device tops the stack: with nothing attached, IoGetAttachedDevice
// returns the bus device itself, whose extension is no TPnpExt.
TPnpExt* PnpTest::Record(qk::PnpNode* node) {
  return static_cast<TPnpExt*>(FunctionDevice(node)->DeviceExtension);
}

ULONG PnpTest::BoardAmount() {
  qk::UserCompletion answer = Control(main_, IOCTL_GET_PCI_BOARD_AMOUNT, {}, sizeof(ULONG));
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  EXPECT_EQ(answer.information, sizeof(ULONG));
  // Starts at a value no board count reaches, so a short answer cannot pass for a real amount.
  ULONG amount = 0xFFFFFFFF;
  if (answer.data.size() >= sizeof(ULONG)) {
    std::memcpy(&amount, answer.data.data(), sizeof(amount));
  }
  return amount;
}

std::vector<TPciBoardInfo> PnpTest::BoardInfo(NTSTATUS* status, uint32_t outputLength) {
  qk::UserCompletion answer = Control(main_, IOCTL_GET_PCI_BOARD_INFO, {}, outputLength);
  // A caller that passes status judges it itself; without one, anything but success fails the
  // test.
  if (status != nullptr) {
    *status = answer.status;
  } else {
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
  }
  EXPECT_EQ(answer.information % sizeof(TPciBoardInfo), 0u);
  std::vector<TPciBoardInfo> boards(answer.information / sizeof(TPciBoardInfo));
  if (!boards.empty()) {
    std::memcpy(boards.data(), answer.data.data(), boards.size() * sizeof(TPciBoardInfo));
  }
  return boards;
}

NTSTATUS PnpTest::FindByPort(ULONG port, ULONG* index) {
  ExAcquireFastMutex(&MainExt()->fmBoardTable);
  const NTSTATUS status = dwFindPnpBoardByPort(MainExt(), port, index);
  ExReleaseFastMutex(&MainExt()->fmBoardTable);
  return status;
}

// The port ties the slot to a device; the slot number need not match the device's position.
void PnpTest::MarkOpen(ULONG slot, ULONG port) {
  TBoard& board = MainExt()->Boards[slot];
  board.dwPortBase[0] = port;
  board.dwState = BOARD_STATE_RUNNING;
  board.dwHandle = slot;
}

void PnpTest::UnmarkOpen(ULONG slot) {
  TBoard& board = MainExt()->Boards[slot];
  board.dwHandle = QUILLMX_INVALID_HANDLE;
  board.dwState = BOARD_STATE_FREE;
  board.dwPortBase[0] = 0;
}

}  // namespace qmx
