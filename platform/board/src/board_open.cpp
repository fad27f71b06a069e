/*
 * Announces a started board: first a trace text with the model and firmware version, then the
 * configuration receipts for its resource map.
 */
#include <string>

#include "qboard/board_firmware.h"
#include "qboard/config_receipts.h"

namespace qboard {

namespace {

void SendOut(FirmwareContext& ctx, const OutPacket& p) { ctx.SendWords(p.packetClass, p.subClass, p.resource, p.words); }

std::string StartText(const BoardDesc& desc) {
  // The version packs fields of 4, 4, 8 and 16 bits: 0x12030004 reads 1.2.3.4.
  const uint32_t v = kFirmwareImageVersion;
  return std::string(ModelName(desc.model)) + " firmware " + std::to_string(v >> 28) + "." +
         std::to_string(v >> 24 & 0xF) + "." + std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v & 0xFFFF) +
         " started";
}

}  // namespace

// The fault alters the configuration receipts only; the trace goes out even with
// ReceiptFault::Never.
void SendStartReceipts(FirmwareContext& ctx, ReceiptFault fault) {
  SendOut(ctx, TracePacket(0, StartText(ctx.Board())));
  for (const OutPacket& p : ConfigReceipts(BuildResourceMap(ctx.Board()), fault)) SendOut(ctx, p);
}

}  // namespace qboard
