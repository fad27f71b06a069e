// A lazily opened log file. A gated writer writes only while ISDNM_LOG is on and closes its file
// when it is off, so that each switch-on starts a new file. Inside an OutputBatch its writes are
// buffered (see OutputBatch.h); a write outside one, a close and the destructor write out what is
// buffered first.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "OutputBatch.h"

class LogFileWriter : private BufferedOutput {
 public:
  explicit LogFileWriter(std::string name = {}, bool gated = true);
  virtual ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  bool setName(std::string name);
  const std::string& name() const { return name_; }
  void setGated(bool gated) { gated_ = gated; }

  // Creates a new file "name_MM.DD[hh_mm].log" in the log folder; an existing file is never
  // replaced (a name taken in the same minute gets "-2", "-3" ...). True when a file is open.
  bool open();
  void close();
  bool isOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  // The path of the file open now or last opened.
  const std::string& path() const { return path_; }

  virtual bool write(std::string_view text);
  bool writeWords(const std::uint16_t* words, std::size_t count);

 protected:
  virtual void onOpened() {}
  // A file that cannot be created is reported once, until a later open succeeds.
  virtual void reportOpenFailure(const std::string& line);

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  bool passesGate();
  bool writeBytes(const void* bytes, std::size_t count);
  bool writeOut(const char* bytes, std::size_t count);
  bool flushLocked();
  void flushBuffered() override;

  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string name_;
  bool gated_;
  bool failureReported_ = false;
  std::string path_;
  std::mutex bufferLock_;  // the buffer, and the file while it is written out
  std::string buffer_;
  std::chrono::steady_clock::time_point bufferedSince_;
};

// One writer per board handle, named base + "_" + the handle as "%04d".
class LogFileSet {
 public:
  explicit LogFileSet(std::string base = "not_set_name", bool gated = true);

  void setBase(std::string base) { base_ = std::move(base); }
  LogFileWriter& get(std::uint16_t handle);
  void closeAll() { writers_.clear(); }
  std::size_t size() const { return writers_.size(); }

 private:
  std::string base_;
  bool gated_;
  std::map<std::uint16_t, std::unique_ptr<LogFileWriter>> writers_;
};
