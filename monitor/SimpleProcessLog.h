// The log-replay object handed out by InstanceProcessLog. Each process() call replays with an
// adapter of its own, so calls from several threads do not meet.
#pragma once

#include <mutex>
#include <string>

#include "Talvik.h"

class SimpleProcessLog : public IProcessLog {
 public:
  SimpleProcessLog() = default;
  virtual ~SimpleProcessLog() = default;

  void setFile(const char* path) override;
  void setMode(int mode) override;
  void process() override;

  std::string path();
  int mode();

 private:
  std::mutex lock_;
  std::string path_;
  int mode_ = 0;
};
