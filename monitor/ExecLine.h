// The line commander of a channel chain: every event becomes command records for its board's
// line, sent through the driver adapter.
#pragma once

#include <cstdint>

#include "DriverInterfaces.h"
#include "IExec.h"

class ExecLine final : public IExec {
 public:
  // owner may be null: the events then go nowhere (an adapter without a command side).
  ExecLine(IDriverWrite* owner, std::uint16_t handle, std::uint16_t line);

  void onData(int type, const std::uint8_t* data, int len) override;
  void onChar(int type, int ch) override;
  void onEvent(int type) override;

  std::uint16_t handle() const { return handle_; }
  std::uint16_t line() const { return line_; }

 private:
  IDriverWrite* owner_;
  std::uint16_t handle_;
  std::uint16_t line_;
};
