// Reads a board's start packets as a driver does: trace packets aside, the resource map by
// its count and sequence, the DSP receipts by the DSP count; it derives the lines and
// resources a driver's open reports. Test support only.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "quill/board_receipts.h"
#include "quill/enums.h"
#include "quill/hpi_header.h"

// What the packets have told so far; it is a full picture of the board only once the reader's
// Complete returns true.
struct ReadBoard {
  std::vector<BYTE> kinds;  // TLineKind per line; the H.100 interfaces are counted apart
  uint32_t h100 = 0;
  uint32_t voices = 0;
  uint32_t attics = 0;
  uint32_t e1Trunks = 0;
  uint32_t dspAttics = 0;
  uint32_t isdnmIds = 0;
  uint32_t switchId = 0;
  uint32_t hardwareVersion = 0;
  std::vector<uint32_t> dspWords;  // first words of the DSP receipts, in arrival order
  bool dspFirst = false;           // a DSP receipt came before the map began
  // Each DSP receipt overwrites this, so the last one to arrive decides.
  uint32_t imageVersion = 0;
  uint32_t weightEntries = 0;  // of the main DSP
  std::vector<uint32_t> resourceIds;
};

// Blocks go in through TakeBlock, which cuts them into packets, and Take sorts these into DSP
// receipts, map words, traces and others. The map must bring its count first and then its elements
// in index order, while DSP receipts may come at any point. The first error stays and makes every
// later TakeBlock return false.
class ReceiptReader {
 public:
  // Takes one received block {u32 n, n bytes of packets}; false once an error is set.
  bool TakeBlock(std::span<const uint8_t> block) {
    if (block.size() < 4) return Fail("short block");
    uint32_t n = 0;
    std::memcpy(&n, block.data(), 4);
    // The size was checked above, so this subtraction cannot wrap.
    if (n > block.size() - 4) return Fail("block length beyond the data");
    // The position counts from the start of the block and includes the length word, hence the end
    // at n + 4.
    for (uint32_t at = 4; at < n + 4 && error.empty();) {
      THPIHdr h;
      if (n + 4 - at < sizeof h) return Fail("block ends inside a header");
      std::memcpy(&h, block.data() + at, sizeof h);
      // Size includes the header; a smaller value would make the payload length below wrap.
      if (h.Size < sizeof h || h.Size > n + 4 - at) return Fail("packet size " + std::to_string(h.Size));
      Take(h, block.subspan(at + sizeof h, h.Size - sizeof h));
      // Packets start on word boundaries: one of 13 bytes moves the position by 16. Padding after
      // the last packet may carry it past the end, which just ends the loop.
      at += dwHpiPacketStride(h.Size);
    }
    return error.empty();
  }

  bool Complete() const {
    // Each DSP attic sends one receipt and the main DSP one more, so a board with two DSP attics
    // needs three.
    return error.empty() && count_ >= 0 && board.resourceIds.size() == size_t(count_) && !board.dspWords.empty() &&
           board.dspWords.size() == board.dspAttics + 1;
  }

  ReadBoard board;
  uint32_t traces = 0;
  uint32_t others = 0;
  std::string error;

 private:
  bool Fail(std::string e) {
    // Later errors are often consequences of the first, so only the first is kept.
    if (error.empty()) error = std::move(e);
    return false;
  }

  void Take(const THPIHdr& h, std::span<const uint8_t> payload) {
    uint32_t first = 0;
    // An assertion shows in the first word of the header itself, so it is looked for before any
    // header field is used.
    std::memcpy(&first, &h, 4);
    if (blIsAssertionWord(first)) {
      Fail("assertion");
      return;
    }
    if (blIsTracePacket(h.dwAddress)) {
      ++traces;
      return;
    }
    if (payload.size() < 4) {
      ++others;
      return;
    }
    uint32_t w = 0;
    std::memcpy(&w, payload.data(), 4);
    if ((w & RECEIPT_DSP_CONFIG_MASK) == RECEIPT_DSP_CONFIG) {
      TakeDsp(w, payload);
    } else if ((w & RECEIPT_MAP_MASK) == (RECEIPT_MAP_ELEMENT & RECEIPT_MAP_MASK)) {
      TakeMap(w, payload);
    } else {
      ++others;
    }
  }

