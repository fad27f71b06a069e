// Where the library's files live: "ISDNLogs" beside the host program, or the folder that
// TALVIK_LOG_DIR names (for tests and services).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

inline constexpr const char* kLogDirVariable = "TALVIK_LOG_DIR";
inline constexpr const char* kLogFolderName = "ISDNLogs";

// The folder of the host program's executable with its final separator; "C:\" when unknown.
std::string getModuleFolder();

// The log folder with its final separator, created when missing; the module folder itself when
// "ISDNLogs" cannot be made there.
std::string logFolder();

// "name_MM.DD[hh_mm].log"; a later attempt n > 1 gives "name_MM.DD[hh_mm]-n.log".
std::string logFileName(std::string_view name, const SYSTEMTIME& time, int attempt);

// The folder + name when plain, otherwise the folder + the dated name of the local time.
std::string makeLogPath(std::string_view name, bool plain);
