// Process objects.
#pragma once

#include <sys/types.h>

#include <atomic>

struct _EPROCESS {
  pid_t pid = 0;         // the host's own pid for the system process
  uid_t uid = 0;
  unsigned pointerBits = 64;
  bool isSystem = false;
};
