// A PBX protocol decoder of one monitored line group. The packet router hands it every packet
// of its lines by direction; the decoder reports calls to the state machines of its channels.
#pragma once

#include <cstdint>

class ISM;

class IProtocol {
 public:
  virtual ~IProtocol() = default;
  // Gives the decoder the state machine of one channel; false when it has no slot for it.
  virtual bool setConnection(int channel, ISM* sm, std::uint16_t boardId) = 0;
  virtual void setLabel(const char* label) = 0;
  virtual const char* getName() const = 0;
  // A packet from the exchange to the set.
  virtual void onAtsPacket(const std::uint8_t* data, int len) = 0;
  // A packet from the set to the exchange.
  virtual void onTaPacket(const std::uint8_t* data, int len) = 0;
  // A packet of any other direction code.
  virtual void onOtherPacket(const std::uint8_t* data, int len) = 0;
  // How many channels of a line the decoder serves.
  virtual int connectionCapacity() const = 0;
};
