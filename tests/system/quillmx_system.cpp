/*
 * Runs the test programs as child processes and talks to them over their pipes, one command line
 * out and one answer line back, and gives the fixture its host, device opens and connection wait.
 */
#include "quillmx_system.h"

#include <signal.h>
#include <unistd.h>

#include "qboard/machine_desc.h"

namespace qmxsys {

Client::Client(std::vector<std::string> env) : child_(qhtest::Spawn({QUILLMX_CLIENT}, env)) {}

Client::~Client() {
  if (child_.pid <= 0) return;
  // Ending the input must come before the wait, since the client exits only when its input ends.
  EndInput();
  EXPECT_EQ(qhtest::Wait(child_), 0) << "the client's exit";
}

void Client::EndInput() {
  if (child_.in >= 0) close(child_.in);
  // The -1 keeps the destructor, which calls this again, from closing the same descriptor twice.
  child_.in = -1;
}

std::string Client::Ask(const std::string& command) {
  const std::string line = command + "\n";
  if (child_.pid <= 0 || write(child_.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return "client not running";
  }
  return qhtest::ReadLine(child_.out);
}

int Client::Kill() {
  if (child_.pid <= 0 || kill(child_.pid, SIGKILL) != 0) return -1;
  return qhtest::Wait(child_);
}

QuillMxSystem::QuillMxSystem()
    : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}) {
  signal(SIGPIPE, SIG_IGN);  // a client that died must not take the test with it
}

HANDLE QuillMxSystem::Open(const char* name, DWORD flags) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool QuillMxSystem::WaitForConnections(size_t count) {
  return quillhost::TestHost::WaitFor([&] { return host_.host().ConnectionCount() == count; });
}

}  // namespace qmxsys
