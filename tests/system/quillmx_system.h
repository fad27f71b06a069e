// Whole-stack tests of the QuillMX driver: the machine host in the test process with the
// driver's module and the default machine, programs on the Win32 layer (this process and
// spawned copies of the test client), every request over the wire.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "quillhost/testhost.h"
#include "../quillhost/spawn.h"

namespace qmxsys {

// A spawned test client (quillmx_client.cpp): one command, one answer line.
class Client {
 public:
  explicit Client(std::vector<std::string> env = {});
  ~Client();  // ends its input and waits for it to exit
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool running() const { return child_.pid > 0; }
  std::string Ask(const std::string& command);
  // "handle N" when the device opened.
  std::string Open(const char* name) { return Ask(std::string("open ") + name); }
  // Ends its input: the client exits, leaving its handles to the end of its process.
  void EndInput();
  // SIGKILL; the exit status as qhtest::Wait gives it.
  int Kill();

 private:
  qhtest::Child child_;
};

class QuillMxSystem : public quillhost::HostTest {
 protected:
  QuillMxSystem();

  static HANDLE Open(const char* name, DWORD flags = 0);
  // Waits until the host serves this many connections (each open handle is one).
  bool WaitForConnections(size_t count);
};

}  // namespace qmxsys
