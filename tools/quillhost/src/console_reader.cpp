/*
 * Reads command lines from a descriptor on its own thread, runs each through the console and
 * writes the reply back. Run waits on the input and on an eventfd together, so Stop can end it
 * while no input comes; end of input or a read error ends it too.
 */
#include "quillhost/console_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "quillhost/control.h"

namespace quillhost {
namespace {

constexpr char kPrompt[] = "quill> ";

}  // namespace

ConsoleReader::ConsoleReader(const Console& console, int inFd, int outFd)
    : console_(console), in_(inFd), out_(outFd), prompt_(isatty(inFd) == 1) {}

ConsoleReader::~ConsoleReader() { Stop(); }

void ConsoleReader::Start() {
  // The thread stays joinable after Run has returned at end of input, so a new Start needs a Stop
  // first.
  if (thread_.joinable()) return;
  wake_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

void ConsoleReader::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  thread_.join();
  // Closed after the join, since Run polls this descriptor until it returns.
  close(wake_);
  wake_ = -1;
}

void ConsoleReader::Run() {
  std::string pending;
  bool overlong = false;
  if (prompt_) Put(kPrompt);
  for (;;) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    char chunk[512];
    ssize_t n = read(in_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\n') {
        // The rest of an overlong line is read and dropped up to its newline, so its tail never
        // runs as a command of its own.
        if (pending.size() < kMaxControlCommand) {
          pending += chunk[i];
        } else {
          overlong = true;
        }
        continue;
      }
      if (overlong) {
        Put("error: command too long\n");
      } else {
        Handle(pending);
      }
      pending.clear();
      overlong = false;
      if (prompt_) Put(kPrompt);
    }
  }
}

void ConsoleReader::Handle(const std::string& line) {
  CommandReply reply = console_.Execute(line);
  if (reply.text.empty()) return;
  Put((reply.ok ? "" : "error: ") + reply.text + "\n");
}

void ConsoleReader::Put(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(out_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace quillhost
