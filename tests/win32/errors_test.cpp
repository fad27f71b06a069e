// NTSTATUS values as Windows translates them into Win32 errors.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

namespace {

// Checks three parts of Win32 error reporting: the translation of NTSTATUS values, the last error
// kept for each thread, and the system's message texts. The translations run from a table of
// status and error pairs, one test for each pair. The other two are plain tests that call the
// functions directly.
struct Mapping {
  uint32_t status;
  DWORD error;
};

class StatusMapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(StatusMapping, MatchesWindows) {
  // The hex status goes into the failure text because the test names carry only an index.
  EXPECT_EQ(RtlNtStatusToDosError(static_cast<NTSTATUS>(GetParam().status)), GetParam().error)
      << std::hex << GetParam().status;
}

// Several statuses may share one error. A status with facility 7 carries the Win32 code in its low
// 16 bits, so 0xC0070005 gives 5, ERROR_ACCESS_DENIED. The last row shows that a status without a
// translation gives ERROR_MR_MID_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusMapping,
    ::testing::Values(Mapping{0x00000000, ERROR_SUCCESS}, Mapping{0x00000103, ERROR_IO_PENDING},
                      Mapping{0xC00000AF, ERROR_INVALID_FUNCTION}, Mapping{0xC0000010, ERROR_INVALID_FUNCTION},
                      Mapping{0xC0000008, ERROR_INVALID_HANDLE}, Mapping{0xC0000017, ERROR_NOT_ENOUGH_MEMORY},
                      Mapping{0xC0000055, ERROR_LOCK_VIOLATION}, Mapping{0xC00000BB, ERROR_NOT_SUPPORTED},
                      Mapping{0xC000000D, ERROR_INVALID_PARAMETER}, Mapping{0xC0000023, ERROR_INSUFFICIENT_BUFFER},
                      Mapping{0xC000008A, ERROR_RESOURCE_TYPE_NOT_FOUND}, Mapping{0xC0000088, ERROR_INVALID_ADDRESS},
                      Mapping{0xC00000A3, ERROR_NOT_READY}, Mapping{0xC0000185, ERROR_IO_DEVICE},
                      Mapping{0xC0000120, ERROR_OPERATION_ABORTED}, Mapping{0x80000011, ERROR_BUSY},
                      Mapping{0xC0000016, ERROR_MORE_DATA}, Mapping{0xC0000001, ERROR_GEN_FAILURE},
                      Mapping{0x80000005, ERROR_MORE_DATA}, Mapping{0x8000001A, ERROR_NO_MORE_ITEMS},
                      Mapping{0xC000003E, ERROR_CRC},
                      Mapping{0xC0000034, ERROR_FILE_NOT_FOUND}, Mapping{0xC0000022, ERROR_ACCESS_DENIED},
                      Mapping{0xC0070005, ERROR_ACCESS_DENIED}, Mapping{0x80070002, ERROR_FILE_NOT_FOUND},
                      Mapping{0xC0001234, ERROR_MR_MID_NOT_FOUND}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(LastError, IsPerThread) {
  SetLastError(1234);
  DWORD seen = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID out) -> DWORD {
        *static_cast<DWORD*>(out) = GetLastError();
        return 0;
      },
      &seen, 0, nullptr);
  // The thread writes through a pointer to seen, so it has to end before seen is read.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(seen, 0u);
  // Also shows that the successful calls in between left this thread's value alone.
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace

// The system's texts end with a line break; unknown codes and unsupported sources fail.
TEST(FormatMessage, GivesTheSystemTextOfACode) {
  WCHAR wide[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_INVALID_HANDLE, 0,
                           wide, 256, nullptr);
  // The returned count leaves out the terminator but includes the line break.
  EXPECT_EQ(std::u16string(wide, n), u"The handle is invalid.\r\n");
  char narrow[256];
  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_SUCCESS, 0, narrow, 256, nullptr);
  EXPECT_EQ(std::string(narrow, n), "The operation completed successfully.\r\n");

  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 4242, 0, wide, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // The text takes 22 characters, the line break two and the terminator one, so 10 units are too
  // few.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_HANDLE, 0, wide, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Without a source flag there is nowhere to take the text from, so the flags themselves are
  // refused.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_INVALID_HANDLE, 0, wide, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
