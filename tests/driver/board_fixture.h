// Fixture of the board open, close, interrupt and DPC tests: a simulated machine whose
// boards the PnP manager started, firmware images made like tools/mkimage makes them, and
// the driver's tick driven by hand: the virtual clock moves the firmware's ticks, and the
// queued DPCs run on the test's thread.
#pragma once

#include <cstdint>
#include <vector>

#include <qboard/machine_desc.h>
#include <quill/interface_records.h>

#include "pnp_fixture.h"

namespace qmx {

struct OpenAnswer {
  NTSTATUS status = 0;
  TOpenBoardResult result{};
};

class BoardTest : public PnpTest {
 protected:
  void TearDown() override;

  // Builds the machine and starts each of its boards through the PnP manager.
  void StartMachine(qboard::MachineDesc desc);
  // The port a program opens board i of the machine by.
  ULONG PortOf(size_t board) const;
  // The image for the board's model (mkimage's default image for its label).
  static std::vector<uint8_t> ImageFor(const qboard::BoardDesc& desc);

  // IOCTL_OPEN_BOARD with the image in this process's memory (the whole record).
  OpenAnswer Open(ULONG port, const std::vector<uint8_t>& image, TOpenBoardParams64 params = {},
                  qk::UserFile* file = nullptr);
  // Opens board i of the machine with its own image; fails the test unless it opened.
  TOpenBoardResult OpenOkBoard(size_t board, qk::UserFile* file = nullptr);
  NTSTATUS CloseBoardRequest(ULONG handle, qk::UserFile* file = nullptr);
  NTSTATUS StartInterrupt(qk::UserFile* file = nullptr);
  NTSTATUS StopInterrupt(qk::UserFile* file = nullptr);
  TDebugData DebugData();
  ULONG LastError();

  // Moves the clock on by that many 10 ms ticks, running the DPCs that come due each tick.
  void Ticks(uint32_t count);

  // Boards this test opened and did not close; TearDown closes them.
  std::vector<ULONG> open_;
};

}  // namespace qmx
