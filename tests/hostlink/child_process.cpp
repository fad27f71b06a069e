/*
 * Hands a role's name to a new process through an environment variable, which each registration
 * compares with its own name during static initialization, so that the chosen role runs and exits
 * before main is reached.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {
constexpr const char* kRoleVariable = "QUILL_CHILD_ROLE";
}

bool RegisterChildRole(const char* name, ChildRole role) {
  const char* wanted = std::getenv(kRoleVariable);
  // _exit skips atexit handlers and static destructors, since other statics may not be built yet.
  if (wanted && std::strcmp(wanted, name) == 0) _exit(role());
  return true;
}

int StartChildRole(const char* role, const std::map<std::string, std::string>& extra) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
  variables.push_back(std::string(kRoleVariable) + "=" + role);
  for (const auto& [key, value] : extra) variables.push_back(key + "=" + value);
  std::vector<char*> envp;
  // These point into the strings' own buffers, so `variables` must stay unchanged until the spawn
  // returns.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t child;
  return posix_spawn(&child, program, nullptr, nullptr, argv, envp.data()) == 0 ? child : -1;
}

int RunChildRole(const char* role, const std::map<std::string, std::string>& extra) {
  pid_t child = StartChildRole(role, extra);
  if (child < 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
