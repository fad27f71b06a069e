// Live monitoring: one process-wide device adapter, shared by a user count, built by the first
// start() and destroyed by the stop() of its last user.
#pragma once

#include <functional>
#include <memory>

#include "DriverQSDevice.h"
#include "Lock.h"
#include "Talvik.h"

class IsdnMonitoring final : public IMonitoring {
 public:
  static constexpr const char* kVersion = "1.4.1.17";
  using DeviceFactory = std::function<std::unique_ptr<DriverQSDevice>()>;

  explicit IsdnMonitoring(DeviceFactory factory = {});
  ~IsdnMonitoring();
  IsdnMonitoring(const IsdnMonitoring&) = delete;
  IsdnMonitoring& operator=(const IsdnMonitoring&) = delete;

  void start() override;
  void stop() override;
  void reserved(std::int32_t) override {}

  // The watcher's restart: a new device for the users that there are.
  void restart();
  // Unload: the device goes whatever the user count says.
  void shutdown();

  bool started();
  int userCount();
  DriverQSDevice* device();

 private:
  void buildDevice();

  DeviceFactory factory_;
  DriverQSDevice* device_ = nullptr;
  std::unique_ptr<DriverQSDevice> sharedDevice_;
  int userCount_ = 0;
  CriticalSection lock_;  // start, stop and restart never interleave
};
