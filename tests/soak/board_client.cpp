// The soak's second program on the QuillMX boards, beside Korvet: it opens the main device
// over the Win32 layer, attaches to each board of the machine (a board that no program has
// open yet it opens itself with the image named for it), and on the FXO lines and the first
// E1 trunk's time slots answers the calls that come in, records and plays a little voice and
// hangs up. SIGTERM ends it once its lines are back on hook; the soak also kills it with
// SIGKILL, so it first puts on hook whatever a killed run left off hook.
//   soak_board_client IMAGE...   one board image a board, in the driver's board order
#include <windows.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <quill/device_names.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/line_records.h>
#include <quill/voice_formats.h>

namespace {

constexpr ULONG kMulaw = 2;
constexpr ULONG kE1Slots = 30;     // the first trunk's time slots
constexpr int kPollMs = 100;
constexpr int kVoicePolls = 3;     // the call has run 300 ms when its voice is read and played
constexpr int kHangUpPolls = 6;    // and is hung up at 600 ms

volatile sig_atomic_t g_stop = 0;
HANDLE g_device = INVALID_HANDLE_VALUE;

bool Control(DWORD code, const void* in, DWORD inLength, void* out = nullptr, DWORD outLength = 0,
             DWORD* returned = nullptr) {
  DWORD bytes = 0;
  const BOOL ok = DeviceIoControl(g_device, code, const_cast<void*>(in), inLength, out, outLength, &bytes, nullptr);
  if (returned) *returned = bytes;
  return ok != FALSE;
}

struct Line {
  ULONG board;
  ULONG number;
  BYTE kind;
  int polls;  // polls since the client answered; -1: not in a call of the client's
};

bool LineRequest(const Line& line, DWORD code, ULONG value) {
  TLineParams params{};
  params.dwBoardHandle = line.board;
  params.dwLine = line.number;
  params.dwValue[0] = value;
  return Control(code, &params, LINE_PARAMS_SIZE(1));
}

bool ReadState(const Line& line, ULONG* state) {
  const ULONG in[3] = {line.board, line.number, 1};
  TLineStatus status{};
  if (!Control(IOCTL_GET_LINE_STATUS, in, sizeof in, &status, sizeof status)) return false;
  *state = status.dwState;
  return true;
}

void Answer(Line& line) {
  LineRequest(line, IOCTL_SET_RECORD_MODE, kMulaw);
  const ULONG in[2] = {line.board, line.number};
  const bool answered = line.kind == LINE_KIND_E1TS ? Control(IOCTL_E1_ANSWER, in, sizeof in)
                                                    : LineRequest(line, IOCTL_SET_HOOK, 1);
  if (!answered) return;
  line.polls = 0;
  printf("answered %s board %u line %u\n", line.kind == LINE_KIND_E1TS ? "E1" : "FXO", unsigned(line.board),
         unsigned(line.number));
  fflush(stdout);
}

// What was recorded so far, then a few blocks of play.
void RecordAndPlay(const Line& line) {
  std::vector<uint8_t> recorded(32768);
  TLineParams params{};
  params.dwBoardHandle = line.board;
  params.dwLine = line.number;
  std::memcpy(recorded.data(), &params, LINE_PARAMS_SIZE(0));
  DWORD bytes = 0;
  const bool read = Control(IOCTL_GET_VOICE_DATA, recorded.data(), LINE_PARAMS_SIZE(0), recorded.data(),
                            DWORD(recorded.size()), &bytes);
  std::vector<uint8_t> play(sizeof(TPutVoiceDataExHeader) + 800);
  const TPutVoiceDataExHeader header{line.board, line.number, kMulaw, 800};
  std::memcpy(play.data(), &header, sizeof header);
  for (size_t i = sizeof header; i < play.size(); ++i) play[i] = uint8_t(i * 13);
  const bool played = Control(IOCTL_PUT_VOICE_DATA_EX, play.data(), DWORD(play.size()));
  if (read && played && bytes > 0) {
    printf("voice board %u line %u: %u bytes recorded, 800 played\n", unsigned(line.board), unsigned(line.number),
           unsigned(bytes));
    fflush(stdout);
  }
}

void HangUp(Line& line) {
  LineRequest(line, IOCTL_SET_HOOK, 0);
  LineRequest(line, IOCTL_SET_RECORD_MODE, 0);
  line.polls = -1;
}

// False when the line's status could not be read.
bool Poll(Line& line) {
  ULONG state = 0;
  if (!ReadState(line, &state)) return false;
  if (line.polls < 0) {
    if (state & LINE_STATUS_INCOMING_CALL) Answer(line);
    return true;
  }
  ++line.polls;
  if (line.polls == kVoicePolls) RecordAndPlay(line);
  if (line.polls >= kHangUpPolls) HangUp(line);
  return true;
}

std::vector<uint8_t> ReadFileBytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Attaches to or opens each board; adds its FXO lines and first E1 trunk's slots.
std::vector<Line> OpenBoards(int imageCount, char** images) {
  DWORD count = 0;
  Control(IOCTL_GET_PCI_BOARD_AMOUNT, nullptr, 0, &count, sizeof count);
  std::vector<TPciBoardInfo> boards(std::min<DWORD>(count, QUILLMX_MAX_BOARDS));
  if (!boards.empty()) {
    Control(IOCTL_GET_PCI_BOARD_INFO, nullptr, 0, boards.data(), DWORD(boards.size() * sizeof(TPciBoardInfo)));
  }
  std::vector<Line> lines;
  for (size_t i = 0; i < boards.size() && int(i) < imageCount; ++i) {
    const std::vector<uint8_t> image = ReadFileBytes(images[i]);
    TOpenBoardParams params{};
    params.dwBasePort = boards[i].dwPort2 ? boards[i].dwPort2 : boards[i].dwPort1;
    params.lpImage = reinterpret_cast<decltype(params.lpImage)>(image.data());
    params.dwImageSize = ULONG(image.size());
    TOpenBoardResult opened{};
    if (!Control(IOCTL_OPEN_BOARD, &params, sizeof params, &opened, sizeof opened)) {
      fprintf(stderr, "soak_board_client: board %zu not opened: error %u\n", i, unsigned(GetLastError()));
      continue;
    }
    ULONG slots = 0;
    for (ULONG n = 0; n < opened.dwLineCount; ++n) {
      const BYTE kind = opened.bLineKind[n];
      if (kind == LINE_KIND_FXO || (kind == LINE_KIND_E1TS && slots++ < kE1Slots)) {
        lines.push_back(Line{opened.dwBoardHandle, n, kind, -1});
      }
    }
  }
  Control(IOCTL_START_INTERRUPT, nullptr, 0);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, [](int) { g_stop = 1; });
  g_device = CreateFileA(QUILLMX_WIN32_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (g_device == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "soak_board_client: %s not opened: error %u\n", QUILLMX_WIN32_NAME, unsigned(GetLastError()));
    return 1;
  }
  std::vector<Line> lines = OpenBoards(argc - 1, argv + 1);
  for (Line& line : lines) HangUp(line);
  printf("soak_board_client: watching %zu lines\n", lines.size());
  fflush(stdout);
  while (!g_stop) {
    bool read = true;
    for (Line& line : lines) read = Poll(line) && read;
    // The interrupt goes with the program that connected it (Korvet, when it is killed).
    if (!read) Control(IOCTL_START_INTERRUPT, nullptr, 0);
    Sleep(kPollMs);
  }
  for (Line& line : lines) HangUp(line);
  CloseHandle(g_device);
  return 0;
}
