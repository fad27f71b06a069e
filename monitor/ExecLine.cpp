#include "ExecLine.h"

ExecLine::ExecLine(IDriverWrite* owner, std::uint16_t handle, std::uint16_t line)
    : owner_(owner), handle_(handle), line_(line) {}

void ExecLine::onData(int type, const std::uint8_t* data, int len) {
  if (owner_ == nullptr) return;
  std::uint16_t count = len <= 0 || data == nullptr ? 0 : static_cast<std::uint16_t>(len > 0xFFFF ? 0xFFFF : len);
  owner_->sendDataCommand(type, data, count, handle_, line_);
}

void ExecLine::onChar(int type, int ch) {
  if (owner_ != nullptr) owner_->sendCharCommand(type, static_cast<std::uint8_t>(ch), handle_, line_);
}

void ExecLine::onEvent(int type) {
  if (owner_ != nullptr) owner_->sendEventCommand(type, handle_, line_);
}
