// The seance recorder of a channel chain: stamps ring, hook-off and hook-on times, collects the
// numbers, and hands each finished call to the process's seance table.
#pragma once

#include "IExec.h"
#include "SeanceRecord.h"

class LogFileSeance;

class ExecSeance final : public IExec {
 public:
  // Takes the process's seance table; with none, finished calls are only reset.
  ExecSeance();

  void onData(int type, const std::uint8_t* data, int len) override;
  void onChar(int type, int ch) override;
  void onEvent(int type) override;

  // Writes a call that is still open (its channel is going away); false when nothing was open.
  bool closeOpenCall();

  const SeanceRecord& record() const { return record_; }

 private:
  void endOfCall();

  SeanceRecord record_;
  LogFileSeance* table_;
};
