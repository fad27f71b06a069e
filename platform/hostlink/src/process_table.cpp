/*
 * Counts the connections of each client process under one lock, which stays held during the
 * kernel's attach and detach so that a new connection cannot meet a process that is half detached.
 */
#include "process_table.h"

namespace hostlink {

qk::UserProcess* ProcessTable::Attach(pid_t pid, uid_t uid, unsigned pointerBits, std::string* refusal) {
  std::lock_guard guard(lock_);
  auto it = entries_.find(pid);
  if (it != entries_.end()) {
    if (it->second.pointerBits != pointerBits) {
      *refusal = "pointer width " + std::to_string(pointerBits) + " differs from the process's " +
                 std::to_string(it->second.pointerBits);
      return nullptr;
    }
    ++it->second.connections;
    return it->second.process;
  }
  qk::UserProcess* process = qk::UserAttachProcess(pid, uid, pointerBits);
  if (!process) {
    *refusal = "the kernel refused the process";
    return nullptr;
  }
  entries_.emplace(pid, Entry{process, pointerBits, 1});
  return process;
}

void ProcessTable::Release(pid_t pid) {
  std::lock_guard guard(lock_);
  auto it = entries_.find(pid);
  // Going from 2 connections to 1 returns here; going from 1 to 0 continues to the detach.
  if (it == entries_.end() || --it->second.connections > 0) return;
  qk::UserProcess* process = it->second.process;
  entries_.erase(it);
  qk::UserDetachProcess(process);
}

}  // namespace hostlink
