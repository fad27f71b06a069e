// A second process for the commands-pipe tests; it knows only the Win32 layer.
//   send PIPE MESSAGE...  connects and writes each message ("CC00,0002,0005,0001,0002": u16 words
//                         in hex; "bytes:N": N bytes of 'A'), prints "sent N" for each
//   hold PIPE             connects, prints "connected", keeps the pipe until standard input ends
//   squat PIPE            serves the pipe name itself, prints "serving", until standard input ends
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 5000;

std::vector<std::uint8_t> parseMessage(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  if (text.rfind("bytes:", 0) == 0) {
    bytes.assign(std::strtoul(text.c_str() + 6, nullptr, 10), 'A');
    return bytes;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    unsigned long word = std::strtoul(text.c_str() + at, nullptr, 16);
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    std::size_t comma = text.find(',', at);
    at = comma == std::string::npos ? text.size() : comma + 1;
  }
  return bytes;
}

HANDLE openPipe(const char* name) {
  if (!WaitNamedPipeA(name, kWaitMs)) return INVALID_HANDLE_VALUE;
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

void waitForInputEnd() {
  while (std::getchar() != EOF) {
  }
}

int send(const char* name, int count, char** messages) {
  HANDLE pipe = openPipe(name);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> bytes = parseMessage(messages[i]);
    DWORD written = 0;
    if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return 3;
    std::printf("sent %u\n", static_cast<unsigned>(written));
    std::fflush(stdout);
  }
  CloseHandle(pipe);
  return 0;
}

int hold(const char* name) {
  HANDLE pipe = openPipe(name);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  std::printf("connected\n");
  std::fflush(stdout);
  waitForInputEnd();
  CloseHandle(pipe);
  return 0;
}

int squat(const char* name) {
  HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 256, 0,
                                 nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  std::printf("serving\n");
  std::fflush(stdout);
  waitForInputEnd();
  CloseHandle(pipe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  std::string command = argv[1];
  if (command == "send") return send(argv[2], argc - 3, argv + 3);
  if (command == "hold") return hold(argv[2]);
  if (command == "squat") return squat(argv[2]);
  return 64;
}
