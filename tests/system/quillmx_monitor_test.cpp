// The driver's log as a program reads it from the monitor device "\\.\QUILLMX_MONITOR":
// whole TLogMessageHeader records, and an overlapped read that waits for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <quill/device_names.h>
#include <quill/log_records.h>

#include "quillmx_system.h"

namespace qmxsys {
namespace {

constexpr DWORD kStatusCancelled = 0xC0000120;
constexpr char kMainOpened[] = "DEBUG> Open 'Main device' routine.";
constexpr char kInventory[] = "INFO> Installed device count= ";

struct Overlapped : OVERLAPPED {
  Overlapped() : OVERLAPPED{} { hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(hEvent); }
};

// The texts of the records a read returned; every record must be whole and well formed.
std::vector<std::string> Texts(const std::vector<char>& buffer, DWORD bytes) {
  std::vector<std::string> texts;
  DWORD at = 0;
  while (at < bytes) {
    TLogMessageHeader header;
    if (bytes - at < sizeof header) {
      ADD_FAILURE() << "a header split at " << at;
      break;
    }
    std::memcpy(&header, buffer.data() + at, sizeof header);
    EXPECT_EQ(header.dwMedia, LOG_MESSAGE_MEDIA);
    EXPECT_EQ(header.dwMajor, LOG_MAJOR_TEXT);
    EXPECT_NE(header.qwTime, 0u);
    EXPECT_EQ(header.dwLenInBytes % 4, 0u);
    if (header.dwLenInBytes <= sizeof header || header.dwLenInBytes > bytes - at) {
      ADD_FAILURE() << "a record of " << header.dwLenInBytes << " bytes at " << at << " of " << bytes;
      break;
    }
    const char* text = buffer.data() + at + sizeof header;
    texts.emplace_back(text, strnlen(text, header.dwLenInBytes - sizeof header));
    at += header.dwLenInBytes;
  }
  return texts;
}

class QuillMxMonitor : public QuillMxSystem {
 protected:
  // One read to its end: the texts it returned (none when it failed).
  static std::vector<std::string> Read(HANDLE monitor, DWORD length) {
    std::vector<char> buffer(length);
    Overlapped read;
    DWORD bytes = 0;
    if (!ReadFile(monitor, buffer.data(), length, nullptr, &read) && GetLastError() != ERROR_IO_PENDING) {
      ADD_FAILURE() << "read failed with " << GetLastError();
      return {};
    }
    if (!GetOverlappedResult(monitor, &read, &bytes, TRUE)) {
      ADD_FAILURE() << "read ended with " << GetLastError();
      return {};
    }
    return Texts(buffer, bytes);
  }

  static void OpenAndCloseTheMainDevice() {
    HANDLE main = Open(QUILLMX_WIN32_NAME);
    ASSERT_NE(main, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(main);
  }
};

// The reader takes only whole records, as many as its buffer holds with room to spare; the
// device takes one reader, and a new reader starts from a fresh log.
TEST_F(QuillMxMonitor, ReaderTakesWholeRecords) {
  HANDLE monitor = Open(QUILLMX_MONITOR_WIN32_NAME, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(monitor, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(Open(QUILLMX_MONITOR_WIN32_NAME), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "one reader";
  std::vector<std::string> inventory = Read(monitor, 65536);
  ASSERT_FALSE(inventory.empty());
  EXPECT_EQ(inventory[0].rfind(kInventory, 0), 0u) << inventory[0];

  for (int i = 0; i < 3; ++i) OpenAndCloseTheMainDevice();
  const DWORD record = sizeof(TLogMessageHeader) + ((sizeof kMainOpened + 3) & ~3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Read(monitor, 2 * record), std::vector<std::string>{kMainOpened}) << "two need one byte more";
  }
  std::vector<char> small(sizeof(TLogMessageHeader) - 1);
  Overlapped tooSmall;
  EXPECT_FALSE(ReadFile(monitor, small.data(), static_cast<DWORD>(small.size()), nullptr, &tooSmall));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(monitor));

  OpenAndCloseTheMainDevice();  // logged while no reader is open: lost
  monitor = Open(QUILLMX_MONITOR_WIN32_NAME, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(monitor, INVALID_HANDLE_VALUE) << GetLastError();
  inventory = Read(monitor, 65536);
  ASSERT_FALSE(inventory.empty());
  EXPECT_EQ(inventory[0].rfind(kInventory, 0), 0u) << inventory[0];
  for (const std::string& text : inventory) EXPECT_NE(text, kMainOpened);
  CloseHandle(monitor);
}

// With nothing to read, an overlapped read waits: records that another program's request
// logs complete it; CancelIo and CloseHandle end it as cancelled. One read waits at a time.
TEST_F(QuillMxMonitor, PendingReadEndsByRecordsCancelIoOrCloseHandle) {
  HANDLE monitor = Open(QUILLMX_MONITOR_WIN32_NAME, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(monitor, INVALID_HANDLE_VALUE) << GetLastError();
  Read(monitor, 65536);  // the inventory
  std::vector<char> buffer(4096);

  Overlapped waiting;
  ASSERT_FALSE(ReadFile(monitor, buffer.data(), 4096, nullptr, &waiting));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(waiting.hEvent, 20), WAIT_TIMEOUT);
  std::vector<char> other(4096);
  Overlapped second;
  EXPECT_FALSE(ReadFile(monitor, other.data(), 4096, nullptr, &second));
  EXPECT_EQ(GetLastError(), ERROR_BUSY) << "a second waiting read";
  {
    Client client;
    EXPECT_EQ(client.Open(QUILLMX_WIN32_NAME), "handle 0");
    DWORD bytes = 0;
    ASSERT_TRUE(GetOverlappedResult(monitor, &waiting, &bytes, TRUE)) << GetLastError();
    EXPECT_EQ(Texts(buffer, bytes), std::vector<std::string>{kMainOpened});
  }

  Overlapped cancelled;
  ASSERT_FALSE(ReadFile(monitor, buffer.data(), 4096, nullptr, &cancelled));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_TRUE(CancelIo(monitor));
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(monitor, &cancelled, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  Overlapped closed;
  ASSERT_FALSE(ReadFile(monitor, buffer.data(), 4096, nullptr, &closed));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_TRUE(CloseHandle(monitor));
  EXPECT_EQ(WaitForSingleObject(closed.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(closed.Internal, kStatusCancelled);
}

}  // namespace
}  // namespace qmxsys
