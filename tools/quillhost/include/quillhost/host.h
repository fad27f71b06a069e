// The machine host: the kernel with its clock, the driver, the simulated boards added
// through the PnP manager, the wire server and the control socket, started and shut
// down as one. One host per process (the kernel and the bus are the process's own).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qboard/machine.h"
#include "qboard/machine_desc.h"
#include "qk/verifier.h"
#include "quillhost/console.h"
#include "quillhost/device_links.h"
#include "quillhost/driver_module.h"
#include "quillhost/host_log.h"

namespace hostlink {
class Server;
}
namespace qk {
struct PnpNode;
}

namespace quillhost {

class ControlServer;

enum class ClockKind { kReal, kVirtual };

struct HostOptions {
  ClockKind clock = ClockKind::kReal;
  DriverSpec driver{};
  qboard::MachineDesc machine{};  // the boards; none is a machine without boards
  std::string socketPath{};     // empty: hostlink::HostSocketPath()
  bool controlSocket = true;    // answer `quillhost --command` beside the socket
  std::string logFile{};        // empty: no log file
  LogFn log{};                  // every log line (host, wire, driver, verifier); see HostLog
  // A verifier violation while running stops the process after its report is logged;
  // tests turn this off and read Violations() instead. Leaks found at unload never stop it.
  bool stopOnViolation = true;
};

// One board of the machine and how the driver took it.
struct BoardNode {
  size_t index = 0;
  qk::PnpNode* node = nullptr;  // null when AddDevice failed or there is none
  NTSTATUS addStatus = 0;
  NTSTATUS startStatus = 0;
  bool started = false;
};

struct ShutdownReport {
  size_t violations = 0;  // verifier reports over the host's life, leaks at unload included
  bool clean() const { return violations == 0; }
};

class Host {
 public:
  explicit Host(HostOptions options);
  ~Host();  // stops
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Brings the machine up: clock, verifier, driver, boards, wire, control socket. On
  // failure what was started is shut down again and *error says why.
  bool Start(std::string* error);
  // Clean shutdown: the control socket and the wire stop (every handle gets CLEANUP and
  // CLOSE), IRP_MJ_SHUTDOWN, each board removed, the driver unloaded with the verifier's
  // leak checks, and a summary line in the log.
  ShutdownReport Stop();
  bool running() const { return running_; }

  // Asked for by `quit`, a signal handler's thread, or anyone else; the owner waits and
  // then calls Stop.
  void RequestStop();
  bool StopRequested() const;
  // True once a stop was requested, false when the timeout passed first.
  bool WaitForStopRequest(std::chrono::milliseconds timeout) const;

  // The command table; `help`, `status` and `quit` are in it from the start.
  Console& console() { return console_; }
  std::string StatusText() const;
  void Log(std::string line);
  void FlushLog() { log_.Flush(); }

  const std::string& socketPath() const { return socketPath_; }
  std::string controlSocketPath() const;
  _DRIVER_OBJECT* driver() const { return driver_.object(); }
  qboard::Machine* boards() const { return boards_.get(); }
  const std::vector<BoardNode>& boardNodes() const { return nodes_; }
  size_t ConnectionCount() const;

  std::vector<qk::VerifierReport> Violations() const;
  // Returns the reports so far and forgets them (a test that provokes one on purpose).
  std::vector<qk::VerifierReport> TakeViolations();

 private:
  void RegisterBuiltins();
  void RegisterBoardCommands();  // board_commands.cpp
  void OnViolation(const qk::VerifierReport& report);
  bool StartBoards(std::string* error);
  void StopBoards();
  static void OnDriverLog(void* context, const char* text);
  std::string BoardUseText(const qboard::Board& board) const;
  static std::string KernelCountsText();

  HostOptions options_;
  std::string socketPath_;
  HostLog log_;
  Console console_;
  LoadedDriver driver_;
  DeviceLinks links_;  // the monitoring library's device names, while the driver is loaded
  std::unique_ptr<qboard::Machine> boards_;
  std::vector<BoardNode> nodes_;
  std::unique_ptr<hostlink::Server> server_;
  std::unique_ptr<ControlServer> control_;
  qk::VerifierHandler previousHandler_;
  bool verifierInstalled_ = false;
  bool running_ = false;
  bool logFileOpen_ = false;
  std::chrono::steady_clock::time_point startedAt_;

  mutable std::mutex lock_;  // stop request and violations
  mutable std::condition_variable stopCv_;
  bool stopRequested_ = false;
  std::vector<qk::VerifierReport> violations_;
  size_t violationCount_ = 0;
};

}  // namespace quillhost
