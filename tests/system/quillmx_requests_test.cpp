// Requests to the QuillMX devices as a program makes them: Win32 calls, the wire, the host's
// kernel and the driver module, with the answers a program sees (results, GetLastError,
// bytes returned, its buffers).
#include <gtest/gtest.h>

#include <cstring>

#include <quill/device_names.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/stream_records.h>

#include "driver_view.h"
#include "quillmx_system.h"

namespace qmxsys {
namespace {

constexpr uint8_t kFill = 0xEE;

// What a program gets back from one call.
struct Outcome {
  BOOL ok;
  DWORD error;     // GetLastError when the call failed
  DWORD returned;  // bytes returned
};

Outcome Control(HANDLE device, DWORD code, DWORD in, std::vector<uint8_t>* output) {
  std::vector<uint8_t> input(in);
  DWORD returned = 0;
  SetLastError(0);
  const BOOL ok = DeviceIoControl(device, code, input.data(), in, output->data(), static_cast<DWORD>(output->size()),
                                  &returned, nullptr);
  return {ok, ok ? 0 : GetLastError(), returned};
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + 4 * index, sizeof word);
  return word;
}

class QuillMxRequests : public QuillMxSystem {};

// Only the two sizes the version takes are answered, each with its own record; the caller's
// buffer keeps its bytes beyond what was returned, and all of them on a failure.
TEST_F(QuillMxRequests, VersionRequestAnswersByBufferSize) {
  struct Case {
    DWORD size;
    Outcome outcome;
    std::vector<uint32_t> words;
  };
  const Case cases[] = {
      {8, {FALSE, ERROR_INSUFFICIENT_BUFFER, 0}, {}},
      {12, {TRUE, 0, 12}, {10, 2, 1}},
      {13, {FALSE, ERROR_INSUFFICIENT_BUFFER, 0}, {}},
      {16, {TRUE, 0, 16}, {10, 2, 5, 10}},
      {20, {TRUE, 0, 16}, {10, 2, 5, 10}},
  };
  HANDLE main = Open(QUILLMX_WIN32_NAME);
  ASSERT_NE(main, INVALID_HANDLE_VALUE) << GetLastError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> output(c.size, kFill);
    const Outcome outcome = Control(main, IOCTL_GET_VERSION, 0, &output);
    EXPECT_EQ(outcome.ok, c.outcome.ok);
    EXPECT_EQ(outcome.error, c.outcome.error);
    EXPECT_EQ(outcome.returned, c.outcome.returned);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(Word(output, i), c.words[i]) << "word " << i;
    for (size_t i = 4 * c.words.size(); i < output.size(); ++i) EXPECT_EQ(output[i], kFill) << "byte " << i;
  }
  CloseHandle(main);
}

// A line command record of the ISDN stream device for a board that is not open.
std::vector<uint8_t> LineCommandForClosedBoard() {
  const USHORT words[] = {ISDN_STREAM_LINE_CMD, 0, 0, 1, 0x5305};
  std::vector<uint8_t> record(sizeof words);
  std::memcpy(record.data(), words, sizeof words);
  return record;
}

