/*
 * Tests the simulated machine from its description up to the hardware a driver would see. One half
 * attaches the default machine and checks its plug-and-play resources and its bridge registers
 * through the kernel's own mapping and port calls. The other half parses machine descriptions from
 * text and checks the resulting boards or the exact error.
 */
#include <gtest/gtest.h>

#include "quill/pci_ids.h"
#include "qboard/machine.h"
#include "wdm.h"

namespace {

// Keeps the low byte of each UTF-16 unit, which is enough for hardware IDs made of ASCII
// characters.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(Machine, DefaultMachineEnumeratesAnMxAndAnNx) {
  auto machine = qboard::Machine::Create(qboard::DefaultMachine(), nullptr);
  ASSERT_TRUE(machine);
  std::string error;
  ASSERT_TRUE(machine->Attach(&error)) << error;
  const auto devices = machine->PnpDevices();
  ASSERT_EQ(devices.size(), 2u);
  char id[64];
  std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&", QUILL_PCI_VENDOR_ID, QUILL_PCI_DEVICE_MX);
  // rfind from position 0 is a starts-with test. The prefix ends in '&', so a longer device number
  // cannot match by accident.
  EXPECT_EQ(Narrow(devices[0].hardwareId).rfind(id, 0), 0u) << Narrow(devices[0].hardwareId);
  EXPECT_EQ(devices[1].deviceId, QUILL_PCI_DEVICE_NX);

  // Two port frames, two memory frames, one interrupt, in that order.
  const auto& raw = devices[0].raw;
  // Stops the test before the fixed indexes 0 to 4 below could run past the list.
  ASSERT_EQ(raw.size(), 5u);
  EXPECT_EQ(raw[0].kind, qk::PnpResource::Kind::Port);
  EXPECT_EQ(raw[0].length, 128u);
  EXPECT_EQ(raw[1].length, 32u);
  EXPECT_EQ(raw[2].kind, qk::PnpResource::Kind::Memory);
  EXPECT_EQ(raw[2].length, 128u);
  EXPECT_EQ(raw[3].length, 32u);
  EXPECT_EQ(raw[4].kind, qk::PnpResource::Kind::Interrupt);
  EXPECT_EQ(devices[0].translated[4].vector, machine->GetBoard(0).Placement().vector);

  // Both BARs of the bridge answer, through the HAL, in memory and port space.
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = LONGLONG(raw[2].start);
  auto* plx = static_cast<volatile ULONG*>(MmMapIoSpace(physical, 128, MmNonCached));
  ASSERT_NE(plx, nullptr);
  EXPECT_EQ(READ_REGISTER_ULONG(plx), 0x0FFFFFE1u);
  // The port number is merely carried in a pointer type, as the port call wants it; it is not an
  // address to dereference.
  auto* port = reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(raw[0].start));
  EXPECT_EQ(READ_PORT_ULONG(port), 0x0FFFFFE1u);
  EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(devices[1].raw[0].start))), 0x0FFFFFE1u);

  // Destroying the machine takes its ports away, and a read then gives all ones, as on a bus where
  // nothing answers.
  machine.reset();
  EXPECT_EQ(READ_PORT_ULONG(port), 0xFFFFFFFFu);
  // The mapping is the test's own and is released even though the machine behind it has gone. The
  // cast removes volatile, which the call does not accept.
  MmUnmapIoSpace(const_cast<ULONG*>(plx), 128);
}

TEST(Machine, DefaultMachineDescribesItsLines) {
  const auto m = qboard::DefaultMachine();
  ASSERT_EQ(m.boards.size(), 2u);
  EXPECT_EQ(m.boards[0].LineCount(qboard::AtticKind::FXS), 4u);
  EXPECT_EQ(m.boards[0].LineCount(qboard::AtticKind::FXO), 4u);
  // Two trunks of 30 time slots each.
  EXPECT_EQ(m.boards[1].LineCount(qboard::AtticKind::E1), 60u);
  EXPECT_GT(m.boards[1].LineCount(qboard::AtticKind::ISDNM), 0u);
  EXPECT_TRUE(m.boards[1].h100);
}

// Covers comments on their own line and after a value, hexadecimal and decimal numbers, and keys
// that apply to the board line above them.
TEST(Machine, ParsesItsFileFormat) {
  const auto r = qboard::ParseMachine(R"(# two boards
board QuillMX
  frames ports
  factory 0x1001   # hex
  hwflags 1
  attic FXS 8
  attic FXO 4
board 162
  pci 1E6B:0A60
  attic E1 2
  attic DSP TMS6412
  h100 32
  dsptype 1
  irq 11
)");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.machine.boards.size(), 2u);
  const auto& mx = r.machine.boards[0];
  EXPECT_FALSE(mx.memoryFrames);
  EXPECT_EQ(mx.factoryNumber, 0x1001u);
  EXPECT_EQ(mx.hardwareFlags, 1u);
  // This board has no pci key, so the default vendor must be filled in.
  EXPECT_EQ(mx.vendorId, QUILL_PCI_VENDOR_ID);
  EXPECT_EQ(mx.TotalLines(), 12u);
  const auto& nx = r.machine.boards[1];
  // Board 162 is another spelling of QuillNX.
  EXPECT_EQ(nx.model, qboard::BoardModel::QuillNX);
  EXPECT_EQ(nx.deviceId, 0x0A60);
  EXPECT_EQ(nx.attics[1].dsp, qboard::AtticDsp::TMS6412);
  EXPECT_TRUE(nx.h100);
  EXPECT_EQ(nx.h100Lines, 32u);
  EXPECT_EQ(nx.irq, 11u);
}

// The texts are compared whole. Faults found while reading name the line; limits on a finished
// board, such as 200 + 100 lines against 256, name the board by its index from 0.
TEST(Machine, RefusesBadFilesWithTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"frames ports\n", "line 1: 'frames' before the first board"},
      {"board 163\n", "line 1: unknown board model '163'"},
      {"board QuillMX\n  factory 12x\n", "line 2: bad number '12x'"},
      {"board QuillMX\n  factory 99999999999\n", "line 2: bad number '99999999999'"},
      {"board QuillMX\n  attic FXQ 4\n", "line 2: unknown attic module 'FXQ'"},
      {"board QuillMX\n  attic FXS\n", "line 2: unknown key 'attic' or wrong number of values"},
      {"board QuillMX\n  pci 1E6B\n", "line 2: pci wants VVVV:DDDD in hexadecimal"},
      {"board QuillMX\n  colour blue\n", "line 2: unknown key 'colour' or wrong number of values"},
      {"board QuillNX\n  attic E1 3\n", "board 0: an E1 module has one or two trunks"},
      {"board QuillMX\n  attic FXS 200\n  attic FXO 100\n", "board 0: more than 256 lines on one board"},
  };
  for (const auto& c : cases) {
    const auto r = qboard::ParseMachine(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "board 161\n";
  EXPECT_EQ(qboard::ParseMachine(seventeen).error, "line 17: more than 16 boards");
}

}  // namespace
