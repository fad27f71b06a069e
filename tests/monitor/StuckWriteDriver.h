// A tiny WDM driver whose device "\\.\STUCKSTREAM" never completes a write by itself: it holds
// one write at a time, and cancels it when asked (or, told to ignore cancels, only when the test
// releases it). Reads and the rest complete at once.
#pragma once

inline constexpr const char* kStuckStreamName = "\\\\.\\STUCKSTREAM";

bool LoadStuckWriteDriver();
void UnloadStuckWriteDriver();
// Whether a held write takes a cancel (the default) or waits for ReleaseHeldWrite.
void SetStuckWriteCancellable(bool cancellable);
bool ReleaseHeldWrite();  // completes the held write with success; false when none is held