// Reads, writes and control codes are routed by the kind of device the handle is on.
TEST_F(QuillMxRequests, EachDeviceKindAnswersItsOwnRequests) {
  enum class Op { kRead, kWrite, kControl };
  struct Case {
    const char* device;
    Op op;
    DWORD code;  // kControl
    Outcome outcome;
    std::vector<uint8_t> data = std::vector<uint8_t>(4, kFill);  // kWrite
  };
  const Case cases[] = {
      {QUILLMX_WIN32_NAME, Op::kRead, 0, {TRUE, 0, 0}},
      {QUILLMX_WIN32_NAME, Op::kWrite, 0, {FALSE, ERROR_NOT_SUPPORTED, 0}},
      {QUILLMX_WIN32_NAME, Op::kControl, IOCTL_GET_VERSION, {TRUE, 0, 16}},
      {QUILLMX_WIN32_NAME, Op::kControl, QUILLMX_CTL_CODE(0xFFC), {FALSE, ERROR_NOT_SUPPORTED, 0}},
      {QUILLMX_MONITOR_WIN32_NAME, Op::kControl, IOCTL_GET_VERSION, {TRUE, 0, 16}},
      {QUILLMX_MONITOR_WIN32_NAME, Op::kControl, IOCTL_PING, {FALSE, ERROR_NOT_SUPPORTED, 0}},
      {QUILLMX_TRACER_WIN32_NAME, Op::kControl, IOCTL_GET_VERSION, {TRUE, 0, 16}},
      {QUILLMX_TRACER_WIN32_NAME, Op::kControl, IOCTL_GET_LAST_ERROR, {FALSE, ERROR_NOT_SUPPORTED, 0}},
      {QUILLMX_TRACER_WIN32_NAME, Op::kWrite, 0, {FALSE, ERROR_NOT_SUPPORTED, 0}},
      {QUILLMX_ISDNM_WIN32_NAME, Op::kControl, IOCTL_GET_VERSION, {TRUE, 0, 16}},
      {QUILLMX_ISDNM_WIN32_NAME, Op::kControl, IOCTL_GET_LAST_ERROR, {FALSE, ERROR_NOT_SUPPORTED, 0}},
      {QM_ISDN_STREAM_WIN32_NAME, Op::kControl, IOCTL_GET_VERSION, {FALSE, ERROR_NOT_SUPPORTED, 0}},
      {QM_ISDN_STREAM_WIN32_NAME, Op::kWrite, 0, {FALSE, ERROR_INVALID_PARAMETER, 0}},
      {QM_ISDN_STREAM_WIN32_NAME, Op::kWrite, 0, {FALSE, ERROR_CRC, 0}, LineCommandForClosedBoard()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.code));
    HANDLE device = Open(c.device);
    ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
    std::vector<uint8_t> buffer(64, kFill);
    Outcome outcome{};
    SetLastError(0);
    switch (c.op) {
      case Op::kRead:
        outcome.ok = ReadFile(device, buffer.data(), 64, &outcome.returned, nullptr);
        break;
      case Op::kWrite:
        outcome.ok = WriteFile(device, c.data.data(), static_cast<DWORD>(c.data.size()), &outcome.returned, nullptr);
        break;
      case Op::kControl:
        buffer.resize(16);
        outcome = Control(device, c.code, 0, &buffer);
        break;
    }
    if (c.op != Op::kControl) outcome.error = outcome.ok ? 0 : GetLastError();
    EXPECT_EQ(outcome.ok, c.outcome.ok);
    EXPECT_EQ(outcome.error, c.outcome.error);
    EXPECT_EQ(outcome.returned, c.outcome.returned);
    EXPECT_TRUE(CloseHandle(device));
  }
}

