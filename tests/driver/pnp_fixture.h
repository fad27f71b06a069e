// Fixture of the PnP and power tests: the driver loaded, a simulated machine on the bus,
// its boards handed to the kernel's PnP manager, and a main-device handle for the listing
// requests. Boards are marked open by hand until board open exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qboard/machine.h>
#include <qk/pnpmgr.h>
#include <quill/interface_records.h>

#include "driver_fixture.h"
#include "pnp_device.h"

namespace qmx {

class PnpTest : public DriverTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the machine and attaches it to the bus; its PnP devices in devices_.
  void UseMachine(qboard::MachineDesc desc);
  // One board of each model: QuillMX with memory frames, QuillMX on ports only, QuillNX
  // with memory frames, QuillNX on ports only, QuillMW, QuillMK, QuillMR.
  static qboard::MachineDesc EveryModel();

  // AddDevice for a description; the node is removed by TearDown unless Remove took it.
  NTSTATUS Add(const qk::PnpDevice& device, qk::PnpNode** node);
  qk::PnpNode* AddOk(const qk::PnpDevice& device);
  qk::PnpNode* AddAndStart(const qk::PnpDevice& device);
  NTSTATUS Remove(qk::PnpNode* node);

  // The board's function device and its record.
  PDEVICE_OBJECT FunctionDevice(qk::PnpNode* node);
  TPnpExt* Record(qk::PnpNode* node);

  // The two listing requests on the main device.
  ULONG BoardAmount();
  std::vector<TPciBoardInfo> BoardInfo(NTSTATUS* status = nullptr, uint32_t outputLength = 16 * 20);

  // dwFindPnpBoardByPort under the board-table mutex.
  NTSTATUS FindByPort(ULONG port, ULONG* index);

  // Marks a slot open on a port, as board open leaves it; UnmarkOpen frees it again.
  void MarkOpen(ULONG slot, ULONG port);
  void UnmarkOpen(ULONG slot);

  std::unique_ptr<qboard::Machine> machine_;
  std::vector<qk::PnpDevice> devices_;
  qk::UserFile* main_ = nullptr;

 private:
  std::vector<qk::PnpNode*> nodes_;
  bool ownsHostAccess_ = false;
};

}  // namespace qmx
