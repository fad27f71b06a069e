// A second program for the whole-stack tests of the QuillMX driver. It knows only the Win32
// layer: it reads one command a line on standard input and answers one line on standard
// output. Handles are numbered from 0 in the order they were opened.
//   open NAME              opens a device (overlapped): "handle N" or "error E"
//   control N CODE IN OUT  a control code (hex) with IN zero bytes of input and OUT bytes of
//                          output: "ok BYTES FIRSTWORD" or "error E"
//   read N LENGTH          leaves an overlapped read pending: "pending", "ok BYTES" or "error E"
//   close N                closes the handle: "closed"
// At the end of its input the program exits and leaves its handles to the process's end.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A read with its own buffer and OVERLAPPED, kept until the handle closes.
struct Reading {
  OVERLAPPED overlapped{};
  std::vector<char> buffer;
};

struct Device {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::list<Reading> reads;
};

std::vector<std::unique_ptr<Device>> g_devices;

std::string Error() { return "error " + std::to_string(GetLastError()); }

Device* Find(std::istringstream& words) {
  size_t index = SIZE_MAX;
  words >> index;
  return index < g_devices.size() && g_devices[index]->handle != INVALID_HANDLE_VALUE ? g_devices[index].get()
                                                                                      : nullptr;
}

std::string Open(std::istringstream& words) {
  std::string name;
  words >> name;
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error();
  auto device = std::make_unique<Device>();
  device->handle = handle;
  g_devices.push_back(std::move(device));
  return "handle " + std::to_string(g_devices.size() - 1);
}

// Waits for the request's end, as a synchronous caller would.
std::string Control(Device* device, std::istringstream& words) {
  uint32_t code = 0, in = 0, out = 0;
  words >> std::hex >> code >> std::dec >> in >> out;
  std::vector<uint8_t> input(in), output(out);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(device->handle, code, input.data(), in, output.data(), out, &returned, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(device->handle, &overlapped, &returned, TRUE);
  const std::string answer = ok ? "ok " : Error();
  CloseHandle(overlapped.hEvent);
  if (!ok) return answer;
  uint32_t first = 0;
  std::memcpy(&first, output.data(), std::min<size_t>(returned, sizeof first));
  return answer + std::to_string(returned) + " " + std::to_string(first);
}

std::string Read(Device* device, std::istringstream& words) {
  DWORD length = 0;
  words >> length;
  Reading& read = device->reads.emplace_back();
  read.buffer.assign(length, 0);
  read.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD returned = 0;
  if (ReadFile(device->handle, read.buffer.data(), length, &returned, &read.overlapped)) {
    return "ok " + std::to_string(returned);
  }
  return GetLastError() == ERROR_IO_PENDING ? "pending" : Error();
}

std::string Close(Device* device) {
  CloseHandle(device->handle);
  for (Reading& read : device->reads) CloseHandle(read.overlapped.hEvent);
  device->reads.clear();
  device->handle = INVALID_HANDLE_VALUE;
  return "closed";
}

std::string Run(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "open") return Open(words);
  Device* device = Find(words);
  if (device == nullptr) return "no such handle";
  if (command == "control") return Control(device, words);
  if (command == "read") return Read(device, words);
  if (command == "close") return Close(device);
  return "unknown command";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << Run(line) << std::endl;
  }
  return 0;
}
