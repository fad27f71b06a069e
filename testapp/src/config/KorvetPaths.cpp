// The program's folder for its files.
#include <KorvetPaths.h>

#include <CTText.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Builds full file names inside the program's folder. The folder is the one given to
// SetKorvetFolder, else the one in KORVET_DIR, else that of the running executable. g_lock guards
// g_folder only; the other two lookups run without it.
std::mutex g_lock;
std::u16string g_folder;

std::u16string ProgramFolder() {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut, so it is not used.
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string full(path, n);
  size_t slash = full.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : full.substr(0, slash);
}

std::u16string Folder() {
  {
    std::lock_guard guard(g_lock);
    if (!g_folder.empty()) return g_folder;
  }
  if (const char* env = std::getenv("KORVET_DIR"); env && *env) return Utf16(env);
  return ProgramFolder();
}

}  // namespace

void SetKorvetFolder(const WCHAR* pwszFolder) {
  std::lock_guard guard(g_lock);
  g_folder = pwszFolder ? pwszFolder : u"";
}

BOOL blKorvetFilePath(const WCHAR* pwszName, WCHAR* pwszPath, DWORD cch) {
  if (!pwszName || !pwszPath || cch == 0) return FALSE;
  std::u16string folder = Folder();
  // Without a folder the bare name is used, relative to the current directory.
  std::u16string full = folder.empty() ? std::u16string(pwszName) : folder + u"/" + pwszName;
  // Leaves room for the terminator: 10 characters need a cch of at least 11.
  if (full.size() >= cch) return FALSE;
  full.copy(pwszPath, full.size());
  pwszPath[full.size()] = 0;
  return TRUE;
}
