// The base of DECT decoders: three connections of their own line, and B-channels 3-5 served
// by a neighbouring DECT line of the same board through the process's DectHandsetTable.
#pragma once

#include "BaseProtocol.h"

class BaseProtocolDect6 : public BaseProtocol {
 public:
  static constexpr int kOwnChannels = 3;
  static constexpr int kBChannels = 6;

  explicit BaseProtocolDect6(const char* name);
  // Takes only this decoder's entries out of the table.
  ~BaseProtocolDect6() override;

  // Enters the connection in the table as well.
  bool setConnection(int channel, ISM* sm, std::uint16_t boardId) override;
  // The connection that serves B-channel b (0..5), or none.
  ISM* connectionByChannel(int b) const;
};
