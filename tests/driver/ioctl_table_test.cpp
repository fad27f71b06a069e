// Every control code of the main device through the kernel's user I/O path: the error-state
// gate and its exemptions, the size rules, the no-op codes, the codes not handled and codes
// outside the table.
#include <quill/direct_io_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include <HDMA.h>

#include "driver_fixture.h"

namespace qmx {
namespace {

// Sends every control code with a zero-filled buffer and checks the NTSTATUS that comes back.
// Rows() gives for each code its least sizes, further lengths and the status due while no board is
// open, and Expected() turns a row into that status. Three tests walk the same rows: against the
// driver's name table, against the size rules, and with the error state set. The rest reach what
// zero-filled requests on the main device cannot: unknown codes, the second device, a 32-bit
// caller, and a board faked open in slot 2.
constexpr char16_t kMain[] = u"\\\\.\\QUILLMX";
// A second device name; it answers a smaller set of the same codes, with the same size rules.
constexpr char16_t kIsdnm[] = u"\\\\.\\QUILLMX_ISDNM";

// How a code answers a request of acceptable size while no board is open.
enum class Answer {
  NoOp,        // success, nothing written
  NotHandled,  // 0xC00000BB
  Status,      // the row's own status
};

// The rows below are brace-initialised by position, so a new or moved field means touching every
// helper and every literal row.
struct Row {
  uint32_t code;
  // With the error state set, an exempt row keeps its normal answer and any other gets
  // STATUS_IO_DEVICE_ERROR.
  bool exempt;        // passes the error-state gate
  // At 0 the one-byte-short check is skipped, because in - 1 would wrap to 0xFFFFFFFF.
  uint32_t in;        // least input (the first form of the "exactly ... or" codes)
  uint32_t out;       // least output
  Answer answer;
  // Ignored for the other answers, where the helpers put 0.
  NTSTATUS status;    // Answer::Status
  // Needed where the accepted lengths have gaps: OPEN_BOARD takes 16, 148 and 200 bytes, but 17,
  // 144 and 147 lie between two forms and are refused.
  std::vector<uint32_t> refusedInputs;  // input lengths refused with 0xC0000023
  // These must give the same answer as the least input does.
  std::vector<uint32_t> acceptedInputs; // further accepted input lengths
};

Row NoOp(uint32_t code, bool exempt = false) { return {code, exempt, 0, 0, Answer::NoOp, 0, {}, {3, 100}}; }
// A line request: the interrupt is not connected.
Row Line(uint32_t code, uint32_t in) { return {code, false, in, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {}, {}}; }

// A request that names board 0 without waiting for the interrupt: the board is not open.
Row NoBoard(uint32_t code, uint32_t in) { return {code, false, in, 0, Answer::Status, STATUS_INVALID_HANDLE, {}, {}}; }

// A direct access request for board 0, which is not open.
Row Direct(uint32_t code) {
  // 28 bytes is the least a 32-bit caller may send for the direct memory read, so a 64-bit caller
  // sending that much must be refused.
  return {code, false, sizeof(TDirectIoRequest64), 12, Answer::Status, STATUS_INVALID_HANDLE, {28}, {}};
}

// The code table as programs see it (64-bit caller).
std::vector<Row> Rows() {
  return {
      {IOCTL_GET_VERSION, true, 0, 16, Answer::Status, STATUS_SUCCESS, {}, {}},
      {IOCTL_GET_BOARD_TYPE_BY_PORT, true, 4, 4, Answer::Status, STATUS_INVALID_PARAMETER, {}, {}},  // port 0
      {IOCTL_GET_LAST_ERROR, true, 0, 4, Answer::Status, STATUS_SUCCESS, {}, {}},
      {IOCTL_OPEN_BOARD, false, 16, 288, Answer::Status, STATUS_INVALID_PARAMETER, {12, 17, 144, 147}, {148, 200}},  // port 0
      {IOCTL_CLOSE_BOARD, true, 4, 0, Answer::Status, STATUS_INVALID_HANDLE, {}, {}},  // board 0 not open
      {IOCTL_START_INTERRUPT, false, 0, 0, Answer::Status, STATUS_ILLEGAL_FUNCTION, {1, 2, 3}, {4, 9}},  // no board
      {IOCTL_STOP_INTERRUPT, true, 0, 0, Answer::Status, STATUS_SUCCESS, {}, {}},  // not connected
      NoOp(IOCTL_RESERVED_020),
      Line(IOCTL_GET_LINE_STATUS, 12),
      Line(IOCTL_SET_PHONE_PARAMS, 16),
      {IOCTL_PUT_VOICE_DATA, false, 24, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {20, 23}, {}},
      Line(IOCTL_SET_VOLUME_PARAMS, 12),
      {IOCTL_RING, false, 12, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {13, 20, 79}, {80, 96}},
      Line(IOCTL_LOCK_LINE, 12),
      NoOp(IOCTL_SET_AGC_PLAY_PARAMS),
      Line(IOCTL_SET_RECORD_MODE, 12),
      Line(IOCTL_GET_VOICE_DATA, 8),
      Line(IOCTL_SET_GAIN_PARAMS, 12),
      Line(IOCTL_SET_AGC_REC_PARAMS, 24),
      Line(IOCTL_SET_VOX_PARAMS, 20),
      Line(IOCTL_GEN_TONE, 12),
      Line(IOCTL_GEN_PBX_TONE, 16),
      Line(IOCTL_SET_VAD_PARAMS, 12),
      Line(IOCTL_SET_AON_PARAMS, 28),
      {IOCTL_SET_ECHO_CANCELLER, false, 16, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {17, 27, 29, 40}, {28}},
      Line(IOCTL_SET_LEVEL_MODE, 12),
      Line(IOCTL_SET_ACCU_PARAMS, 20),
      Line(IOCTL_SET_CONNECT_MODE, 12),
      {IOCTL_SET_HOOK, false, 12, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {13, 15}, {16, 24}},
      {IOCTL_DIAL, false, 172, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {171, 173, 255, 257}, {256}},
      Line(IOCTL_SET_VOICE_STREAM, 16),
      Line(IOCTL_LINK_LINES, 20),
      Line(IOCTL_SET_PLAY_OPTION, 12),
      NoOp(IOCTL_RESERVED_088),
      {IOCTL_GET_PCI_BOARD_AMOUNT, true, 0, 4, Answer::Status, STATUS_SUCCESS, {}, {}},
      {IOCTL_GET_PCI_BOARD_INFO, true, 0, 0, Answer::Status, STATUS_SUCCESS, {}, {}},  // no board started
      Line(IOCTL_SET_E1_RAW_MODE, 8),
      {IOCTL_GET_E1_STATUS, false, 8, 24, Answer::Status, STATUS_DEVICE_NOT_READY, {}, {}},
      Line(IOCTL_READ_E1_RAW, 8),
      {IOCTL_WRITE_E1_RAW, false, 20, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {16}, {}},
      Line(IOCTL_SET_E1_SYNCHRO_TYPE, 16),
      Line(IOCTL_SET_E1_LINEAR_CODE, 16),
      {IOCTL_GET_E1_HARDWARE_INFO, false, 4, 20, Answer::Status, STATUS_INVALID_HANDLE, {}, {}},  // board 0 not open
      NoOp(IOCTL_RESERVED_0B0),
      Line(IOCTL_SET_EDSS1_MODE, 16),
      Line(IOCTL_SET_E1_VOICE_SYNCHRO, 16),
      NoOp(IOCTL_RESERVED_0BC),
      Line(IOCTL_SET_DTMF_DETECTOR, 12),
      Line(IOCTL_E1_TONE_GENERATOR, 36),
      Line(IOCTL_SET_CONFERENCE, 16),
      NoBoard(IOCTL_SET_COMMUTATION, 24),
      Line(IOCTL_SET_DTMF_FILTERING, 12),
      Line(IOCTL_SET_NOISE_CANCELER_PARAMS, 16),
      Line(IOCTL_SET_POLARITY_REVERSAL, 12),
      Line(IOCTL_SET_E1_LINE_OPTION, 16),
      NoOp(IOCTL_RESERVED_0E4),
      NoOp(IOCTL_RESERVED_0E8),
      NoOp(IOCTL_RESERVED_0EC),
      NoOp(IOCTL_RESERVED_0F0),
      {IOCTL_GET_BOARD_PROPERTIES, false, 4, 456, Answer::Status, STATUS_INVALID_HANDLE, {}, {}},  // board 0 not open
      {IOCTL_PING, false, 0, 4, Answer::Status, STATUS_SUCCESS, {}, {}},
      Line(IOCTL_FLASH, 12),
      Line(IOCTL_SET_BREAK_DETECTION_PARAMS, 16),
      Line(IOCTL_SET_DTMF_DIAL_LEVEL, 12),
      Line(IOCTL_SET_PBX_TONE_LEVEL, 12),
      Line(IOCTL_SET_TONE_LEVEL, 12),
      Line(IOCTL_SET_DTMF_SENSIBILITY, 12),
      NoOp(IOCTL_SET_GAIN_MODE),
      NoOp(IOCTL_SET_DTMF_DETECTOR_MODE),
      Line(IOCTL_SET_EDSS1_PARAMS, 64),
      Line(IOCTL_SET_SS7_PARAMS, 68),
      NoBoard(IOCTL_H100_SET_BOARD_MODE, 256),
      NoBoard(IOCTL_H100_SET_COMMUTATION, 260),
      Line(IOCTL_ISDNM_COMMAND, 264),
      NoBoard(IOCTL_SET_SIMPLEX_LINK, 20),
      Line(IOCTL_SET_E1_PROPERTIES, 256),
      Line(IOCTL_E1_ALERTING, 8),
      Line(IOCTL_SET_FXS_PARAMETERS, 160),
      Line(IOCTL_SET_FXO_PARAMETERS, 160),
      NoBoard(IOCTL_H100_SET_LINE_PROPERTIES, 260),
      {IOCTL_H100_SET_INT_PARAMS, false, 256, 0, Answer::Status, STATUS_INVALID_PARAMETER, {}, {}},  // mask 0
      Line(IOCTL_E1_ANSWER, 8),
      Line(IOCTL_SET_E1_CHANNEL_PARAMS, 256),
      Line(IOCTL_E1_RESTART, 260),
      {IOCTL_OPEN_BOARD_EX, false, 172, 288, Answer::Status, STATUS_INVALID_PARAMETER, {}, {}},  // load size 0
      Line(IOCTL_PUT_VOICE_DATA_EX, 16),
      NoOp(IOCTL_RESERVED_1C0, true),
      NoOp(IOCTL_RESERVED_1C4, true),
      {IOCTL_GET_DEBUG_DATA, true, 0, 100, Answer::Status, STATUS_SUCCESS, {}, {}},
      Line(IOCTL_SET_E1_MONITOR_MODE, 16),
      {IOCTL_GET_TMS_LOAD, false, 4, 56, Answer::Status, STATUS_INVALID_HANDLE, {}, {}},  // board 0 not open
      {IOCTL_RESERVED_1D8, true, 0, 0, Answer::NotHandled, 0, {}, {}},
      {IOCTL_GET_E1_MONITOR_CONNECTION, false, 0, 0, Answer::NotHandled, 0, {}, {}},
      {IOCTL_SET_LINE_WORD, false, 12, 0, Answer::Status, STATUS_DEVICE_NOT_READY, {}, {}},  // no interrupt
      {IOCTL_DIRECT_GET_PCI_BOARD_INFO, false, 0, 0, Answer::Status, STATUS_SUCCESS, {}, {}},  // no board started
      {IOCTL_DIRECT_OPEN_BOARD, false, 4, 4, Answer::Status, STATUS_INVALID_PARAMETER, {}, {8}},  // base 0
      {IOCTL_DIRECT_CLOSE_BOARD, false, 4, 0, Answer::Status, STATUS_INVALID_HANDLE, {}, {}},   // board 0 not open
      Direct(IOCTL_DIRECT_WRITE_PORT),
      Direct(IOCTL_DIRECT_READ_PORT),
      Direct(IOCTL_DIRECT_COMPARE_PORT),
      Direct(IOCTL_DIRECT_WRITE_MEMORY),
      Direct(IOCTL_DIRECT_READ_MEMORY),
      Direct(IOCTL_DIRECT_COMPARE_MEMORY),
      {IOCTL_DEVICE_TEST, false, 528484, 528484, Answer::Status, STATUS_INVALID_HANDLE, {}, {}},  // board 0 not open
  };
}

NTSTATUS Expected(const Row& row) {
  switch (row.answer) {
    case Answer::NoOp:
      return STATUS_SUCCESS;
    case Answer::NotHandled:
      return STATUS_NOT_SUPPORTED;
    default:
      return row.status;
  }
}

// Holds one open file on the main device for the length of each test.
class IoctlTableTest : public DriverTest {
 protected:
  // The base fixture has to be up first, as the open goes to the driver it provides.
  void SetUp() override {
    DriverTest::SetUp();
    main_ = OpenOk(kMain);
  }
  // Reverse order of SetUp: the file is closed while the base fixture still stands.
  void TearDown() override {
    Close(main_);
    DriverTest::TearDown();
  }
  // The input is that many zero bytes, so only its length matters to the caller. The information
  // count and the output are dropped; tests that need them call Control() directly. Without a file
  // the request goes to the main device.
  NTSTATUS Send(uint32_t code, uint32_t in, uint32_t out, qk::UserFile* file = nullptr) {
    return Control(file != nullptr ? file : main_, code, std::vector<uint8_t>(in), out).status;
  }
  qk::UserFile* main_ = nullptr;
};

// Ties Rows() to the driver's own list, so that a code added to one and not the other is noticed
// before the other tests pass over it.
TEST_F(IoctlTableTest, TheRowsAreTheCodeList) {
  const std::vector<Row> rows = Rows();
  // Must stop the test on a mismatch: the loop indexes the name table with the row's index, and a
  // longer Rows() would read beyond it.
  ASSERT_EQ(rows.size(), QUILLMX_IOCTL_COUNT);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].code, g_aIoctlCodeNames[i].dwCode) << g_aIoctlCodeNames[i].lpszName;
  }
}

