// The Panasonic decoder: the traffic between a Panasonic exchange and its digital key sets on
// one monitored line of two channels (the set and a second port). Frames of both directions:
// byte 0 the message type, the message bytes, a CRC-16/X.25 trailer. The decoder follows the
// set's hook and keys and the exchange's lamps, speech-path and ring indications and display
// texts, and reports each channel's call to its connection.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"
#include "GuardWords.h"

class ProtocolPanasonic : public BaseProtocol {
 public:
  static constexpr const char* kName = "Panasonic";
  static constexpr const char* kSource = "ProtocolPanasonic";
  static constexpr int kHookUpGuardLine = 633;
  static constexpr int kHookDownGuardLine = 652;
  static constexpr int kMinFrame = 3;
  static constexpr int kMaxFrame = 128;
  // Longest display text the number finder takes.
  static constexpr int kMaxScreenText = 256;

  ProtocolPanasonic();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  // The longest run of number characters ('0'..'9', '-', 'P') of more than one character with
  // neither a letter nor a separator next to it that Num_Str_Is_OK accepts; the first of equal
  // length. False when there is none.
  bool Find_Num_In_Scr_Data(const char* text, int length, int& start, int& runLength);
  // True when the text holds at least two digits whose decimal value is above 12.
  bool Num_Str_Is_OK(int length, const char* text);

 protected:
  std::uint32_t guardWord1_ = kGuardWord;

 private:
  enum Speech { SpeechA, SpeechB, SpeechC, kSpeechPaths };

  // The call of one channel as the set and the exchange show it.
  struct ChannelCall {
    bool delivered = false;     // a number or key digit of this call was passed on
    std::uint16_t hookWord = 0; // 1: on hook while the speech path stayed; 2: off hook again since
    std::string screenText;     // display fragments being collected
    std::uint8_t lastFragment = 0;
    std::uint8_t packetsSinceFragment = 0;
    bool incoming = false;
    bool taHookUp = false;
    std::array<bool, kSpeechPaths> speech{};
    bool anySpeech() const { return speech[SpeechA] || speech[SpeechB] || speech[SpeechC]; }
  };
  struct ChannelLamps {
    bool intercom = false;
    bool inCall = false;
    bool ringing = false;
  };

  bool admit(Direction direction, const char* text, const std::uint8_t* data, int len);
  void decodeAts(const std::uint8_t* data, int len);
  void decodeTa(const std::uint8_t* data, int len);
  void decodePort(const std::uint8_t* data, int len);
  void decodeExchangeState(const std::uint8_t* data, int len);
  void decodeLineMessage(const std::uint8_t* data, int len);
  void select(int channel);

  void setOffHook(bool fromSet);
  void setOnHook(bool fromSet);
  void keyDigit(int digit);
  void updateHookState();

  void speechOn(Speech path);
  void speechOff(Speech path);
  void ringCall();
  void ringCheck();
  void ringingEnded();
  void lamp(std::uint8_t number, std::uint8_t state);

  void collectDisplay(const std::uint8_t* data, int len);
  void flushDisplay();
  void deliverNumber(std::string_view text);

  void hookGuard(int line) const;
  void logCallStatistics() const;

  ChannelCall& calls() { return calls_[channel_]; }
  ChannelLamps& lamps() { return lamps_[channel_]; }
  CallReporter current() const { return call(channel_); }

  int channel_ = 0;
  std::array<ChannelCall, 2> calls_{};

 protected:
  std::uint32_t guardWord2_ = kGuardWord;

 private:
  std::array<ChannelLamps, 2> lamps_{};

 protected:
  std::uint32_t guardWord3_ = kGuardWord;
};
