#include "DriverQSDevice.h"

#include "LogerISDNM.h"

namespace {

constexpr std::string_view kCommandDirection = " to ";

}  // namespace

DriverQSDevice::DriverQSDevice(std::unique_ptr<IStreamDevice> device, const DeviceEndpoints& endpoints)
    : exchange_(std::move(device)) {
  driverLog_.open(endpoints.driverLogDevice.c_str());
  initialisation_ = exchange_.Initialisation(this);
  pipe_.Initialisation(this, endpoints.commandsPipe.c_str());
  if (initialisation_ == 0)
    writeLog("'DriverQSDevice' create successfully...");
  else
    writeLog(formatLog("ERROR 'DriverQSDevice' created without its stream reader. Error=%u",
                       static_cast<unsigned>(initialisation_)));
}

DriverQSDevice::~DriverQSDevice() {
  exchange_.stop();
  releaseBoards();
  driverLog_.stop();
  pipe_.Destructor();
}

void DriverQSDevice::sendCommands() {
  Hold hold(commandLock());
  if (commands_.empty()) return;
  DWORD error = exchange_.write(commands_.data(), commands_.words() * 2);
  logCommands();
  std::string line = "DriverQSDevice::sendCommands() ";
  line += error == 0 ? std::string("OK ") : formatText("( ERROR=%u) ", static_cast<unsigned>(error));
  line = wordsToHex(line, commands_.data(), commands_.words());
  writeLog(formatLog("%s", line.c_str()));
  commands_.clear();
}

// One " to " line per buffered record; a count that runs past the buffered words ends the walk
// with the rest as one line.
void DriverQSDevice::logCommands() {
  const std::uint16_t* words = commands_.data();
  std::size_t total = commands_.words();
  std::size_t pos = 0;
  while (pos < total) {
    std::size_t left = total - pos;
    std::size_t length = left >= 4 ? std::size_t{words[pos + 3]} + 4 : left;
    if (length > left) length = left;
    logMessage(words + pos, length, kCommandDirection);
    pos += length;
  }
}
