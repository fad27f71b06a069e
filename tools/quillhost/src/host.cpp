#include "quillhost/host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "hostlink/paths.h"
#include "hostlink/server.h"
#include "qk/clock.h"
#include "qk/counts.h"
#include "qk/dpc.h"
#include "qk/pnpmgr.h"
#include "quillhost/control.h"
#include "wdm.h"

namespace quillhost {
namespace {

std::string Hex(uint32_t value, int digits = 8) {
  char text[16];
  // Hex(0x1F) gives 0x0000001F; with digits 4 it gives 0x001F.
  snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string NtText(NTSTATUS status) { return Hex(static_cast<uint32_t>(status)); }

bool IsLeakCheck(qk::VerifierCheck check) {
  return check == qk::VerifierCheck::PoolLeak || check == qk::VerifierCheck::MdlLeak ||
         check == qk::VerifierCheck::DeviceLeak;
}

std::string BoardName(const qboard::Board& board) {
  return std::string(qboard::ModelName(board.Desc().model)) + " " + Hex(board.Desc().factoryNumber);
}

}  // namespace

Host::Host(HostOptions options)
    : options_(std::move(options)),
      socketPath_(options_.socketPath.empty() ? hostlink::HostSocketPath() : options_.socketPath),
      log_(options_.log) {
  // The commands are registered before there is a machine, so they have to cope with a null
  // boards_ and server_.
  RegisterBuiltins();
  RegisterBoardCommands();
}

Host::~Host() { Stop(); }

void Host::RegisterBuiltins() {
  console_.Register("help", "help", "lists the commands", [this](std::span<const std::string>) {
    return CommandReply{true, console_.HelpText()};
  });
  console_.Register("status", "status", "shows the driver, the boards and the connections",
                    [this](std::span<const std::string>) { return CommandReply{true, StatusText()}; });
  console_.Register("quit", "quit", "shuts the machine down cleanly", [this](std::span<const std::string>) {
    // Stop cannot be called here: it joins the control socket's thread, which may be the one
    // running this command.
    RequestStop();
    return CommandReply{true, "shutting down"};
  });
}

bool Host::Start(std::string* error) {
  if (running_) return true;
  if (!options_.logFile.empty() && !logFileOpen_) {
    // Stop leaves the log file open, so a second Start must not open it again.
    if (!log_.OpenFile(options_.logFile, error)) return false;
    logFileOpen_ = true;
  }
  {
    std::lock_guard guard(lock_);
    // A request left from an earlier run would end the new one at once.
    stopRequested_ = false;
  }
  if (options_.clock == ClockKind::kVirtual) {
    qk::ClockUseVirtual();
  } else {
    qk::ClockUseReal();
  }
  // Installed before the driver loads, so that reports raised during DriverEntry arrive here too.
  previousHandler_ = qk::VerifierSetHandler([this](const qk::VerifierReport& report) { OnViolation(report); });
  verifierInstalled_ = true;
  // Set before the first step that calls fail, because Stop returns early while it is false and
  // would undo nothing.
  running_ = true;
  startedAt_ = std::chrono::steady_clock::now();

  auto fail = [&](const std::string& why) {
    *error = why;
    Log("quillhost: " + why);
    Stop();
    return false;
  };
  std::string why;
  if (!driver_.Load(options_.driver, &Host::OnDriverLog, this, &why)) return fail(why);
  links_.Create(MonitoringLinks(), [this](const std::string& line) { Log(line); });
  if (!StartBoards(&why)) return fail(why);
  server_ = std::make_unique<hostlink::Server>(
      hostlink::ServerOptions{socketPath_, [this](const std::string& line) { Log(line); }});
  if (!server_->Start(&why)) return fail(why);
  // Last, so that a command arriving over it finds the boards and the server in place.
  if (options_.controlSocket) {
    control_ = std::make_unique<ControlServer>(controlSocketPath(), console_,
                                               [this](const std::string& line) { Log(line); });
    if (!control_->Start(&why)) return fail(why);
  }
  Log("quillhost: serving " + socketPath_ + " (driver: " + driver_.origin() + ", " +
      std::to_string(nodes_.size()) + " boards, " +
      (options_.clock == ClockKind::kVirtual ? "virtual" : "real") + " clock)");
  return true;
}

bool Host::StartBoards(std::string* error) {
  boards_ = qboard::Machine::Create(options_.machine, error);
  if (!boards_) {
    *error = "bad machine description: " + *error;
    return false;
  }
  if (!boards_->Attach(error)) {
    *error = "cannot place the boards on the bus: " + *error;
    return false;
  }
  std::vector<qk::PnpDevice> devices = boards_->PnpDevices();
  PDRIVER_OBJECT driver = driver_.object();
  // Logged once here; the loop below then stays silent for boards refused with
  // STATUS_NOT_SUPPORTED.
  if (!devices.empty() && !(driver->DriverExtension && driver->DriverExtension->AddDevice)) {
    Log("quillhost: the driver takes no PnP devices; " + std::to_string(devices.size()) + " boards left unclaimed");
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    // Each board gets an entry even when it fails, so nodes_[i] belongs to board i; StatusText
    // counts on that. The reference holds only until the next emplace_back.
    BoardNode& n = nodes_.emplace_back();
    n.index = i;
    const std::string name = "board " + std::to_string(i) + " (" + BoardName(boards_->GetBoard(i)) + ")";
    n.addStatus = qk::PnpAddDevice(driver, devices[i], &n.node);
    if (!NT_SUCCESS(n.addStatus)) {
      if (n.addStatus != STATUS_NOT_SUPPORTED) Log("quillhost: " + name + ": AddDevice failed with " + NtText(n.addStatus));
      continue;
    }
    n.startStatus = qk::PnpStartDevice(n.node);
    n.started = NT_SUCCESS(n.startStatus);
    if (n.started) {
      Log("quillhost: " + name + " started");
      continue;
    }
    Log("quillhost: " + name + ": START_DEVICE failed with " + NtText(n.startStatus) + "; removed");
    // A board that fails to start is removed at once and its node nulled, so StopBoards passes
    // over it. Start as a whole still succeeds.
    qk::PnpRemoveDevice(n.node);
    n.node = nullptr;
  }
  return true;
}

void Host::StopBoards() {
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    if (!it->node) continue;
    NTSTATUS status = qk::PnpQueryRemoveDevice(it->node);
    // A refusal does not hold up the shutdown: the board is taken away by surprise and then
    // removed like the others.
    if (!NT_SUCCESS(status)) {
      Log("quillhost: board " + std::to_string(it->index) + " refused QUERY_REMOVE (" + NtText(status) +
          "); removed by surprise");
      qk::PnpSurpriseRemoval(it->node);
    }
    qk::PnpRemoveDevice(it->node);
    it->node = nullptr;
  }
  nodes_.clear();
  boards_.reset();
}

ShutdownReport Host::Stop() {
  if (!running_) return {violationCount_};
  // Commands read the boards and the server, so the control thread ends before either goes away.
  if (control_) control_->Stop();
  control_.reset();
  if (server_) server_->Stop();
  server_.reset();
  // No driver object means that Load failed, and there is no driver to tell.
  if (driver_.object()) {
    NTSTATUS status = qk::SystemShutdown();
    if (!NT_SUCCESS(status)) Log("quillhost: IRP_MJ_SHUTDOWN failed with " + NtText(status));
  }
  StopBoards();
  // The links name the driver's devices and go before it is unloaded.
  links_.Remove();
  driver_.Unload();
  if (!qk::DpcIsManual()) qk::DpcWaitIdle();
  ShutdownReport report;
  {
    std::lock_guard guard(lock_);
    report.violations = violationCount_;
  }
  Log(report.clean() ? "quillhost: shut down cleanly"
                     : "quillhost: shut down; the verifier reported " + std::to_string(report.violations) +
                           " violations");
  log_.Flush();
  // Given back after the unload, so that its leak reports still reach OnViolation and the count.
  if (verifierInstalled_) qk::VerifierSetHandler(previousHandler_);
  verifierInstalled_ = false;
  if (options_.clock == ClockKind::kVirtual) qk::ClockUseReal();
  running_ = false;
  return report;
}

void Host::RequestStop() {
  {
    std::lock_guard guard(lock_);
    stopRequested_ = true;
  }
  stopCv_.notify_all();
}

bool Host::StopRequested() const {
  std::lock_guard guard(lock_);
  return stopRequested_;
}

bool Host::WaitForStopRequest(std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  // The predicate is tested before the first wait, so a request made earlier returns at once; a
  // spurious wake-up goes back to waiting.
  return stopCv_.wait_for(guard, timeout, [&] { return stopRequested_; });
}

void Host::OnViolation(const qk::VerifierReport& report) {
  {
    std::lock_guard guard(lock_);
    violations_.push_back(report);
    ++violationCount_;
  }
  Log("verifier: " + report.Text());
  if (options_.stopOnViolation && !IsLeakCheck(report.check)) {
    // abort runs no destructors, so lines still queued would be lost without this.
    log_.Flush();
    std::abort();
  }
}

void Host::OnDriverLog(void* context, const char* text) {
  if (context && text) static_cast<Host*>(context)->Log(text);
}

void Host::Log(std::string line) { log_.Write(std::move(line)); }

std::string Host::controlSocketPath() const { return ControlSocketPath(socketPath_); }

size_t Host::ConnectionCount() const { return server_ ? server_->ConnectionCount() : 0; }

std::string Host::StatusText() const {
  const auto up = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - startedAt_);
  std::string text = "quillhost: process " + std::to_string(getpid()) + ", up " + std::to_string(up.count()) +
                     " s, " + (options_.clock == ClockKind::kVirtual ? "virtual" : "real") + " clock";
  text += "\nsocket: " + socketPath_ + " (" + std::to_string(ConnectionCount()) + " connections)";
  text += "\ndriver: " + driver_.origin() + (driver_.hasLogHook() ? ", log hooked" : "");
  if (!boards_ || boards_->BoardCount() == 0) text += "\nboards: none";
  for (size_t i = 0; boards_ && i < boards_->BoardCount(); ++i) {
    const qboard::Board& board = boards_->GetBoard(i);
    text += "\nboard " + std::to_string(i) + ": " + BoardName(board) + ", slot " +
            std::to_string(board.Placement().slot) + ", irq " + std::to_string(board.Placement().irq) + ", ";
    const BoardNode* node = i < nodes_.size() ? &nodes_[i] : nullptr;
    if (!node || node->addStatus == STATUS_NOT_SUPPORTED) {
      text += "unclaimed";
    } else if (!NT_SUCCESS(node->addStatus)) {
      text += "AddDevice failed " + NtText(node->addStatus);
    } else {
      text += node->started ? "started" : "start failed " + NtText(node->startStatus);
    }
    text += BoardUseText(board);
  }
  text += "\n" + KernelCountsText();
  std::lock_guard guard(lock_);
  text += "\nverifier: " + std::to_string(violationCount_) + " reports";
  return text;
}

