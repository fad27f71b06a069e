// The control socket beside the host socket: `quillhost --command "..."` sends one command
// line to a running host and prints the reply. Same rules as the host socket: mode 0600
// in a 0700 folder, and only processes of the host's own user are answered.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "quillhost/console.h"
#include "quillhost/host_log.h"

namespace quillhost {

constexpr uint32_t kControlVersion = 1;
constexpr uint32_t kMaxControlCommand = 4096;      // bytes of a command line
constexpr uint32_t kMaxControlReply = 60 * 1024;   // bytes of reply text; longer replies are cut

// One packet each way: the header, then the text.
struct ControlRequestHeader {
  uint32_t version;
  uint32_t textLength;
};
static_assert(sizeof(ControlRequestHeader) == 8);

struct ControlReplyHeader {
  uint32_t version;
  uint32_t ok;  // 1 when the command succeeded
  uint32_t textLength;
  uint32_t reserved;
};
static_assert(sizeof(ControlReplyHeader) == 16);

// The command line of a request packet; false with the reason for a packet that is not
// exactly one well-formed request.
bool DecodeControlRequest(std::span<const uint8_t> packet, std::string* line, std::string* why);

// The control socket of the host serving `hostSocketPath`: that path with ".ctl" appended.
std::string ControlSocketPath(const std::string& hostSocketPath);

class ControlServer {
 public:
  ControlServer(std::string path, const Console& console, LogFn log);
  ~ControlServer();  // stops
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Creates the socket in an existing folder; a socket left by a host that is gone is replaced.
  bool Start(std::string* error);
  // Stops answering and removes the socket; a command running finishes first.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Sends one command line to the host whose control socket is `path`; false with the
// reason in *error when no host answers or the answer is malformed.
bool SendControlCommand(const std::string& path, std::string_view line, CommandReply* reply, std::string* error);

}  // namespace quillhost
