// The Alcatel DECT decoder: the traffic between an Alcatel exchange and its DECT base stations
// on one monitored line, up to six B-channels of one handset call each. Packets (joined from
// pieces as the Alcatel decoder's) hold 0x12 at byte 2, a code at byte 3, the B-channel at byte
// 4 and an element from byte 5 whose first byte is its length. The handset side's codes move a
// B-channel between free, pending and active; the elements of an active channel carry its
// hook, ring, digits and display texts, reported to the channel's connection: channels 0-2 are
// this line's, 3-5 a neighbouring DECT line's of the same board.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AlcatelAssembly.h"
#include "BaseProtocolDect6.h"

class ProtocolAlcatelDect : public BaseProtocolDect6 {
 public:
  static constexpr const char* kName = "AlcatelDect";

  enum ChannelState { CHANNEL_FREE = 0, CHANNEL_PENDING = 1, CHANNEL_ACTIVE = 2 };
  enum ChannelMode { MODE_NONE = 0, MODE_FROM_FREE = 1, MODE_AFTER_PENDING = 2 };

  ProtocolAlcatelDect();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  // The character of one 4-bit value of a handset identity: 0-9, A-D, '*', '#'.
  static char identityChar(unsigned value);

 private:
  struct Channel {
    int state = CHANNEL_FREE;
    int mode = MODE_NONE;
    std::uint16_t handsetId = 0;
    int numberSent = 0;
    int incoming = 0;
    int idReported = 0;
  };

  void decodeAts(const std::uint8_t* data, int len);
  void decodeTa(const std::uint8_t* data, int len);
  // The connection of B-channel c, or none after the annotation that says so.
  std::optional<CallReporter> take(int c);
  void reportIdentity(Channel& channel, const CallReporter& call);
  void resetChannel(Channel& channel, const CallReporter& call);
  void setMode(Channel& channel, const CallReporter& call, int mode);
  void decodeExchangeElement(Channel& channel, const CallReporter& call, const std::uint8_t* q, int n);
  void decodeHandsetElement(Channel& channel, const CallReporter& call, const std::uint8_t* q, int n);
  void displayWalk(Channel& channel, const CallReporter& call, const std::uint8_t* r, int m);
  void reportNumber(Channel& channel, const CallReporter& call, const std::string& text);

  std::array<Channel, kBChannels> channels_{};
  AlcatelAssembly taAssembly_;
  AlcatelAssembly atsAssembly_;
};
