/*
 * Chooses where the sockets live and prepares the folder that holds them. Environment variables
 * take precedence over the built-in locations, and an empty variable counts as unset.
 * EnsureRuntimeDirectory builds on EnsureFolder and adds checks of owner and mode, while
 * RuntimeEntryPath just computes a path and leaves the disk alone.
 */
#include "hostlink/paths.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hostlink {
namespace {

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool IsPlainNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::string RuntimeDirectory() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return std::string(xdg) + "/quill";
  return "/tmp/quill-" + std::to_string(getuid());
}

std::string HostSocketPath() {
  const char* overridePath = std::getenv("QUILL_HOST_SOCKET");
  if (overridePath && *overridePath) return overridePath;
  return RuntimeDirectory() + "/host.sock";
}

bool EnsureFolder(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    *error = path + " is not a folder";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  // Parents come first: for /a/b/c with just /a present, /a/b is made and then /a/b/c. The
  // recursion stops below the root.
  if (slash != std::string::npos && slash > 0 && !EnsureFolder(path.substr(0, slash), error)) return false;
  // Another process may have created the folder since the stat, so EEXIST is no failure.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = ErrnoText("cannot create", path);
    return false;
  }
  return true;
}

bool EnsureRuntimeDirectory(const std::string& path, std::string* error) {
  if (!EnsureFolder(path, error)) return false;
  struct stat info;
  // Does not follow a link, so a symbolic link to a folder is refused here although EnsureFolder
  // accepted it.
  if (lstat(path.c_str(), &info) != 0) {
    *error = ErrnoText("cannot inspect", path);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    *error = path + " is not a folder of this user";
    return false;
  }
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    *error = ErrnoText("cannot restrict", path);
    return false;
  }
  return true;
}

std::string RuntimeEntryPath(std::string_view prefix, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path = RuntimeDirectory() + "/" + std::string(prefix);
  for (unsigned char c : name) {
    if (IsPlainNameByte(c)) {
      path.push_back(static_cast<char>(c));
    } else {
      // The percent sign is escaped too, so different names keep different paths; a/b becomes
      // a%2Fb.
      path.push_back('%');
      path.push_back(kHex[c >> 4]);
      path.push_back(kHex[c & 15]);
    }
  }
  // Empty tells the caller that the path and its terminating zero do not fit a socket address.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
  return path;
}

}  // namespace hostlink
