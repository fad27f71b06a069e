/*
 * Gives a test a log folder of its own by pointing two environment variables at a new temporary
 * directory, and removes it afterwards. Log files are found by their name pattern and joined in
 * the order they were started, so a test can compare one text even if the writer changed files.
 * The environment belongs to the whole process: the object must exist before the tested code looks
 * up its folder, and two of them must not overlap, since the first to go unsets the log folder.
 */
#include "LogDirSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace talvik_test {

namespace {

constexpr const char* kLogDirVariable = "TALVIK_LOG_DIR";
constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";

}  // namespace

TempLogDir::TempLogDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talvik-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string; the result points into
  // `pattern`.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  setenv(kLogDirVariable, path_.c_str(), 1);
  if (const char* runtime = std::getenv(kRuntimeVariable)) {
    hadRuntime_ = true;
    // Copied, because the setenv below may make the pointer from getenv invalid.
    savedRuntime_ = runtime;
  }
  std::filesystem::create_directory(path_ / "run");
  setenv(kRuntimeVariable, (path_ / "run").c_str(), 1);
}

TempLogDir::~TempLogDir() {
  unsetenv(kLogDirVariable);
  if (hadRuntime_)
    setenv(kRuntimeVariable, savedRuntime_.c_str(), 1);
  else
    unsetenv(kRuntimeVariable);
  // A destructor must not throw, so a folder that cannot be removed is left behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempLogDir::writeFile(const std::string& name, const std::string& text) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string TempLogDir::readFile(const std::string& name) const {
  // A file that is missing or cannot be opened reads as an empty text.
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> TempLogDir::logs(const std::string& base) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    std::string name = entry.path().filename().string();
    // The digit after the underscore must begin the date: base "QuillS" does not pick up
    // "QuillS_D_0003_01.02[03_04].log".
    if (name.rfind(base + "_", 0) == 0 && name.size() > base.size() + 1 &&
        std::isdigit(static_cast<unsigned char>(name[base.size() + 1])) && name.find('[') != std::string::npos)
      names.push_back(name);
  }
  // "name_..[..].log" before "name_..[..]-2.log", "-2" before "-10".
  auto key = [](const std::string& name) {
    // "Driver_12.17[19_45]-10.log" gives the pair "Driver_12.17[19_45" and 10; a name without a
    // suffix counts as attempt 1. Plain text order would put "-10" before "-2", and both before
    // ".log".
    std::size_t close = name.rfind(']');
    int attempt = name[close + 1] == '-' ? std::atoi(name.c_str() + close + 2) : 1;
    return std::make_pair(name.substr(0, close), attempt);
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return names;
}

std::string TempLogDir::readLogs(const std::string& base) const {
  std::string all;
  for (const std::string& name : logs(base)) all += readFile(name);
  return all;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it gets one try even with a timeout of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Matches don't overlap: "aa" occurs once in "aaa". The part must not be empty, or the search
  // would never advance.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace talvik_test
