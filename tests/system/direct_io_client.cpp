// A 32-bit program for the direct I/O test: opens the board with the base given, reads the
// first word of its first memory frame with the 28-byte request into a buffer below 4 GB,
// sends a request one byte short, closes the board and prints the statuses (hex) on one line:
//   direct_io_client BASE
//   "open S handle H read S word W short S close S"
#include <windows.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <quill/direct_io_records.h>
#include <quill/ioctl_codes.h>

#include "client_control.h"

using system_test::Control;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: direct_io_client BASE\n");
    return 2;
  }
  void* low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  HANDLE device = CreateFileA("\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (low == MAP_FAILED || device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "no buffer or no device\n");
    return 1;
  }
  const TDirectOpenParams open{static_cast<ULONG>(std::strtoul(argv[1], nullptr, 0)), 0};
  ULONG handle = 0xFFFF;
  const NTSTATUS opened = Control(device, IOCTL_DIRECT_OPEN_BOARD, &open, sizeof(open), &handle, sizeof(handle));
  auto* word = static_cast<uint32_t*>(low);
  const ULONG buffer = static_cast<ULONG>(reinterpret_cast<uintptr_t>(low));
  const TDirectIoRequest32 request{DIRECT_IO_DWORD, 0, handle, 0, 0, buffer, sizeof(*word)};
  TDirectIoResult result{};
  const NTSTATUS read = Control(device, IOCTL_DIRECT_READ_MEMORY, &request, sizeof(request), &result, sizeof(result));
  const NTSTATUS shortened =
      Control(device, IOCTL_DIRECT_READ_MEMORY, &request, sizeof(request) - 1, &result, sizeof(result));
  const NTSTATUS closed = Control(device, IOCTL_DIRECT_CLOSE_BOARD, &handle, sizeof(handle), nullptr, 0);
  std::printf("open %x handle %u read %x word %x short %x close %x\n", static_cast<unsigned>(opened), handle,
              static_cast<unsigned>(read), *word, static_cast<unsigned>(shortened), static_cast<unsigned>(closed));
  CloseHandle(device);
  return 0;
}
