// The main log "DURUDaruzudire2": every line goes to standard output, then, under the logger's
// lock, to its file (gated by ISDNM_LOG).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "Lock.h"
#include "LogFileWriter.h"
#include "LogFormat.h"

class LogerISDNM : public LogFileWriter {
 public:
  static constexpr const char* kName = "DURUDaruzudire2";

  // The first logger built becomes the process's main logger until it is destroyed.
  LogerISDNM();
  ~LogerISDNM() override;

  bool write(std::string_view line) override;
  // For lines their writer has already echoed to standard output.
  bool writeFile(std::string_view line);

 protected:
  void reportOpenFailure(const std::string& line) override;

 private:
  CriticalSection lock_;
  bool registered_ = false;
};

// Writes one finished line to the main log; with no main logger, to standard output only.
void writeLog(std::string_view line);
// Writes a line to standard output only. Outside an StdoutBatch the line is flushed at once.
void writeStdout(std::string_view line);

// While one lives on a thread, that thread's standard-output lines are buffered instead of
// flushed one by one: they are flushed when kStdoutFlushBound has passed since the last flush,
// and when the outermost batch ends (the end of a read, the end of a replay). The bytes are the
// same; only the flushes are fewer.
class StdoutBatch {
 public:
  StdoutBatch();
  ~StdoutBatch();
  StdoutBatch(const StdoutBatch&) = delete;
  StdoutBatch& operator=(const StdoutBatch&) = delete;
};
inline constexpr std::chrono::milliseconds kStdoutFlushBound{100};
// The file part of the main log, for lines already on standard output.
void writeLogFile(std::string_view line);
