// Clocks and calendar conversions.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The high half is widened before the shift, because shifting a 32-bit DWORD by 32 is undefined.
uint64_t Ticks(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

TEST(Time, SystemTimeAndFileTimeConvertBothWays) {
  // SYSTEMTIME puts the day of the week before the day, so the third value is wDayOfWeek, which
  // the conversion to FILETIME ignores.
  SYSTEMTIME epoch{1970, 1, 0, 1, 0, 0, 0, 0};
  FILETIME file;
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &file));
  // FILETIME counts 100 ns units from 1601, and 1970 lies 11644473600 seconds later.
  EXPECT_EQ(Ticks(file), 116444736000000000ull);
  SYSTEMTIME start{1601, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&start, &file));
  EXPECT_EQ(Ticks(file), 0u);

  SYSTEMTIME leap{2024, 2, 0, 29, 23, 59, 58, 765};
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &file));
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(back.wHour, 23);
  EXPECT_EQ(back.wSecond, 58);
  EXPECT_EQ(back.wMilliseconds, 765);

  SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  FILETIME later{1, 0}, earlier{0, 0};
  EXPECT_EQ(CompareFileTime(&later, &earlier), 1);
  EXPECT_EQ(CompareFileTime(&earlier, &later), -1);
}

TEST(Time, ClocksAgree) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  FILETIME fromUtc;
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &fromUtc));
  // The unsigned difference wraps when the first reading is later, and the cast turns it back into
  // a small negative number. Milliseconds cut off in SYSTEMTIME can cause that.
  const auto apart = static_cast<int64_t>(Ticks(fromUtc) - Ticks(now));
  EXPECT_LT(apart < 0 ? -apart : apart, 10000000);  // within a second

  LARGE_INTEGER frequency, first, second;
  QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(frequency.QuadPart, 10000000);
  QueryPerformanceCounter(&first);
  DWORD tick = GetTickCount();
  Sleep(20);
  QueryPerformanceCounter(&second);
  // At 10 MHz, 190000 counts are 19 ms, which leaves 1 ms of slack under the 20 ms sleep.
  EXPECT_GE(second.QuadPart - first.QuadPart, 190000);
  EXPECT_GE(GetTickCount() - tick, 19u);
}

}  // namespace
