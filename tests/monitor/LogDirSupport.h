// Test helpers free of the library: a private log folder, its files read back, waiting.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talvik_test {

// A fresh folder named by TALVIK_LOG_DIR for the lifetime of the object. Its "run" folder is the
// Win32 layer's runtime folder meanwhile (XDG_RUNTIME_DIR), so that the named pipes of a test
// are its own.
class TempLogDir {
 public:
  TempLogDir();
  ~TempLogDir();
  const std::filesystem::path& path() const { return path_; }
  void writeFile(const std::string& name, const std::string& text) const;
  std::string readFile(const std::string& name) const;
  // Names of the dated log files "base_MM.DD[hh_mm]....log" of one base, sorted.
  std::vector<std::string> logs(const std::string& base) const;
  // The contents of all of them, in name order.
  std::string readLogs(const std::string& base) const;

 private:
  std::filesystem::path path_;
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

// Polls until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

std::size_t countOf(const std::string& text, const std::string& part);

}  // namespace talvik_test