// Many rows answer with a failure even at the right size, and that is what shows the order of
// checks. CLOSE_BOARD with 4 bytes gives STATUS_INVALID_HANDLE, but with 3 bytes
// STATUS_BUFFER_TOO_SMALL, so the length is judged before the handle is looked up.
TEST_F(IoctlTableTest, EveryCodeChecksItsSizesBeforeAnswering) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(lpszGetIoctlName(row.code));
    // Exactly the least sizes, which must already be enough. Control() is called directly because
    // the information count is checked too.
    qk::UserCompletion answer = Control(main_, row.code, std::vector<uint8_t>(row.in), row.out);
    EXPECT_EQ(answer.status, Expected(row));
    if (row.answer == Answer::NoOp) {
      EXPECT_EQ(answer.information, 0u);
    }
    // Only the input is short here and only the output below, so each rule is proved by itself.
    // For OPEN_BOARD that means 15 and 288 bytes, then 16 and 287.
    if (row.in > 0) {
      EXPECT_EQ(Send(row.code, row.in - 1, row.out), STATUS_BUFFER_TOO_SMALL) << "input one byte short";
    }
    if (row.out > 0) {
      EXPECT_EQ(Send(row.code, row.in, row.out - 1), STATUS_BUFFER_TOO_SMALL) << "output one byte short";
    }
    // The output keeps its full size, so a refusal can only come from the input length.
    // START_INTERRUPT has no least input, yet refuses 1, 2 and 3 bytes.
    for (uint32_t in : row.refusedInputs) {
      EXPECT_EQ(Send(row.code, in, row.out), STATUS_BUFFER_TOO_SMALL) << "input " << in;
    }
    // A longer form changes nothing in the answer, since its extra bytes are zero as well.
    for (uint32_t in : row.acceptedInputs) {
      EXPECT_EQ(Send(row.code, in, row.out), Expected(row)) << "input " << in;
    }
  }
}