  void TakeDsp(uint32_t w, std::span<const uint8_t> payload) {
    if (payload.size() < 8) {
      Fail("DSP receipt without its version");
      return;
    }
    // The weight entries follow the receipt word and the version, four bytes each with the code in
    // the first two. The code's high byte must be 1 to 6: 0x0107 passes, 0x0700 fails. All are
    // checked before anything is stored, so a bad receipt leaves the board unchanged.
    for (size_t at = 8; at + 4 <= payload.size(); at += 4) {
      uint16_t code = 0;
      std::memcpy(&code, payload.data() + at, 2);
      if (code >> 8 < 1 || code >> 8 > 6) {
        Fail("weight code " + std::to_string(code));
        return;
      }
    }
    if (count_ < 0 && board.resourceIds.empty()) board.dspFirst = true;
    board.dspWords.push_back(w);
    std::memcpy(&board.imageVersion, payload.data() + 4, 4);
    // The receipt with the last index is the main DSP's. A payload of 48 bytes holds (48 - 8) / 4
    // = 10 entries.
    if (dwDspConfigIndex(w) + 1 == dwDspConfigCount(w)) board.weightEntries = uint32_t(payload.size() - 8) / 4;
  }

  void TakeMap(uint32_t w, std::span<const uint8_t> payload) {
    // Words from the limit upward announce the count in their index bits; those below it are
    // elements. A count of 4096 is still accepted.
    if (w >= RECEIPT_MAP_COUNT_LIMIT) {
      count_ = int32_t(w & RECEIPT_MAP_INDEX_MASK);
      if (count_ > 4096) Fail("count above 4096");
      return;
    }
    if (count_ < 0) {
      Fail("element before the count");
      return;
    }
    // The index must equal the number of elements already taken, so the third must carry 2. A gap
    // or a repeat fails here.
    if ((w & RECEIPT_MAP_INDEX_MASK) != board.resourceIds.size()) {
      Fail("element out of order");
      return;
    }
    // A longer payload is accepted and its rest ignored; an element past the announced count is
    // not.
    if (payload.size() < 4 + sizeof(TBoardResource) || board.resourceIds.size() >= size_t(count_)) {
      Fail("element beyond the map");
      return;
    }
    TBoardResource r;
    std::memcpy(&r, payload.data() + 4, sizeof r);
    board.resourceIds.push_back(r.dwResourceID);
    Element(r);
  }

  void Element(const TBoardResource& r) {
    // The hardware element is recognised by its class bits alone, so it has to be caught before
    // the switch compares whole types.
    if ((r.wType & BOARD_RESOURCE_HARDWARE_MASK) == BOARD_RESOURCE_HARDWARE_CLASS) {
      board.hardwareVersion = r.wID;
      return;
    }
    switch (r.wType) {
      case BOARD_RESOURCE_ATTIC_FXS:
      case BOARD_RESOURCE_ATTIC_FXO:
      case BOARD_RESOURCE_ATTIC_FXOM:
      case BOARD_RESOURCE_ATTIC_ISDNM: ++board.attics; break;
      case BOARD_RESOURCE_ATTIC_E1:
        ++board.attics;
        // Never cleared again, so a trunk needs some E1 attic before it, not necessarily directly
        // before it.
        inE1_ = true;
        break;
      case BOARD_RESOURCE_ATTIC_T6713:
      case BOARD_RESOURCE_ATTIC_T6412:
      case BOARD_RESOURCE_ATTIC_T6412SURF:
      case BOARD_RESOURCE_ATTIC_AUDIOCODES:
        // Counted twice on purpose: as an attic, and as a DSP whose receipt Complete waits for.
        ++board.attics;
        ++board.dspAttics;
        break;
      case BOARD_RESOURCE_E1_TRUNK:
        // Fail does not leave the function; the element is still counted, and TakeBlock stops
        // after this packet.
        if (!inE1_) Fail("trunk before any E1 attic");
        ++board.e1Trunks;
        break;
      case BOARD_RESOURCE_ISDNM_LINE_ID: ++board.isdnmIds; break;
      case BOARD_RESOURCE_FXS_LINE: Line(LINE_KIND_FXS); break;
      case BOARD_RESOURCE_FXO_LINE: Line(LINE_KIND_FXO); break;
      case BOARD_RESOURCE_FXOM_LINE: Line(LINE_KIND_FXOM); break;
      case BOARD_RESOURCE_E1_TIME_SLOT:
        if (board.e1Trunks == 0) Fail("time slot before any trunk");
        Line(LINE_KIND_E1TS);
        break;
      case BOARD_RESOURCE_ISDNM_LINE: Line(LINE_KIND_ISDNM); break;
      case BOARD_RESOURCE_H100_INTERFACE: ++board.h100; break;
      case BOARD_RESOURCE_VOICE: ++board.voices; break;
      case BOARD_RESOURCE_SWITCH: board.switchId = r.dwResourceID; break;
      default: Fail("unknown element type " + std::to_string(r.wType));
    }
  }

  void Line(TLineKind kind) { board.kinds.push_back(kind); }

  // Minus one means no count has come yet, which differs from an announced count of zero.
  int32_t count_ = -1;
  bool inE1_ = false;
};
