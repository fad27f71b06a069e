/*
 * Assembles the board's firmware from its programs; the line program must precede the voice
 * program, and the switch program goes in last, ahead of both.
 */
#include "qboard/board_firmware.h"

#include "qboard/e1_trunks.h"
#include "qboard/isdnm_line.h"
#include "qboard/line_firmware.h"
#include "qboard/switch_firmware.h"
#include "qboard/voice_firmware.h"

namespace qboard {

void InstallBoardFirmware(Firmware& fw) {
  fw.OnStart([&fw](FirmwareContext& ctx) { SendStartReceipts(ctx, fw.Faults().receipts); });
  InstallE1Trunks(fw);
  InstallIsdnmLines(fw);
  InstallLineFirmware(fw);
  InstallVoiceFirmware(fw);
  InstallSwitchFirmware(fw);
}

}  // namespace qboard
