// The log-replay object handed out by InstanceProcessLog.
#pragma once

#include <string>

#include "Talvik.h"

class SimpleProcessLog : public IProcessLog {
 public:
  SimpleProcessLog() = default;
  virtual ~SimpleProcessLog() = default;

  void setFile(const char* path) override { path_ = path != nullptr ? path : ""; }
  void setMode(int mode) override { mode_ = mode; }
  void process() override;

  const std::string& path() const { return path_; }
  int mode() const { return mode_; }

 private:
  std::string path_;
  int mode_ = 0;
};
