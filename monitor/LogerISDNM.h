// The main log "DURUDaruzudire2": every line goes to standard output, then, under the logger's
// lock, to its file (gated by ISDNM_LOG).
#pragma once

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
// Writes a line to standard output only; outside an OutputBatch it is flushed at once.
void writeStdout(std::string_view line);
// The file part of the main log, for lines already on standard output.
void writeLogFile(std::string_view line);