// What is live in the kernel: what the clients use comes back once they are gone.
std::string Host::KernelCountsText() {
  const qk::KernelCounts counts = qk::KernelCountsNow();
  return "kernel: " + std::to_string(counts.poolBlocks) + " pool blocks (" + std::to_string(counts.poolBytes) +
         " bytes non-paged), " + std::to_string(counts.irps) + " IRPs, " + std::to_string(counts.mdls) + " MDLs, " +
         std::to_string(counts.files) + " file objects";
}

// Whether a program has the board open (the driver's word) and the firmware's tick count.
std::string Host::BoardUseText(const qboard::Board& board) const {
  std::string text;
  TQuillMxBoardQuery query{};
  // The port base tells the driver which board is meant. Without a driver or its query function
  // the open state is left out, and the ticks still follow.
  if (driver_.QueryBoard(static_cast<uint32_t>(board.Placement().portBase), &query)) {
    text += query.dwOpen ? ", open as handle " + std::to_string(query.dwHandle) + " with " +
                               std::to_string(query.dwLineCount) + " lines" +
                               (query.dwInterruptOwner ? ", interrupt owner" : "")
                         : ", closed";
  }
  return text + ", " + std::to_string(board.Status().firmware.ticks) + " ticks";
}

std::vector<qk::VerifierReport> Host::Violations() const {
  std::lock_guard guard(lock_);
  return violations_;
}

std::vector<qk::VerifierReport> Host::TakeViolations() {
  std::lock_guard guard(lock_);
  std::vector<qk::VerifierReport> taken;
  taken.swap(violations_);
  // Reports taken here no longer count in the result of Stop.
  violationCount_ = 0;
  return taken;
}

}  // namespace quillhost
