/*
 * Turns each non-empty command buffer into one recorded message, under the command lock.
 */
#include "RecordingDriver.h"

namespace talvik_test {

void RecordingDriver::sendCommands() {
  Hold hold(commandLock());
  if (commands_.empty()) return;
  sent_.emplace_back(commands_.data(), commands_.data() + commands_.words());
  commands_.clear();
}

}  // namespace talvik_test
