// The driver adapter of a log replay: records come from a stored "Driver" log, and commands go
// nowhere (they are written to the main log) or, in pipe mode, to the commands pipe of a
// running monitoring instance, as messages of whole records of at most 1024 bytes.
#pragma once

#include <memory>

#include "CPipes/PipeClient.h"
#include "DriverQS.h"

class DriverQuillSEmulation : public DriverQS {
 public:
  // Line commands that bring a board's lines under the instance's monitoring and release them.
  static constexpr std::uint16_t kLineAttach = 11;
  static constexpr std::uint16_t kLineDetach = 10;

  explicit DriverQuillSEmulation(bool pipeMode);
  ~DriverQuillSEmulation() override;

  // Pipe mode: connects to the instance's pipe; false (logged) when it is not there.
  bool connect(const char* pipeName = kCommandsPipeName);
  // The end of a replay: releases every board (calls still open are written) and closes the
  // pipe, as destruction does.
  void endReplay();

  void sendCommands() override;
  void boardRemoved(std::uint16_t handle) override;
  void boardAdded(std::uint16_t handle, std::uint16_t lineCount) override;

  bool pipeMode() const { return pipeMode_; }

 private:
  void writeToPipe();
  void sendToLines(std::uint16_t handle, std::uint16_t lineCount, std::uint16_t word);

  bool pipeMode_;
  std::unique_ptr<PipeClient> client_;
};
