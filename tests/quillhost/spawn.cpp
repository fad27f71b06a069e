/*
 * Starts a child with its standard streams on pipes, then reads its output and collects its exit
 * status. Spawn hands the parent's pipe ends to the caller in a Child, ReadLine and ReadAll take
 * from the output end, and Wait closes what is left and resets the record. Read long output before
 * waiting, or the child may block on a full pipe.
 */
#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace qhtest {

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool mergeStderr) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited entry is dropped when env has the same name before the equals sign, so the
    // child never sees two values for one variable.
    for (const std::string& add : env) replaced = replaced || add.substr(0, add.find('=')) == name;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int fds[2], input[2];
  // Close-on-exec keeps these descriptors out of other children, where a stray write end would
  // delay the end of output. The copies made by dup2 below lose the flag and survive.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  if (pipe2(input, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  // The child would otherwise inherit the signals blocked in the calling thread, and might never
  // receive a SIGTERM.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  Child child;
  if (posix_spawn(&child.pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its copy of the write end, or reading would never reach the end.
  close(fds[1]);
  close(input[0]);
  child.out = fds[0];
  child.in = input[1];
  return child;
}

std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char c;
    // One byte at a time, so nothing past the newline is consumed and the next call starts at the
    // next line. Text without a final newline is discarded.
    if (read(fd, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
}

std::string ReadAll(Child& child) {
  std::string text;
  char chunk[512];
  ssize_t n;
  while (child.out >= 0 && (n = read(child.out, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  if (child.out >= 0) close(child.out);
  child.out = -1;
  return text;
}

int Wait(Child& child, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    // On a timeout the child keeps running and the record stays as it was, so Wait can be called
    // again.
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (child.out >= 0) close(child.out);
  if (child.in >= 0) close(child.in);
  child.out = child.in = -1;
  child.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qhtest
