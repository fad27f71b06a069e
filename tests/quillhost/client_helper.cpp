// A separate client process for the whole-stack tests: it opens the test driver's device
// over the wire and prints what it saw, one line on standard output.
//   whoami            process id and width as the driver sees them, and a write into our memory
//   hold-read         leaves an overlapped read pending and waits to be killed
//   connect           tries to open the device and to connect to the host socket at all
//   as-user UID CMD   runs CMD as that user (the caller must be root)
#include <windows.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qhdrv.h"

namespace {

HANDLE Open(DWORD flags) {
  return CreateFileA(kQhUserName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

int WhoAmI() {
  HANDLE device = Open(0);
  if (device == INVALID_HANDLE_VALUE) return 2;
  QhWho who{};
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_QH_WHOAMI, nullptr, 0, &who, sizeof who, &returned, nullptr)) return 3;
  volatile uint32_t cell = 0;
  QhPutUser put{reinterpret_cast<uint64_t>(&cell), 0xC0FFEE, 0};
  BOOL putOk = DeviceIoControl(device, IOCTL_QH_PUT_USER, &put, sizeof put, nullptr, 0, &returned, nullptr);
  printf("pid=%u is32=%u put=%d\n", who.processId, who.is32bit, putOk && cell == 0xC0FFEE ? 1 : 0);
  CloseHandle(device);
  return 0;
}

int HoldRead() {
  HANDLE device = Open(FILE_FLAG_OVERLAPPED);
  if (device == INVALID_HANDLE_VALUE) return 2;
  static char buffer[64];
  static OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (ReadFile(device, buffer, sizeof buffer, nullptr, &overlapped) || GetLastError() != ERROR_IO_PENDING) return 3;
  printf("pending\n");
  fflush(stdout);
  for (;;) pause();
}

int Connect() {
  HANDLE device = Open(0);
  const DWORD error = GetLastError();
  int connectErrno = 0;
  const char* path = getenv("QUILL_HOST_SOCKET");
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path ? path : "");
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) connectErrno = errno;
  close(fd);
  printf("open=%d error=%u connect=%s\n", device != INVALID_HANDLE_VALUE ? 1 : 0, error,
         connectErrno ? strerror(connectErrno) : "ok");
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 1) return 64;
  const std::string command = argv[0];
  if (command == "whoami") return WhoAmI();
  if (command == "hold-read") return HoldRead();
  if (command == "connect") return Connect();
  if (command == "as-user" && argc >= 3) {
    const auto id = static_cast<uid_t>(strtoul(argv[1], nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) return 4;
    return Run(argc - 2, argv + 2);
  }
  return 64;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc - 1, argv + 1); }
