// A second program for the whole-stack board tests: opens a board of the machine through
// the Win32 layer and then follows the commands on its standard input.
//   board_client PORT IMAGE
//   answers "open STATUS HANDLE"; then "close" answers "close STATUS", "exit" ends the
//   process without closing anything (the handle goes with the process).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "client_control.h"

using system_test::Control;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: board_client PORT IMAGE\n");
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  HANDLE device = CreateFileA("\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    std::printf("open %d 0\n", -1);
    return 1;
  }
  TOpenBoardParams params{};
  params.dwBasePort = static_cast<ULONG>(std::strtoul(argv[1], nullptr, 0));
  params.lpImage = reinterpret_cast<decltype(params.lpImage)>(image.data());
  params.dwImageSize = static_cast<ULONG>(image.size());
  TOpenBoardResult result{};
  const NTSTATUS status = Control(device, IOCTL_OPEN_BOARD, &params, sizeof(params), &result, sizeof(result));
  std::printf("open %d %u\n", static_cast<int>(status), static_cast<unsigned>(result.dwBoardHandle));
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (std::strncmp(line, "close", 5) == 0) {
      const ULONG handle = result.dwBoardHandle;
      std::printf("close %d\n", static_cast<int>(Control(device, IOCTL_CLOSE_BOARD, &handle, sizeof(handle), nullptr, 0)));
      std::fflush(stdout);
    } else if (std::strncmp(line, "exit", 4) == 0) {
      break;
    }
  }
  return 0;
}
