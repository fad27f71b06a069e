// The driver adapter on the board driver's real stream device: owns the stream reader, the
// commands pipe and the driver-log reader, and sends the command buffer through the device.
#pragma once

#include <memory>
#include <string>

#include "CPipes/CPipe.h"
#include "CommandsPipe.h"
#include "DriverLogReader.h"
#include "DriverQS.h"
#include "DriverQSExchange.h"
#include "StreamDevice.h"

// Where the adapter's side parts meet the outside: the driver's log device and the pipe served.
struct DeviceEndpoints {
  std::string driverLogDevice = DriverLogReader::kDeviceName;
  std::string commandsPipe = kCommandsPipeName;
};

class DriverQSDevice : public DriverQS {
 public:
  // Opens the driver-log reader, starts the stream reader on the device and the commands pipe;
  // failures are logged and the adapter keeps running with the parts that started.
  explicit DriverQSDevice(std::unique_ptr<IStreamDevice> device = makeStreamDeviceFile(),
                          const DeviceEndpoints& endpoints = {});
  ~DriverQSDevice() override;

  void sendCommands() override;

  DriverQSExchange& exchange() { return exchange_; }
  CommandsPipe& commandsPipe() { return pipe_; }
  DriverLogReader& driverLogReader() { return driverLog_; }
  DWORD initialisationResult() const { return initialisation_; }

 private:
  void logCommands();

  DriverQSExchange exchange_;
  CommandsPipe pipe_;
  DriverLogReader driverLog_;
  DWORD initialisation_ = 0;
};
