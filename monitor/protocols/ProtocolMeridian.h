// The Meridian decoder: the traffic between a Meridian exchange and one of its digital sets on
// one monitored line. Packets of both directions are short messages: the low nibble of byte 0
// is the length less two, byte 1 the message code, then its parameters. The decoder keeps the
// lamp of every line key, the handset and speaker microphones and the bell, decides from them
// when a call starts and ends, collects the display's text and digits, and reports the call to
// connection 0. Repeated frame errors reset the line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"
#include "RecentValues.h"

class ProtocolMeridian : public BaseProtocol {
 public:
  static constexpr const char* kName = "Meridian";
  static constexpr int kKeyGroups = 4;
  static constexpr int kKeysPerGroup = 16;
  // Longest display text or digit string kept between two deliveries.
  static constexpr std::size_t kTextMax = 256;
  // The frame-error score above which the line is reset.
  static constexpr int kErrorScoreLimit = 5;

  ProtocolMeridian();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

 private:
  // Counts the packet, annotates and counts frame and fill errors; true when it has neither.
  bool admit(Direction direction, const std::uint8_t* data, int len);
  bool frameOk(const std::uint8_t* data, int len);

  // Each returns whether the packet is traced.
  bool decodeTa(const std::uint8_t* p, bool clean);
  void decodeKey(int group, std::uint8_t message);
  bool decodeAts(const std::uint8_t* p, int len, bool clean);
  bool decodeAtsMessage(const std::uint8_t* p, bool clean);
  void decodeKeyLamp(int group, std::uint8_t lampByte);
  // These two return whether they printed digits or a symbol.
  bool decodeDisplay(const std::uint8_t* p);
  bool decodePrintDigits(const std::uint8_t* p, int len);

  void setMicro(bool on);
  void setSpeakerMicro(bool on);
  void evaluateLamps();
  void hookOff();
  void ringOn();
  void hookOn();
  // Display text goes out for an incoming call shown as such, or after the start-of-number
  // command.
  bool textWanted() const;
  void deliverText();
  void deliverDigits();
  void deliver(std::string& text, bool& delivered, const char* kind);
  bool deliverCandidate(std::string text);
  void logCallStatistics() const;

  using KeyTable = std::array<std::array<std::uint8_t, kKeysPerGroup>, 8>;

  std::string displayText_;
  std::string displayDigits_;
  RecentValues<4> sent_;  // the last four texts delivered, newest first
  bool microOn_ = false;
  bool speakerMicroOn_ = false;
  bool incoming_ = false;
  bool transferKey_ = false;
  bool hexKey_ = false;
  bool transferOrHexKey_ = false;
  bool stopDisplayNumber_ = false;
  bool textDelivered_ = false;
  bool digitsDelivered_ = false;
  bool textElementSeen_ = false;
  bool printDigitsSeen_ = false;
  std::uint32_t hookEvents_ = 0;
  KeyTable keyLamp_{};
  KeyTable keyActive_{};
  std::uint16_t errorScore_ = 0;
};
