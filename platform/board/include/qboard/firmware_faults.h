// Faults the firmware model can be told to make, through Board::Inject.
#pragma once

#include <cstdint>

namespace qboard {

enum class BootRefusal {
  None,
  SdramTest,     // "SRAM" at DSP address 512 when the host asked for the SDRAM test
  UnknownBoard,  // "BRDT" at DSP address 512
  Silent,        // never answers the start
};

// How the configuration receipts come at the next start.
enum class ReceiptFault : uint8_t {
  None,
  Never,              // no receipt at all
  MissingDspReceipt,  // the main DSP's configuration receipt never comes
  OutOfOrder,         // map elements 1 and 2 change places
  NoCount,            // the map's count announcement is left out
  TooManyElements,    // the announcement claims 4097 elements
  BadWeightEntry,     // the main DSP's receipt carries a weight code of class 7
  Assertion,          // an assertion packet comes in place of the receipts
  DspReceiptsFirst,   // the DSP receipts come before the map
};

// A malformed packet the next block carries behind the queued ones (one-shot).
enum class StreamFault : uint8_t {
  None,
  ZeroSize,        // a packet whose Size is 0
  ShortSize,       // a packet whose Size (8) is below its header
  Oversize,        // a packet of 1030 bytes, above the 1024 a board may send
  BeyondData,      // the last packet's Size runs 64 bytes past the block
  TooManyPackets,  // 2048 packets in one block
  Assertion,       // class 'C', sub-class 0x60: the firmware halted in an assertion
  Halt,            // class 'C', sub-class 6: the firmware halted
};

struct FirmwareFaults {
  BootRefusal refuseBoot = BootRefusal::None;
  bool holdDspInt = false;  // never clears the host-to-DSP interrupt
  bool stopTick = false;    // no tick interrupts
  // The next block the firmware writes carries this length word instead of its own:
  // not a multiple of 4, or beyond the host's receive buffer, the host's exchange fails.
  bool corruptNextBlock = false;
  uint32_t corruptBlockLength = 0;
  StreamFault nextBlock = StreamFault::None;  // taken by the next block the firmware writes
  ReceiptFault receipts = ReceiptFault::None;  // kept: applies at every start
  int64_t startDelayNs = 2'000'000;     // first start to FileStoreInfo
  int64_t continueDelayNs = 1'000'000;  // second start to MailboxConfig
};

}  // namespace qboard
