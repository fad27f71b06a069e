// quillhost: the machine host daemon. Kernel, driver and simulated boards in one process,
// serving devices to programs over the host socket, with a console and a control socket.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "hostlink/paths.h"
#include "quillhost/console_reader.h"
#include "quillhost/control.h"
#include "quillhost/host.h"
#include "quillhost/program_options.h"

namespace {

constexpr timespec kSignalPoll{0, 200'000'000};

int SendCommand(const std::string& socketPath, const std::string& command) {
  quillhost::CommandReply reply;
  std::string error;
  if (!quillhost::SendControlCommand(quillhost::ControlSocketPath(socketPath), command, &reply, &error)) {
    std::cerr << "quillhost: " << error << '\n';
    return 1;
  }
  if (!reply.text.empty()) (reply.ok ? std::cout : std::cerr) << reply.text << '\n';
  return reply.ok ? 0 : 1;
}

// Leaves the terminal: the parent waits until the daemon reports that the machine is
// up (or why it is not) and exits with that; the daemon gets the descriptor to report on.
int Detach() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    perror("quillhost: pipe");
    exit(1);
  }
  pid_t child = fork();
  if (child < 0) {
    perror("quillhost: fork");
    exit(1);
  }
  if (child > 0) {
    // The parent must close its own copy of the write end, or read would never see the end of the
    // pipe, even after the daemon closes its copy or dies.
    close(fds[1]);
    std::string report;
    char chunk[256];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) report.append(chunk, static_cast<size_t>(n));
    // Both prefixes, "ok " and "no ", are three characters long, which substr(3) strips: "ok
    // serving /tmp/a" prints "serving /tmp/a" and exits with 0.
    const bool up = report.rfind("ok ", 0) == 0;
    if (report.empty()) report = "no the daemon ended before the machine was up";
    (up ? std::cout : std::cerr) << "quillhost: " << report.substr(3) << '\n';
    exit(up ? 0 : 1);
  }
  close(fds[0]);
  setsid();
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  close(null);
  return fds[1];
}

// Good for one call per descriptor: closing fd is what ends the read loop of the parent waiting in
// Detach. In the foreground fd is -1 and nothing is sent.
void Report(int fd, const std::string& text) {
  if (fd < 0) return;
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

// Waits for a stop request or SIGINT/SIGTERM (blocked in every thread, taken here).
void WaitForStop(quillhost::Host& host, const sigset_t& signals) {
  while (!host.StopRequested()) {
    siginfo_t info;
    // Returns -1 when 0.2 seconds pass without a signal, so a stop requested by another thread is
    // noticed about that soon.
    int signal = sigtimedwait(&signals, &info, &kSignalPoll);
    if (signal > 0) {
      host.Log(std::string("quillhost: ") + strsignal(signal) + ", shutting down");
      host.RequestStop();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  quillhost::ProgramOptions options;
  std::string error;
  if (!quillhost::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::cerr << "quillhost: " << error << " (try --help)\n";
    return 2;
  }
  if (options.help) {
    std::cout << quillhost::ProgramUsage() << '\n';
    return 0;
  }
  const std::string socketPath = options.socketPath.empty() ? hostlink::HostSocketPath() : options.socketPath;
  // A command goes to a host that is already running, so neither the machine file nor the driver
  // is needed here.
  if (options.command) return SendCommand(socketPath, *options.command);

  quillhost::HostOptions host;
  host.socketPath = socketPath;
  host.logFile = options.logFile;
  if (!quillhost::LoadMachine(options.machineFile, &host.machine, &error)) {
    std::cerr << "quillhost: " << error << '\n';
    return 1;
  }
  host.driver.modulePath = options.driverPath.empty() ? quillhost::DefaultDriverPath() : options.driverPath;
  if (access(host.driver.modulePath.c_str(), R_OK) != 0) {
    std::cerr << "quillhost: no driver module at " << host.driver.modulePath
              << " (build the driver, or name one with --driver)\n";
    return 1;
  }

  // Blocked before the Host exists, because new threads inherit the mask. A thread with these
  // signals unblocked could be given one, and its default action would end the process before
  // WaitForStop saw it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a peer that has gone then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  int ready = -1;
  if (!options.foreground) {
    // The daemon's standard error becomes /dev/null, so it needs a file: /tmp/q/host.sock logs to
    // /tmp/q/host.sock.log. The folder is made before Detach, while errors can still be printed on
    // the terminal.
    if (host.logFile.empty()) {
      host.logFile = socketPath + ".log";
      const size_t slash = socketPath.find_last_of('/');
      if (slash != std::string::npos && slash > 0 && !hostlink::EnsureFolder(socketPath.substr(0, slash), &error)) {
        std::cerr << "quillhost: " << error << '\n';
        return 1;
      }
    }
    // Must come before the Host is constructed: fork copies only the calling thread, so threads
    // started earlier would be missing from the daemon.
    ready = Detach();
  }
  quillhost::Host machine(std::move(host));
  if (!machine.Start(&error)) {
    // In the background the parent prints the error that Report sends, and this process's own
    // standard error leads nowhere.
    if (ready < 0) std::cerr << "quillhost: " << error << '\n';
    Report(ready, "no " + error);
    return 1;
  }
  Report(ready, "ok serving " + machine.socketPath() + " (process " + std::to_string(getpid()) + ")");
  quillhost::ConsoleReader console(machine.console(), 0, 1);
  if (options.foreground) console.Start();
  WaitForStop(machine, signals);
  console.Stop();
  // Exit codes: 0 after a clean shutdown, 3 after one that was not, 1 when starting failed and 2
  // for bad options.
  return machine.Stop().clean() ? 0 : 3;
}
