// Runs part of a test in a second process: a fresh copy of the test program (not a bare
// fork, which is unsafe once threads run) that performs one registered role and exits.
#pragma once

#include <map>
#include <string>

using ChildRole = int (*)();

// Registers a role; in the copy started for it, runs it at once and exits with its result.
bool RegisterChildRole(const char* name, ChildRole role);
// Starts the copy for `role` with this environment plus `extra`; gives its pid (-1 on failure).
int StartChildRole(const char* role, const std::map<std::string, std::string>& extra = {});
// Starts it and waits: its exit status, -1 when it did not exit normally.
int RunChildRole(const char* role, const std::map<std::string, std::string>& extra = {});

#define QUILL_CHILD_ROLE(name)                                               \
  static int name();                                                         \
  [[maybe_unused]] static const bool name##Registered = RegisterChildRole(#name, name); \
  static int name()
