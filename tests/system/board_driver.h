// A program's handle on the QuillMX main device, for tests that open boards of the machine
// through the Win32 layer with the images the build writes (QUILL_IMAGE_DIR).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include <qboard/board.h>
#include <quillhost/testhost.h>
#include <quill/interface_records.h>

namespace system_test {

// Ticks of the machine's virtual clock (10 ms each), each followed by the DPCs it queued.
void RunTicks(quillhost::TestHost& host, int count);

std::vector<uint8_t> ReadImage(const char* name);
const char* ImageNameFor(qboard::BoardModel model);

struct Reply {
  NTSTATUS status = 0;
  DWORD bytes = 0;
};

// One program's handle on the main device; requests answer the driver's NTSTATUS.
class Driver {
 public:
  Driver();
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  bool ok() const { return device_ != INVALID_HANDLE_VALUE; }

  Reply Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength);
  NTSTATUS Open(ULONG port, const std::vector<uint8_t>& image, TOpenBoardResult* result,
                TOpenBoardParams params = {});
  NTSTATUS Close(ULONG handle);
  NTSTATUS StartInterrupt();
  TDebugData Debug();

 private:
  HANDLE device_ = INVALID_HANDLE_VALUE;
};

}  // namespace system_test
