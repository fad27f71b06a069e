// Where the machine host's socket and the per-user runtime files (named pipes, named-mutex
// lock files) live. Only the owning user may enter the runtime folder.
#pragma once

#include <string>
#include <string_view>

namespace hostlink {

// $XDG_RUNTIME_DIR/quill, else /tmp/quill-$UID.
std::string RuntimeDirectory();
// QUILL_HOST_SOCKET, else RuntimeDirectory()/host.sock.
std::string HostSocketPath();

// Creates the runtime folder 0700 when it is missing and checks it: a folder (not a link),
// owned by this user, closed to others (a wider mode of our own folder is narrowed).
bool EnsureRuntimeDirectory(const std::string& path, std::string* error);
// Creates a missing folder 0700 (with missing parents); an existing one is left as it is.
bool EnsureFolder(const std::string& path, std::string* error);

// `name` as one file name of the runtime folder behind `prefix`: letters, digits, '.', '_'
// and '-' stay, other bytes become %XX. Empty when the result would be too long for a socket path.
std::string RuntimeEntryPath(std::string_view prefix, std::string_view name);

}  // namespace hostlink
