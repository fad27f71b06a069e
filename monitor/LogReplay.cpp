#include "LogReplay.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "DriverQuillSEmulation.h"
#include "LogerISDNM.h"
#include "ReplayClock.h"
#include "StoredLog.h"

namespace {

// Lines refused beyond this many are only counted.
constexpr std::size_t kReportedProblems = 20;
// In pipe mode the instance is given time for each record.
constexpr DWORD kPipeRecordPauseMs = 1;

struct FileCloser {
  // unique_ptr calls this only for a non-null pointer, so a failed fopen needs no special care.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

SYSTEMTIME toSystemTime(const StoredStamp& s) {
  SYSTEMTIME time{};
  time.wYear = s.year;
  time.wMonth = s.month;
  time.wDay = s.day;
  time.wHour = s.hour;
  time.wMinute = s.minute;
  time.wSecond = s.second;
  time.wMilliseconds = s.milliseconds;
  return time;
}

class Replay {
 public:
  Replay(const std::string& path, DriverQuillSEmulation& emulation) : path_(path), emulation_(emulation) {}

  void run(std::FILE* file) {
    StoredLogReader reader(file);
    std::string_view text;
    bool overlong = false;
    while (reader.next(text, overlong)) {
      if (overlong) {
        refuse(reader.lineNumber(), "the line is longer than any stream record's");
        // Refused before parsing, so an incomplete text is never taken for a record.
        continue;
      }
      replayLine(reader.lineNumber(), text);
    }
  }

  ReplayReport& report() { return report_; }

 private:
  void replayLine(std::size_t number, std::string_view text) {
    StoredLine line = parseStoredLine(text, words_);
    switch (line.kind) {
      case StoredLineKind::Command:
        ++report_.commands;
        return;
      case StoredLineKind::NoWords:
        return;
      case StoredLineKind::Malformed:
        refuse(number, line.problem);
        return;
      case StoredLineKind::Record:
        break;
    }
    // The clock is set before the record is processed, so that times taken during processing are
    // those of the log. A line without a stamp runs at the time of the last stamped one.
    if (line.stamped) clock_.set(toSystemTime(line.stamp));
    emulation_.tryProcess(words_.data(), static_cast<int>(words_.size()));
    ++report_.records;
    if (emulation_.pipeMode()) Sleep(kPipeRecordPauseMs);
  }

  void refuse(std::size_t number, const std::string& problem) {
    // Every refusal is counted, but only the first 20 are logged: 25 bad lines give 20 messages
    // and a total of 25.
    if (++report_.skipped <= kReportedProblems)
      writeLog(formatLog("Replay> Line %zu of '%s' skipped: %s", number, path_.c_str(), problem.c_str()));
  }

  // A reference, not a copy: the caller's path must outlive this object.
  const std::string& path_;
  DriverQuillSEmulation& emulation_;
  ReplayClockScope clock_;
  // Kept between lines so that its storage can be reused; parseStoredLine() fills it for the
  // current line.
  std::vector<std::uint16_t> words_;
  ReplayReport report_;
};

}  // namespace

ReplayReport replayDriverLog(const std::string& path, DriverQuillSEmulation& emulation, const char* pipeName) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  writeStdout("Open log file " + path + (file ? " Ok\r\n" : " - not open!\r\n"));
  if (!file) return {};
  if (emulation.pipeMode()) emulation.connect(pipeName);
  Replay replay(path, emulation);
  replay.report().opened = true;
  {
    // A replay at full speed writes its lines out at the time bound and at its end; one paced
    // for a running instance writes each at once.
    std::optional<OutputBatch> batch;
    if (!emulation.pipeMode()) batch.emplace();
    replay.run(file.get());
  }
  emulation.endReplay();  // still at the replayed time: calls left open are written with it
  const ReplayReport& report = replay.report();
  writeLog(formatLog("Replay> '%s': %zu records replayed, %zu command lines passed over, %zu lines skipped",
                     path.c_str(), report.records, report.commands, report.skipped));
  return report;
}
