// The seance table of the process: numbers every finished call, writes its block to the main
// log and its row to the "Seances" file (always written, whatever ISDNM_LOG says). Live
// monitoring and a replay in the same process share it, so it takes its own lock.
#pragma once

#include <string>

#include "Lock.h"
#include "LogFileWriter.h"
#include "SeanceRecord.h"

class LogFileSeance final : public LogFileWriter {
 public:
  static constexpr const char* kName = "Seances";
  static constexpr std::size_t kNumberColumn = 40;

  // The first table built serves the process until it is destroyed.
  LogFileSeance();
  ~LogFileSeance() override;

  // Numbers the record, writes the block and the row; returns its number.
  int writeSeance(const SeanceRecord& record);

  int count();
  SeanceRecord last();

 protected:
  void onOpened() override;

 private:
  CriticalSection lock_;
  int count_ = 0;
  SeanceRecord last_;
  bool registered_ = false;
};

// The process's seance table, or none.
LogFileSeance* processSeanceTable();

// The main-log block of seance n.
std::string seanceBlock(int n, const SeanceRecord& record);
// The "Seances" row of seance n, "\r\n" included.
std::string seanceRow(int n, const SeanceRecord& record);
// The three head lines of the "Seances" file.
std::string seanceTableHead();