// Runs the rows again with the device in error, so each row is tested on both sides of the gate.
TEST_F(IoctlTableTest, TheErrorStateGatesAllButItsExemptions) {
  // Written straight into the device extension; no request made here has to fail first to bring
  // the state about.
  MainExt()->dwDeviceErrorState = 0xFF04;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(lpszGetIoctlName(row.code));
    // The sizes are right for every row, so a gated code cannot be refused for its length instead.
    EXPECT_EQ(Send(row.code, row.in, row.out), row.exempt ? Expected(row) : STATUS_IO_DEVICE_ERROR);
    // Two rows get here, GET_BOARD_TYPE_BY_PORT and CLOSE_BOARD, the exempt codes with a least
    // input. Passing the gate must not skip the size check: CLOSE_BOARD with 3 bytes is still too
    // small.
    if (row.exempt && row.in > 0) {
      EXPECT_EQ(Send(row.code, row.in - 1, row.out), STATUS_BUFFER_TOO_SMALL) << "exempt codes keep their sizes";
    }
  }
  // The next test gets STATUS_NOT_SUPPORTED for this same code with no error state set, so the
  // gate must come before the table lookup.
  EXPECT_EQ(Send(0xABF00370, 0, 0), STATUS_IO_DEVICE_ERROR) << "unknown codes are gated too";
}

