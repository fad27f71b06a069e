#include "LogFileWriter.h"

#include <cstdio>

#include "IniSettings.h"
#include "LogPath.h"
#include "LogerISDNM.h"

namespace {

constexpr std::size_t kMaxPath = 520;
constexpr int kMaxAttempts = 99;

}  // namespace

LogFileWriter::LogFileWriter(std::string name, bool gated) : name_(std::move(name)), gated_(gated) {}

LogFileWriter::~LogFileWriter() {
  leaveBufferedOutput(this);
  close();
}

bool LogFileWriter::setName(std::string name) {
  if (name.empty()) return false;
  // A file that is already open keeps its old name; the new one counts from the next open.
  name_ = std::move(name);
  return true;
}

bool LogFileWriter::open() {
  if (isOpen()) return true;
  if (name_.empty()) return false;
  std::string folder = logFolder();
  SYSTEMTIME now;
  GetLocalTime(&now);
  DWORD error = 0;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    std::string path = folder + logFileName(name_, now, attempt);
    if (path.size() >= kMaxPath) {
      error = ERROR_INVALID_NAME;
      break;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      {
        std::lock_guard<std::mutex> hold(bufferLock_);
        file_ = file;
      }
      path_ = std::move(path);
      failureReported_ = false;
      onOpened();
      return true;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (!failureReported_) {
    failureReported_ = true;
    reportOpenFailure(formatLog("ERROR Cannot create log file '%s' in '%s'. Error=%u", name_.c_str(),
                                folder.c_str(), static_cast<unsigned>(error)));
  }
  return false;
}

void LogFileWriter::close() {
  std::lock_guard<std::mutex> hold(bufferLock_);
  if (!isOpen()) return;
  flushLocked();
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void LogFileWriter::reportOpenFailure(const std::string& line) { writeLog(line); }

bool LogFileWriter::passesGate() {
  if (!gated_ || loggingOn()) return true;
  close();
  return false;
}

bool LogFileWriter::writeBytes(const void* bytes, std::size_t count) {
  if (!open()) return false;
  const auto* at = static_cast<const char*>(bytes);
  std::unique_lock<std::mutex> hold(bufferLock_);
  if (!inOutputBatch()) return flushLocked() && writeOut(at, count);
  const auto now = std::chrono::steady_clock::now();
  const bool first = buffer_.empty();
  if (first) bufferedSince_ = now;
  buffer_.append(at, count);
  if (buffer_.size() >= kBufferBytes || now - bufferedSince_ >= kOutputFlushBound) return flushLocked();
  hold.unlock();
  if (first) holdBufferedOutput(this);
  return true;
}

bool LogFileWriter::writeOut(const char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD chunk = count > 0x10000000u ? 0x10000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(file_, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

bool LogFileWriter::flushLocked() {
  if (buffer_.empty()) return true;
  bool written = isOpen() && writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

void LogFileWriter::flushBuffered() {
  std::lock_guard<std::mutex> hold(bufferLock_);
  flushLocked();
}

bool LogFileWriter::write(std::string_view text) {
  if (!passesGate()) return false;
  return writeBytes(text.data(), text.size());
}

bool LogFileWriter::writeWords(const std::uint16_t* words, std::size_t count) {
  if (!passesGate()) return false;
  return writeBytes(words, count * sizeof(std::uint16_t));
}

LogFileSet::LogFileSet(std::string base, bool gated) : base_(std::move(base)), gated_(gated) {}

LogFileWriter& LogFileSet::get(std::uint16_t handle) {
  // A new handle gets an empty slot, filled below. The writer lives on the heap, so the returned
  // reference stays good while other handles are added, until closeAll().
  auto& writer = writers_[handle];
  if (!writer) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%04d", handle);
    writer = std::make_unique<LogFileWriter>(base_ + suffix, gated_);
  }
  return *writer;
}
