// Addresses and leftover files of the Unix sockets that the host, its control socket and
// named pipes listen on.
#pragma once

#include <sys/un.h>

#include <string>

namespace hostlink {

// Fills a Unix socket address for `path`; false (with `error`) when the path is empty or too long.
bool FillSocketAddress(const std::string& path, sockaddr_un* address, std::string* error);

// A socket file left behind by a server that is gone is removed; a live one, or another kind
// of file in its place, is an error.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& address, std::string* error);

}  // namespace hostlink
