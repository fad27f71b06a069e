// A chain of sinks: every event goes to each member in the order they were added. The
// composition owns its members.
#pragma once

#include <memory>
#include <vector>

#include "IExec.h"

class ExecComposition final : public IExec {
 public:
  void onData(int type, const std::uint8_t* data, int len) override;
  void onChar(int type, int ch) override;
  void onEvent(int type) override;

  // Appends a member and returns it.
  IExec* add(std::unique_ptr<IExec> member);
  std::size_t size() const { return members_.size(); }
  IExec* member(std::size_t index) const { return members_[index].get(); }

 private:
  std::vector<std::unique_ptr<IExec>> members_;
};