// The size rules and the error-state gate seen by a program, for codes of each kind: exempt
// and gated, answered here, no-ops, not handled, and codes whose sizes are refused before
// their handler. While a board failure is marked, gated codes fail with ERROR_IO_DEVICE
// before their sizes are looked at; the exempt ones still apply theirs.
TEST_F(QuillMxRequests, SizeRulesAndTheErrorStateGate) {
  struct Case {
    const char* what;
    DWORD code;
    DWORD in;
    DWORD out;
    Outcome clear;
    Outcome gated;
    uint32_t clearWord;  // the first word of a successful answer
    uint32_t gatedWord;
  };
  constexpr Outcome kTooSmall{FALSE, ERROR_INSUFFICIENT_BUFFER, 0};
  constexpr Outcome kGated{FALSE, ERROR_IO_DEVICE, 0};
  constexpr Outcome kNotSupported{FALSE, ERROR_NOT_SUPPORTED, 0};
  constexpr Outcome kDone{TRUE, 0, 0};
  const Case cases[] = {
      {"last error", IOCTL_GET_LAST_ERROR, 0, 4, {TRUE, 0, 4}, {TRUE, 0, 4}, 0, kBoardFailureState},
      {"last error, short output", IOCTL_GET_LAST_ERROR, 0, 3, kTooSmall, kTooSmall, 0, 0},
      {"debug data", IOCTL_GET_DEBUG_DATA, 0, 100, {TRUE, 0, 100}, {TRUE, 0, 100}, 0, 0},
      {"debug data, short output", IOCTL_GET_DEBUG_DATA, 0, 99, kTooSmall, kTooSmall, 0, 0},
      {"ping", IOCTL_PING, 0, 4, {TRUE, 0, 4}, kGated, 1, 0},
      {"ping, short output", IOCTL_PING, 0, 3, kTooSmall, kGated, 0, 0},
      {"no-op", IOCTL_RESERVED_020, 0, 0, kDone, kGated, 0, 0},
      {"exempt no-op", IOCTL_RESERVED_1C0, 0, 0, kDone, kDone, 0, 0},
      {"exempt, not handled", IOCTL_RESERVED_1D8, 0, 0, kNotSupported, kNotSupported, 0, 0},
      {"not handled", IOCTL_GET_E1_MONITOR_CONNECTION, 0, 0, kNotSupported, kGated, 0, 0},
      {"ring, neither 12 nor 80 bytes", IOCTL_RING, 20, 0, kTooSmall, kGated, 0, 0},
      {"dial, neither 172 nor 256 bytes", IOCTL_DIAL, 173, 0, kTooSmall, kGated, 0, 0},
      {"TMS load of a board not open", IOCTL_GET_TMS_LOAD, 4, 56, {FALSE, ERROR_INVALID_HANDLE, 0}, kGated, 0, 0},
      {"TMS load, short output", IOCTL_GET_TMS_LOAD, 4, 55, kTooSmall, kGated, 0, 0},
      {"line word without interrupt", IOCTL_SET_LINE_WORD, 12, 0, {FALSE, ERROR_NOT_READY, 0}, kGated, 0, 0},
      {"line word, short input", IOCTL_SET_LINE_WORD, 11, 0, kTooSmall, kGated, 0, 0},
  };
  HANDLE main = Open(QUILLMX_WIN32_NAME);
  ASSERT_NE(main, INVALID_HANDLE_VALUE) << GetLastError();
  for (bool gated : {false, true}) {
    if (gated) MarkBoardFailure();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (gated ? ", board failure marked" : ""));
      std::vector<uint8_t> output(c.out, kFill);
      const Outcome outcome = Control(main, c.code, c.in, &output);
      const Outcome& expected = gated ? c.gated : c.clear;
      EXPECT_EQ(outcome.ok, expected.ok);
      EXPECT_EQ(outcome.error, expected.error);
      EXPECT_EQ(outcome.returned, expected.returned);
      if (outcome.ok && outcome.returned >= 4) {
        EXPECT_EQ(Word(output, 0), gated ? c.gatedWord : c.clearWord);
      }
      if (!outcome.ok) {
        EXPECT_EQ(output, std::vector<uint8_t>(c.out, kFill)) << "a failure writes nothing";
      }
    }
  }
  CloseHandle(main);
}

// The pointer width a program declares decides which layout the driver reads: a 32-bit
// program's shorter records pass the size rules that refuse them from a 64-bit one.
TEST_F(QuillMxRequests, SizeRulesFollowTheCallersPointerWidth) {
  struct Case {
    DWORD code;
    DWORD in;
    DWORD out;
    bool refused64;
    bool refused32;
  };
  const Case cases[] = {
      {IOCTL_OPEN_BOARD, 12, 288, true, false},   {IOCTL_OPEN_BOARD, 16, 288, false, true},
      {IOCTL_OPEN_BOARD, 144, 288, true, false},  {IOCTL_OPEN_BOARD, 148, 288, false, false},
      {IOCTL_PUT_VOICE_DATA, 20, 0, true, false}, {IOCTL_PUT_VOICE_DATA, 24, 0, false, false},
  };
  Client wide({"QUILL_POINTER_BITS=64"});
  Client narrow({"QUILL_POINTER_BITS=32"});
  ASSERT_EQ(wide.Open(QUILLMX_WIN32_NAME), "handle 0");
  ASSERT_EQ(narrow.Open(QUILLMX_WIN32_NAME), "handle 0");
  const std::string refusal = "error " + std::to_string(ERROR_INSUFFICIENT_BUFFER);
  for (const Case& c : cases) {
    char command[64];
    snprintf(command, sizeof command, "control 0 %x %u %u", c.code, c.in, c.out);
    SCOPED_TRACE(command);
    EXPECT_EQ(wide.Ask(command) == refusal, c.refused64) << "64-bit program";
    EXPECT_EQ(narrow.Ask(command) == refusal, c.refused32) << "32-bit program";
  }
}

}  // namespace
}  // namespace qmxsys
