#include "qboard/board_firmware.h"

#include "qboard/isdnm_line.h"

namespace qboard {

void InstallBoardFirmware(Firmware& fw) {
  fw.OnStart([&fw](FirmwareContext& ctx) { SendStartReceipts(ctx, fw.Faults().receipts); });
  InstallIsdnmLines(fw);
}

}  // namespace qboard
