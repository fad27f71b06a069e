// Fixture of the line request and line receipt tests: the driver loaded in-process with
// one open board of eight lines, one of each kind, the interrupt marked connected; requests
// go through the main device, receipts through the DPC's in-stream path, and the commands
// the board would get are taken from its rings the way the DPC takes them.
#pragma once

#include <quill/hpi_header.h>
#include <quill/interface_records.h>

#include "driver_fixture.h"

namespace qmx {

// The board's lines: line n has kind kLineKinds[n].
inline constexpr ULONG kLineSlot = 2;
inline constexpr ULONG kLineFxs = 0;
inline constexpr ULONG kLineFxo = 1;
inline constexpr ULONG kLineFxom = 2;
inline constexpr ULONG kLineAccu = 3;
inline constexpr ULONG kLineE1 = 4;
inline constexpr ULONG kLineE1Mon = 5;
inline constexpr ULONG kLineIsdnm = 6;
inline constexpr ULONG kLineH100 = 7;
inline constexpr ULONG kBoardLines = 8;
inline constexpr ULONG kFxoVoiceResource = 5;
inline constexpr ULONG kSwitchAddress = 0x05800000;

// {handle, line, values...} as a request's bytes.
std::vector<uint8_t> LineInput(ULONG line, std::vector<ULONG> values, ULONG handle = kLineSlot);

// One packet taken from a command ring: its payload words.
using Words = std::vector<ULONG>;

class LineTest : public DriverTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  TBoard& Board() { return MainExt()->Boards[kLineSlot]; }
  TLine& Line(ULONG line) { return Board().Lines[line]; }
  TLineStatus& Status(ULONG line) { return Line(line).Status; }

  // A request through the main device; the status.
  NTSTATUS Send(uint32_t code, const std::vector<uint8_t>& input, uint32_t output = 0);
  qk::UserCompletion Request(uint32_t code, const std::vector<uint8_t>& input, uint32_t output = 0);

  // The payloads of the packets waiting in the 'Ioctl' ring (requests) or the 'Dpc' ring
  // (receipts), oldest first; the ring is left empty.
  std::vector<Words> TakeIoctl() { return Take(&Board().mbIoctlTmsQueue); }
  std::vector<Words> TakeDpc() { return Take(&Board().mbDpcTmsQueue); }

  // Hands one class-0 packet (header and words) to the board's in-stream path as the DPC
  // does, under the board's spin lock in the DPC's context; the status of the pass.
  NTSTATUS Receive(const std::vector<ULONG>& words, ULONG sizeOverride = 0);
  // A receipt of the type for the resource (a real line or a voice resource).
  NTSTATUS Receipt(ULONG type, ULONG code, ULONG resource, std::vector<ULONG> data = {});
  // A receipt whose data are bytes (caller-ID messages), packed four a word.
  NTSTATUS ByteReceipt(ULONG type, ULONG code, ULONG resource, const std::vector<uint8_t>& bytes);

  qk::UserFile* main_ = nullptr;

 private:
  std::vector<Words> Take(TMemBlock* ring);
  std::vector<uint8_t> rx_;
};

}  // namespace qmx
