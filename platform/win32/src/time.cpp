// Clocks and calendar times.
#include <windows.h>

#include <ctime>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;          // FILETIME and performance-counter ticks: 100 ns
constexpr int64_t kEpochDifference = 116444736000000000;  // 1601-01-01 to 1970-01-01, in ticks
constexpr int64_t kTicksPerMillisecond = kTicksPerSecond / 1000;

int64_t ClockTicks(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  // Nanoseconds below one tick are cut off: 2 s and 350 ns give 20000003 ticks.
  return static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
}

uint64_t ToTicks(const FILETIME* time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (static_cast<uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
}

void FromTicks(uint64_t ticks, FILETIME* time) {
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

void TicksToSystemTime(int64_t unixTicks, bool local, SYSTEMTIME* out) {
  // Rounds down instead of toward zero, so that times before 1970 leave a non-negative remainder.
  // For -1 tick the seconds are -1 and the remainder is 9999999, which gives 23:59:59.999 on
  // 1969-12-31.
  time_t seconds = static_cast<time_t>(unixTicks >= 0 ? unixTicks / kTicksPerSecond
                                                      : (unixTicks - kTicksPerSecond + 1) / kTicksPerSecond);
  const int64_t remainder = unixTicks - static_cast<int64_t>(seconds) * kTicksPerSecond;
  tm fields{};
  if (local) {
    localtime_r(&seconds, &fields);
  } else {
    gmtime_r(&seconds, &fields);
  }
  out->wYear = static_cast<WORD>(fields.tm_year + 1900);
  // tm counts months from 0 and SYSTEMTIME from 1; weekdays start at Sunday as 0 in both.
  out->wMonth = static_cast<WORD>(fields.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  out->wDay = static_cast<WORD>(fields.tm_mday);
  out->wHour = static_cast<WORD>(fields.tm_hour);
  out->wMinute = static_cast<WORD>(fields.tm_min);
  out->wSecond = static_cast<WORD>(fields.tm_sec);
  out->wMilliseconds = static_cast<WORD>(remainder / kTicksPerMillisecond);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The day is checked against the real month length, so February 29 passes in 2000 but not in 1900.
// wDayOfWeek is ignored, and second 60 is refused.
bool ValidSystemTime(const SYSTEMTIME* time) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (time->wYear < 1601 || time->wYear > 30827 || time->wMonth < 1 || time->wMonth > 12) return false;
  int days = kDays[time->wMonth - 1] + (time->wMonth == 2 && IsLeapYear(time->wYear) ? 1 : 0);
  return time->wDay >= 1 && time->wDay <= days && time->wHour < 24 && time->wMinute < 60 && time->wSecond < 60 &&
         time->wMilliseconds < 1000;
}

// The current offset of local time from UTC, in ticks, as Windows' file-time conversions use it.
int64_t LocalBiasTicks() {
  time_t now = time(nullptr);
  tm fields{};
  localtime_r(&now, &fields);
  // tm_gmtoff is in seconds east of UTC: one hour ahead gives 36000000000 ticks, and zones west of
  // UTC give a negative value.
  return static_cast<int64_t>(fields.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace

// Keeps the low 32 bits, so the value wraps to zero after about 49.7 days.
extern "C" DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

extern "C" ULONGLONG WINAPI GetTickCount64(void) {
  return static_cast<ULONGLONG>(ClockTicks(CLOCK_MONOTONIC) / kTicksPerMillisecond);
}

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  // The monotonic clock does not jump when the wall clock is set. Counter differences divided by
  // the fixed frequency of 10000000 give seconds.
  lpPerformanceCount->QuadPart = ClockTicks(CLOCK_MONOTONIC);
  return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  lpFrequency->QuadPart = kTicksPerSecond;
  return TRUE;
}

extern "C" void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  TicksToSystemTime(ClockTicks(CLOCK_REALTIME), true, lpSystemTime);
}

extern "C" void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  TicksToSystemTime(ClockTicks(CLOCK_REALTIME), false, lpSystemTime);
}

extern "C" void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  // Moves the zero point from 1970 to 1601, so the Unix epoch itself yields 116444736000000000.
  FromTicks(static_cast<uint64_t>(ClockTicks(CLOCK_REALTIME) + kEpochDifference), lpSystemTimeAsFileTime);
}

extern "C" BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  const uint64_t ticks = ToTicks(lpFileTime);
  // Values with the top bit set would turn negative in the signed cast below; they are refused and
  // the output is left untouched.
  if (ticks >= 0x8000000000000000ull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Negative for dates before 1970, which TicksToSystemTime handles.
  TicksToSystemTime(static_cast<int64_t>(ticks) - kEpochDifference, false, lpSystemTime);
  return TRUE;
}

extern "C" BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  // Beyond rejecting impossible dates, the year limit keeps the tick arithmetic below within a
  // signed 64-bit value.
  if (!ValidSystemTime(lpSystemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  tm fields{};
  fields.tm_year = lpSystemTime->wYear - 1900;
  fields.tm_mon = lpSystemTime->wMonth - 1;
  fields.tm_mday = lpSystemTime->wDay;
  fields.tm_hour = lpSystemTime->wHour;
  fields.tm_min = lpSystemTime->wMinute;
  fields.tm_sec = lpSystemTime->wSecond;
  // timegm reads the fields as UTC, so the machine's time zone has no influence. For 1970-01-01
  // 00:00:00.250 it returns 0, and the result is 116444736002500000 ticks.
  const int64_t seconds = timegm(&fields);
  FromTicks(static_cast<uint64_t>(seconds * kTicksPerSecond + kEpochDifference +
                                  lpSystemTime->wMilliseconds * kTicksPerMillisecond),
            lpFileTime);
  return TRUE;
}

extern "C" BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  // A negative bias becomes a large unsigned value, and the addition wraps modulo 2^64 to the
  // right difference. The bias is today's, even for a date in the other half of the
  // daylight-saving year.
  FromTicks(ToTicks(lpFileTime) + static_cast<uint64_t>(LocalBiasTicks()), lpLocalFileTime);
  return TRUE;
}

extern "C" BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  // Undoes FileTimeToLocalFileTime exactly as long as the local offset has not changed between the
  // two calls.
  FromTicks(ToTicks(lpLocalFileTime) - static_cast<uint64_t>(LocalBiasTicks()), lpFileTime);
  return TRUE;
}

extern "C" LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  const uint64_t a = ToTicks(lpFileTime1);
  const uint64_t b = ToTicks(lpFileTime2);
  // Compared rather than subtracted, because a 64-bit difference may not fit in a LONG.
  return a < b ? -1 : a > b ? 1 : 0;
}
