/*
 * Lets a test act as one program talking to the board driver. The constructor opens the main
 * device for overlapped use, and the open, close, interrupt and debug requests all go through
 * Control, which waits for completion and hands back the driver's own status. Tests check ok()
 * first, open boards with an image read from the build's folder, and then move the virtual clock
 * on with RunTicks. Destroying the object closes the device handle.
 */
#include "board_driver.h"

#include <qk/dpc.h>
#include <quill/ioctl_codes.h>

#include <chrono>

#include <fstream>
#include <iterator>
#include <string>

namespace system_test {

void RunTicks(quillhost::TestHost& host, int count) {
  for (int i = 0; i < count; ++i) {
    host.Advance(std::chrono::milliseconds(10));
    // Waiting inside the loop finishes the work of one tick before the next begins. A count of 5
    // moves the clock 50 ms.
    qk::DpcWaitIdle();
  }
}

std::vector<uint8_t> ReadImage(const char* name) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream file(std::string(QUILL_IMAGE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const char* ImageNameFor(qboard::BoardModel model) {
  switch (model) {
    case qboard::BoardModel::QuillNX: return "QuillNX_EDSS1.bin";
    case qboard::BoardModel::QuillMK:
    case qboard::BoardModel::QuillMR: return "QuillMX64_EDSS1.bin";
    default: return "QuillMX_EDSS1.bin";
  }
}

Driver::Driver() {
  device_ = CreateFileA("\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
}

Driver::~Driver() {
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
}

Reply Driver::Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Reply reply;
  // A pending request is waited for here, so the OVERLAPPED on this stack and the caller's buffers
  // outlive it.
  if (!DeviceIoControl(device_, code, const_cast<void*>(in), inLength, out, outLength, &reply.bytes, &overlapped) &&
      GetLastError() == ERROR_IO_PENDING) {
    GetOverlappedResult(device_, &overlapped, &reply.bytes, TRUE);
  }
  CloseHandle(overlapped.hEvent);
  // Internal holds the request's NTSTATUS, which is finer than the Win32 error code it would be
  // mapped to.
  reply.status = static_cast<NTSTATUS>(overlapped.Internal);
  return reply;
}

NTSTATUS Driver::Open(ULONG port, const std::vector<uint8_t>& image, TOpenBoardResult* result,
                      TOpenBoardParams params) {
  params.dwBasePort = port;
  // The image is filled in only if pointer and size are both 0, so a caller can pass a deliberate
  // bad pair through unchanged.
  if (params.lpImage == 0 && params.dwImageSize == 0) {
    params.lpImage = reinterpret_cast<decltype(params.lpImage)>(image.data());
    params.dwImageSize = static_cast<ULONG>(image.size());
  }
  return Control(IOCTL_OPEN_BOARD, &params, sizeof(params), result, sizeof(*result)).status;
}

NTSTATUS Driver::Close(ULONG handle) { return Control(IOCTL_CLOSE_BOARD, &handle, sizeof(handle), nullptr, 0).status; }

NTSTATUS Driver::StartInterrupt() { return Control(IOCTL_START_INTERRUPT, nullptr, 0, nullptr, 0).status; }

TDebugData Driver::Debug() {
  // Zeroed first, so a request that returns nothing gives zeros.
  TDebugData data{};
  Control(IOCTL_GET_DEBUG_DATA, nullptr, 0, &data, sizeof(data));
  return data;
}

}  // namespace system_test
