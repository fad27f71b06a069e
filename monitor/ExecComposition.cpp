#include "ExecComposition.h"

void ExecComposition::onData(int type, const std::uint8_t* data, int len) {
  for (auto& member : members_) member->onData(type, data, len);
}

void ExecComposition::onChar(int type, int ch) {
  for (auto& member : members_) member->onChar(type, ch);
}

void ExecComposition::onEvent(int type) {
  for (auto& member : members_) member->onEvent(type);
}

IExec* ExecComposition::add(std::unique_ptr<IExec> member) {
  members_.push_back(std::move(member));
  return members_.back().get();
}
