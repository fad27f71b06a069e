/*
 * Shares one device among counted users: start() builds it if needed and adds a user, stop()
 * removes one, and restart() swaps the device under the same count. The lock is held throughout
 * each operation, device construction included. Exceptions end in guarded(), which logs them, so
 * callers learn of a failed start only through started() or device().
 */
#include "IsdnMonitoring.h"

#include "CPipes/Exception.h"
#include "LogerISDNM.h"
#include "RestartWatcher.h"

namespace {

template <typename Step>
void guarded(Step step) {
  try {
    step();
  } catch (const Exception& e) {
    writeLog(formatLog("ERROR %s", e.text().c_str()));
  } catch (...) {
    writeLog(formatLog("ERROR unknown exception"));
  }
}

std::unique_ptr<DriverQSDevice> makeDevice() { return std::make_unique<DriverQSDevice>(); }

}  // namespace

IsdnMonitoring::IsdnMonitoring(DeviceFactory factory) : factory_(factory ? std::move(factory) : makeDevice) {}

IsdnMonitoring::~IsdnMonitoring() { shutdown(); }

void IsdnMonitoring::buildDevice() {
  writeLog(formatLog("Talvik version %s", kVersion));
  if (!sharedDevice_) sharedDevice_ = factory_();
}

void IsdnMonitoring::start() {
  Hold hold(lock_);
  guarded([this] {
    buildDevice();
    // Reached only once the device exists; when the factory throws, the count stays unchanged.
    ++userCount_;
    device_ = sharedDevice_.get();
  });
}

void IsdnMonitoring::stop() {
  Hold hold(lock_);
  if (device_ == nullptr) return;
  guarded([this] {
    if (--userCount_ > 0) return;
    userCount_ = 0;
    device_ = nullptr;
    sharedDevice_.reset();
  });
}

void IsdnMonitoring::restart() {
  Hold hold(lock_);
  guarded([this] {
    if (device_ == nullptr) {
      restartFlag() = 0;
      return;
    }
    int users = userCount_;
    // The state is emptied before the new device is built, so a failed build leaves no users and
    // no device, and a later start() can begin afresh.
    userCount_ = 0;
    device_ = nullptr;
    sharedDevice_.reset();
    restartFlag() = 0;
    buildDevice();
    userCount_ = users;
    device_ = sharedDevice_.get();
  });
}

void IsdnMonitoring::shutdown() {
  Hold hold(lock_);
  guarded([this] {
    device_ = nullptr;
    userCount_ = 0;
    sharedDevice_.reset();
  });
}

bool IsdnMonitoring::started() {
  Hold hold(lock_);
  return device_ != nullptr;
}

int IsdnMonitoring::userCount() {
  Hold hold(lock_);
  return userCount_;
}

DriverQSDevice* IsdnMonitoring::device() {
  Hold hold(lock_);
  return device_;
}
