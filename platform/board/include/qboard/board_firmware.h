// The firmware's own programs, installed on every board's firmware model: what it sends
// when it starts, and the packet handlers by class that later steps add.
#pragma once

#include "qboard/firmware.h"

namespace qboard {

// At start: one trace line, then the configuration receipts of the board's description
// (bent by FirmwareFaults::receipts).
void SendStartReceipts(FirmwareContext& ctx, ReceiptFault fault);

void InstallBoardFirmware(Firmware& fw);

}  // namespace qboard