// A code has to match as a whole 32-bit value. Comparing the function number alone would let
// through the two variants of GET_VERSION that differ only in their method or access bits.
TEST_F(IoctlTableTest, CodesOutsideTheTableAreNotSupported) {
  const uint32_t codes[] = {
      0xABF00370,                      // function 0x0DC, a gap of the table
      0xABF00480,                      // 0x120
      0xABF00910,                      // beyond the last
      0xABF00011,                      // the version's function with METHOD_IN_DIRECT
      IOCTL_GET_VERSION | 0x4000,      // with FILE_READ_ACCESS
      0x0022E010,                      // another device type
      0,
      0xFFFFFFFF,
  };
  for (uint32_t code : codes) {
    // 16 bytes each way meet GET_VERSION's size rule, so its variants cannot be turned away for
    // their length.
    EXPECT_EQ(Send(code, 16, 16), STATUS_NOT_SUPPORTED) << std::hex << code;
  }
}

// Most requests here are wrong in size on purpose: the size error proves that the code reached the
// table without a board having to be opened. On the main device the non-exempt ones would get
// STATUS_IO_DEVICE_ERROR in this state.
TEST_F(IoctlTableTest, TheIsdnmDeviceTakesItsCodesWithTheirSizesAndNoGate) {
  qk::UserFile* isdnm = OpenOk(kIsdnm, NewProcess());
  // The state that blocks the main device; no answer below may be STATUS_IO_DEVICE_ERROR.
  MainExt()->dwDeviceErrorState = 0xFF04;
  // CLOSE_BOARD reaches the table (its size rule answers); PING is not one of the device's.
  EXPECT_EQ(Send(IOCTL_CLOSE_BOARD, 0, 0, isdnm), STATUS_BUFFER_TOO_SMALL);
  // One byte short of the 288 output bytes.
  EXPECT_EQ(Send(IOCTL_OPEN_BOARD, 16, 287, isdnm), STATUS_BUFFER_TOO_SMALL);
  // 2 is one of the lengths START_INTERRUPT refuses, as on the main device.
  EXPECT_EQ(Send(IOCTL_START_INTERRUPT, 2, 0, isdnm), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Send(IOCTL_GET_BOARD_PROPERTIES, 4, 455, isdnm), STATUS_BUFFER_TOO_SMALL);
  // One byte short of the 172 input bytes.
  EXPECT_EQ(Send(IOCTL_OPEN_BOARD_EX, 171, 288, isdnm), STATUS_BUFFER_TOO_SMALL);
  // The one request here that is carried out, so the device does more than check sizes.
  EXPECT_EQ(Send(IOCTL_GET_VERSION, 0, 16, isdnm), STATUS_SUCCESS);
  EXPECT_EQ(Send(IOCTL_PING, 0, 4, isdnm), STATUS_NOT_SUPPORTED);
  // Exempt from the gate on the main device and sent with its right size, yet not among this
  // device's codes.
  EXPECT_EQ(Send(IOCTL_GET_LAST_ERROR, 0, 4, isdnm), STATUS_NOT_SUPPORTED);
  Close(isdnm);
}

