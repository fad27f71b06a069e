// FindFirstFile and its companions over a folder listing with Windows' wildcards.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "codepages.h"
#include "errors.h"
#include "handles.h"
#include "paths.h"

namespace win32 {
namespace {

// 100-nanosecond ticks from the start of 1601, where FILETIME counts from, to the start of 1970,
// where Unix time does: 11644473600 seconds times 10000000.
constexpr uint64_t kEpochDifference = 116444736000000000ull;

struct FoundEntry {
  std::string name;  // UTF-8
  struct stat info;
};

// A snapshot of the matches with a cursor. Names and file data are gathered once by Search, so
// changes made in the folder afterwards don't show in later FindNext calls.
class FindSearch final : public Object {
 public:
  explicit FindSearch(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  // The pointer leads into entries_, which doesn't change after construction, so it holds for as
  // long as the search object lives. Past the end it gives null on every further call.
  const FoundEntry* Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }

 private:
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

// One second after the Unix epoch gives 10000000 + 116444736000000000 = 116444736010000000. A time
// before 1970 wraps as unsigned, and adding the epoch difference wraps it back to the right tick
// count.
FILETIME ToFileTime(const timespec& time) {
  const uint64_t ticks = static_cast<uint64_t>(time.tv_sec) * 10000000ull + static_cast<uint64_t>(time.tv_nsec) / 100 +
                         kEpochDifference;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// "*.*" matches every name, with or without a dot, as on Windows; matching ignores case.
bool Matches(const std::string& pattern, const std::string& name) {
  // fnmatch takes the dot in "*.*" literally and would pass over a name such as "README", hence
  // the shortcut.
  if (pattern == "*.*" || pattern == "*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// Lists the matches of "folder/pattern"; sets the last error when there are none.
std::vector<FoundEntry> Search(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<FoundEntry> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno));
    return found;
  }
  while (dirent* entry = readdir(dir)) {
    if (!Matches(pattern, entry->d_name)) continue;
    FoundEntry item{entry->d_name, {}};
    // The name is resolved against the open folder, and with flags 0 a symbolic link is followed,
    // so it reports its target's type and size. A dangling link, or an entry deleted since
    // readdir, is left out without failing the search.
    if (fstatat(dirfd(dir), entry->d_name, &item.info, 0) != 0) continue;
    found.push_back(std::move(item));
  }
  closedir(dir);
  if (found.empty()) SetLastError(ERROR_FILE_NOT_FOUND);
  return found;
}

template <class Data>
void FillCommon(const FoundEntry& entry, Data* data) {
  // Has to come before the name is copied: both Fill overloads rely on these zeros to terminate
  // cFileName.
  std::memset(data, 0, sizeof *data);
  const bool folder = S_ISDIR(entry.info.st_mode);
  data->dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  data->ftCreationTime = ToFileTime(entry.info.st_ctim);
  data->ftLastAccessTime = ToFileTime(entry.info.st_atim);
  data->ftLastWriteTime = ToFileTime(entry.info.st_mtim);
  // A folder reports size 0. A file of 5368709120 bytes (5 GiB) splits into high 1 and low
  // 1073741824.
  const auto size = folder ? 0 : static_cast<uint64_t>(entry.info.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
}

void Fill(const FoundEntry& entry, WIN32_FIND_DATAA* data) {
  FillCommon(entry, data);
  std::string name = Utf8ToAnsi(entry.name);
  // Copies at most 259 bytes, so the last one stays zero even for a longer name.
  std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
}

void Fill(const FoundEntry& entry, WIN32_FIND_DATAW* data) {
  FillCommon(entry, data);
  std::u16string name = Utf8ToWide(entry.name);
  name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
  std::memcpy(data->cFileName, name.data(), name.size() * sizeof(WCHAR));
}

template <class Data>
HANDLE FindFirst(const std::string& path, Data* data) {
  std::vector<FoundEntry> found = Search(path);
  // Search has already set the last error, and no handle exists yet that the caller would have to
  // close.
  if (found.empty()) return INVALID_HANDLE_VALUE;
  auto search = std::make_shared<FindSearch>(std::move(found));
  Fill(*search->Next(), data);
  return InsertHandle(search);
}

template <class Data>
BOOL FindNext(HANDLE handle, Data* data) {
  // This reference keeps the search, and the entry taken from it, alive even if another thread
  // closes the handle meanwhile.
  auto search = HandleAs<FindSearch>(handle);
  if (!search) return FALSE;
  const FoundEntry* entry = search->Next();
  if (!entry) return Fail(ERROR_NO_MORE_FILES);
  Fill(*entry, data);
  return TRUE;
}

std::u16string AnsiName(LPCSTR name) {
  std::u16string wide;
  DecodeText(CP_ACP, name, false, &wide);
  return wide;
}

}  // namespace
}  // namespace win32

using namespace win32;

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  return FindFirst(FilePath(AnsiName(lpFileName)), lpFindFileData);
}

extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  return FindFirst(FilePath(lpFileName), lpFindFileData);
}

extern "C" BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  return FindNext(hFindFile, lpFindFileData);
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  return FindNext(hFindFile, lpFindFileData);
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
  // Checks the type first, so that a handle to another kind of object is refused and stays open.
  if (!HandleAs<FindSearch>(hFindFile)) return FALSE;
  return CloseHandle(hFindFile);
}
