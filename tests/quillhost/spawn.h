// Child processes for the tests: started with posix_spawn (no fork of a threaded test),
// standard input on a pipe the test writes, standard output (and error, when asked) on
// a pipe the test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qhtest {

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's standard output
  int in = -1;   // write end of its standard input
};

// argv[0] is the program's path; `env` adds or replaces NAME=VALUE entries.
Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            bool mergeStderr = false);
// One line without its newline; empty at end of output or after the timeout.
std::string ReadLine(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Everything up to end of output (the pipe is closed).
std::string ReadAll(Child& child);
// The exit status, or 128 + the signal that ended it; -1 when it did not end in time.
int Wait(Child& child, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace qhtest
