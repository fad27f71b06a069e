/*
 * Works out where files go and what they are called. logFolder() tries the folder from the
 * environment, then the one beside the program, and at last the program's own folder. It runs anew
 * on each call, so a log folder deleted meanwhile is made again.
 */
#include "LogPath.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxPath = 520;

char separatorOf(std::string_view path) { return path.find('/') != std::string_view::npos ? '/' : '\\'; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Creates the folder when missing; true when it exists afterwards.
bool ensureFolder(const std::string& folder) {
  // Only the last level is created; with a missing parent this fails, and logFolder() moves on to
  // its next choice.
  if (CreateDirectoryA(folder.c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string withSeparator(std::string folder) {
  if (folder.empty() || !isSeparator(folder.back())) folder += separatorOf(folder);
  return folder;
}

}  // namespace

std::string getModuleFolder() {
  char path[kMaxPath + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, kMaxPath);
  // A length that reaches the limit means the path was cut, and its last separator could then name
  // the wrong folder.
  if (length == 0 || length >= kMaxPath) return "C:\\";
  std::string_view name(path, length);
  std::size_t last = name.find_last_of("\\/");
  if (last == std::string_view::npos) return "C:\\";
  // The separator is kept: "C:\Apps\host.exe" gives "C:\Apps\".
  return std::string(name.substr(0, last + 1));
}

std::string logFolder() {
  const char* named = std::getenv(kLogDirVariable);
  if (named != nullptr && *named != '\0') {
    std::string folder(named);
    while (folder.size() > 1 && isSeparator(folder.back())) folder.pop_back();
    if (ensureFolder(folder)) return withSeparator(folder);
  }
  std::string module = getModuleFolder();
  std::string folder = module + kLogFolderName;
  if (ensureFolder(folder)) return folder + separatorOf(module);
  return module;
}

std::string logFileName(std::string_view name, const SYSTEMTIME& t, int attempt) {
  char suffix[48];
  if (attempt > 1)
    std::snprintf(suffix, sizeof suffix, "_%02d.%02d[%02d_%02d]-%d.log", t.wMonth, t.wDay, t.wHour, t.wMinute,
                  attempt);
  else
    std::snprintf(suffix, sizeof suffix, "_%02d.%02d[%02d_%02d].log", t.wMonth, t.wDay, t.wHour, t.wMinute);
  // On 5 March at 09:07, "Seances" becomes "Seances_03.05[09_07].log", and attempt 2 gives
  // "Seances_03.05[09_07]-2.log".
  return std::string(name) + suffix;
}

std::string makeLogPath(std::string_view name, bool plain) {
  std::string folder = logFolder();
  if (plain) return folder + std::string(name);
  SYSTEMTIME now;
  GetLocalTime(&now);
  return folder + logFileName(name, now, 1);
}