// The same code has a different least length for each kind of caller. Each shortest form is four
// bytes smaller for a 32-bit process, the difference between a 4-byte and an 8-byte pointer.
TEST_F(IoctlTableTest, PointerRecordsAreSizedByTheCallersWidth) {
  // Same process and user ids as the test itself; only the pointer width of 32 sets this caller
  // apart.
  qk::UserProcess* process32 = qk::UserAttachProcess(getpid(), getuid(), 32);
  ASSERT_NE(process32, nullptr);
  qk::UserFile* main32 = OpenOk(kMain, process32);
  struct Case {
    uint32_t code;
    uint32_t out;
    // Lengths to send from the 32-bit file and from the 64-bit one, which is main_.
    std::vector<uint32_t> accepted32, refused32, accepted64, refused64;
  };
  // The lengths overlap, so the caller's width has to decide. For OPEN_BOARD, 12 and 144 are good
  // from a 32-bit caller and refused from a 64-bit one, while 16 is the reverse. 148 suits both:
  // it is the start of the long form at 64 bits and above the 144 that starts it at 32 bits.
  const Case cases[] = {
      {IOCTL_OPEN_BOARD, 288, {12, 144, 148}, {11, 13, 16, 143}, {16, 148}, {12, 15, 17, 144, 147}},
      {IOCTL_PUT_VOICE_DATA, 0, {20, 24}, {19}, {24}, {20, 23}},
      {IOCTL_WRITE_E1_RAW, 0, {16, 20}, {15}, {20}, {16, 19}},
      {IOCTL_DIRECT_READ_MEMORY, 12, {28, 32}, {27}, {32}, {28, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lpszGetIoctlName(c.code));
    // An accepted open names port 0, which no board has; the direct read names board 0,
    // which is not open; the raw write finds no interrupt.
    const NTSTATUS accepted = c.code == IOCTL_OPEN_BOARD           ? STATUS_INVALID_PARAMETER
                              : c.code == IOCTL_DIRECT_READ_MEMORY ? STATUS_INVALID_HANDLE
                              : c.code == IOCTL_PUT_VOICE_DATA     ? STATUS_DEVICE_NOT_READY
                              : c.code == IOCTL_WRITE_E1_RAW       ? STATUS_DEVICE_NOT_READY
                                                                   : STATUS_NOT_SUPPORTED;
    for (uint32_t in : c.accepted32) EXPECT_EQ(Send(c.code, in, c.out, main32), accepted) << in;
    for (uint32_t in : c.refused32) EXPECT_EQ(Send(c.code, in, c.out, main32), STATUS_BUFFER_TOO_SMALL) << in;
    // Without a file argument Send() uses main_, the 64-bit caller.
    for (uint32_t in : c.accepted64) EXPECT_EQ(Send(c.code, in, c.out), accepted) << in;
    for (uint32_t in : c.refused64) EXPECT_EQ(Send(c.code, in, c.out), STATUS_BUFFER_TOO_SMALL) << in;
  }
  // The file belongs to process32, so it is closed before the process is detached.
  Close(main32);
  qk::UserDetachProcess(process32);
}

// Follows one request through its refusals in turn: no interrupt, no such board, no such line, a
// locked line. Only the request that passes them all may write the word.
TEST_F(IoctlTableTest, TheLineWordIsSetOnAnOpenUnlockedLine) {
  // Slot 2 is marked open for the test's own process, so handle 2 is valid without a machine
  // behind it.
  FakeOpenBoard(2, {process_});
  auto params = [](ULONG handle, ULONG line, ULONG value) {
    TLineParams p{handle, line, {value}};
    std::vector<uint8_t> bytes = Bytes(p);
    // The record is cut to the length for one value, the form this request takes.
    bytes.resize(LINE_PARAMS_SIZE(1));
    return bytes;
  };
  // Handle, line and value are all good here, so only the missing interrupt can cause the refusal.
  EXPECT_EQ(Control(main_, IOCTL_SET_LINE_WORD, params(2, 1, 7), 0).status, STATUS_DEVICE_NOT_READY);
  MainExt()->bInterruptConnected = 1;
  MainExt()->Boards[2].Lines[3].dwLock = 1;
  struct Case {
    ULONG handle, line;
    NTSTATUS status;
  };
  const Case cases[] = {{2, 1, STATUS_SUCCESS}, {2, 4, STATUS_INVALID_PARAMETER}, {2, 3, STATUS_LOCK_NOT_GRANTED},
                        {5, 0, STATUS_INVALID_HANDLE}, {16, 0, STATUS_INVALID_HANDLE}};
  for (const Case& c : cases) {
    EXPECT_EQ(Control(main_, IOCTL_SET_LINE_WORD, params(c.handle, c.line, 7), 0).status, c.status);
  }
  EXPECT_EQ(MainExt()->Boards[2].Lines[1].dwLineWord, 7u);
  // The flag was set by hand, so it is taken back before TearDown can find it set with no
  // interrupt behind it.
  MainExt()->bInterruptConnected = 0;
}

// The report has room for 13 loads, but the board's count may be larger than the DSPs it holds
// values for. The count is therefore limited before anything is copied, and unused entries stay 0.
TEST_F(IoctlTableTest, TheTmsLoadReportHoldsAtMostNineDsps) {
  FakeOpenBoard(2, {process_});
  TTspControl& tsp = MainExt()->Boards[2].Tsp;
  for (ULONG i = 0; i < TMS_MAX_COUNT; ++i) {
    // Each DSP gets a weight and a load that together identify it: DSP 2 has 1002 and 20, reported
    // as 1022.
    tsp.swConstSystemWeight[i] = static_cast<SHORT>(1000 + i);
    tsp.lLoad[i] = static_cast<LONG>(10 * i);
  }
  tsp.dwTspVersion = 1;  // DSP indexes in receipt order
  // One count below the limit, one at it and two above. 0xFFFFFFFF would also show a signed
  // comparison, which would take it for -1.
  for (ULONG count : {3u, 9u, 40u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    tsp.dwTmsCount = count;
    qk::UserCompletion answer = Control(main_, IOCTL_GET_TMS_LOAD, Bytes(ULONG{2}), 56);
    ASSERT_EQ(answer.status, STATUS_SUCCESS);
    // The 56 bytes are the count and 13 loads of four bytes each.
    ASSERT_EQ(answer.information, sizeof(TTmsLoadInfo));
    TTmsLoadInfo info;
    // Copied out, because a byte buffer need not be aligned for the record.
    std::memcpy(&info, answer.data.data(), sizeof(info));
    const ULONG shown = count < TMS_MAX_COUNT ? count : TMS_MAX_COUNT;
    EXPECT_EQ(info.dwTmsCount, shown);
    for (ULONG i = 0; i < 13; ++i) {
      // 1000 + i plus 10 * i makes 1000 + 11 * i. With a count of 3 the entries are 1000, 1011 and
      // 1022, then zeros; with 40, entries 9 to 12 are still 0.
      EXPECT_EQ(info.dwTmsLoad[i], i < shown ? 1000 + 11 * i : 0u) << i;
    }
  }
  // With the old numbering the main DSP, last in the report, is DSP 8.
  tsp.dwTspVersion = 0;
  // Entry 1 still comes from DSP 1, 1001 + 10, but the last of the three comes from DSP 8, 1008 +
  // 80 = 1088, instead of 1022 from DSP 2.
  tsp.dwTmsCount = 3;
  qk::UserCompletion answer = Control(main_, IOCTL_GET_TMS_LOAD, Bytes(ULONG{2}), 56);
  TTmsLoadInfo info;
  std::memcpy(&info, answer.data.data(), sizeof(info));
  EXPECT_EQ(info.dwTmsLoad[1], 1011u);
  EXPECT_EQ(info.dwTmsLoad[2], 1088u);
}

// Zero fields alone could mean a block that nothing has set up, so the test also wants a function
// pointer that is filled in.
TEST_F(IoctlTableTest, TheHostAccessLibraryHasItsZeroedBlockWhileTheDriverIsLoaded) {
  // The last channel, so the block must reach to the end of the channel array.
  const SHDMAChannel* channel = HDMA_GetChannel(HDMACOUNT_CHANNELS - 1);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->u32MailboxStart, 0u);
  EXPECT_EQ(channel->Board.u32DeviceType, 0u);
  PFN_HDMA_WRITEBLOCK write;  // the record is packed: read the pointer out of it
  std::memcpy(&write, &channel->Ops.pfnWriteBlock, sizeof(write));
  EXPECT_NE(write, nullptr) << "initialised";
}

}  // namespace
}  // namespace qmx
