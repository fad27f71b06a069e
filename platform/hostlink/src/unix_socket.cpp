/*
 * Prepares a path for binding a Unix socket: fills in its address and removes a leftover socket
 * file.
 */
#include "hostlink/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace hostlink {

bool FillSocketAddress(const std::string& path, sockaddr_un* address, std::string* error) {
  // The terminating NUL must fit too, hence >=: a 108-byte sun_path takes at most 107 characters.
  if (path.empty() || path.size() >= sizeof address->sun_path) {
    *error = "socket path empty or too long: " + path;
    return false;
  }
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool ClearStaleSocket(const std::string& path, const sockaddr_un& address, std::string* error) {
  struct stat info;
  // lstat does not follow links, so a symbolic link is refused below.
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISSOCK(info.st_mode)) {
    *error = path + " exists and is not a socket";
    return false;
  }
  int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // A socket file outlives its server; connecting tells whether one still listens.
  bool live = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (live) {
    *error = "another host serves " + path;
    return false;
  }
  unlink(path.c_str());
  return true;
}

}  // namespace hostlink
