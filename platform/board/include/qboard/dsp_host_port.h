// The DSP's side of its host interface, as the firmware model drives it.
#pragma once

namespace qboard {

class DspHostPort {
 public:
  virtual ~DspHostPort() = default;
  virtual bool HostToDspIntPending() const = 0;
  virtual void ClearHostToDspInt() = 0;  // the DSP has taken the host's interrupt
  virtual void RaiseDspToHostInt() = 0;  // HINT: the board's interrupt to the host
};

}  // namespace qboard
