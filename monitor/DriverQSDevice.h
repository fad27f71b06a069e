// The driver adapter on the board driver's real stream device: owns the stream reader and sends
// the command buffer through the device.
#pragma once

#include <memory>

#include "DriverQS.h"
#include "DriverQSExchange.h"
#include "StreamDevice.h"

class DriverQSDevice : public DriverQS {
 public:
  // Starts the stream reader on the device; failures are logged and the adapter keeps running.
  explicit DriverQSDevice(std::unique_ptr<IStreamDevice> device = makeStreamDeviceFile());
  ~DriverQSDevice() override;

  void sendCommands() override;

  DriverQSExchange& exchange() { return exchange_; }
  DWORD initialisationResult() const { return initialisation_; }

 private:
  void logCommands();

  DriverQSExchange exchange_;
  DWORD initialisation_ = 0;
};
