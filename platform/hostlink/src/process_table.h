// The kernel's process objects of the connected clients: attached at a process's first
// connection, detached when its last connection ends.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>

#include "qk/userio.h"

namespace hostlink {

class ProcessTable {
 public:
  // Null, with the reason, when the process already declared another pointer width.
  qk::UserProcess* Attach(pid_t pid, uid_t uid, unsigned pointerBits, std::string* refusal);
  void Release(pid_t pid);

 private:
  struct Entry {
    qk::UserProcess* process;
    unsigned pointerBits;
    unsigned connections;
  };
  std::mutex lock_;
  std::map<pid_t, Entry> entries_;
};

}  // namespace hostlink
