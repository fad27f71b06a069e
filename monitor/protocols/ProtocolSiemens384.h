// The Siemens decoder: the traffic between a Siemens exchange and one of its digital system sets
// on one monitored line. Frames of both directions: byte 1 the command, its parameters, a
// CRC-16/X.25 trailer. The decoder follows hook, speaker lamp, ring and panel keys, keeps a copy
// of the display, takes numbers and names from the display texts, and reports the call to
// connection 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "BaseProtocol.h"
#include "GuardWords.h"
#include "RecentValues.h"
#include "SiemensScreen.h"

class ProtocolSiemens384 : public BaseProtocol {
 public:
  static constexpr const char* kName = "Siemens384";
  static constexpr const char* kSource = "ProtocolSiemens384";
  static constexpr int kEndOfCallGuardLine = 206;
  static constexpr int kDestructorGuardLine = 64;
  static constexpr int kMinFrame = 4;
  static constexpr int kMaxFrame = 128;

  ProtocolSiemens384();
  ~ProtocolSiemens384() override;

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

  // Display codes as code page 1251 letters; every other byte unchanged.
  static std::string translateText(std::string_view text);
  // A month word of the set's date line (" MAP ", " CEH " and the others) inside the text.
  static bool containsMonth(std::string_view text);
  // Words that are not a name: prompts of the set, words without a letter or with a mark.
  static bool isStopWord(std::string_view word);

 protected:
  std::uint32_t guardWord1_ = kGuardWord;

 private:
  void decodeAts(const std::uint8_t* data, int len);
  void decodeTa(const std::uint8_t* data, int len);
  void decodePanelLamp(const std::uint8_t* data);
  void decodePanelKey(const std::uint8_t* data);
  void decodeKey(const std::uint8_t* data);
  void decodeText(const std::uint8_t* data, int len);
  void decodeNumberElement(const std::uint8_t* data, int len);
  void decodeLamp(const std::uint8_t* data);

  void evaluateHook();
  void startCall();
  void endCall();
  void onRing();

  void parseText(std::string_view text);
  void processScreen();
  bool deliverNumber(const std::string& number, bool needThreeDigits);
  bool deliverWord(const std::string& word);
  // A number or word of the call after a blank: incoming with GroupEnd.
  void deliver(const std::string& text);

  std::string panelText() const;
  void checkGuards(int line) const;
  void logCallStatistics() const;

  RecentValues<2> numbers_;  // the last two numbers delivered
  RecentValues<2> words_;    // the last two words delivered
  bool incoming_ = false;
  bool delivered_ = false;  // a number, word or key digit of the call reached the connection

 protected:
  std::uint32_t guardWord2_ = kGuardWord;

 private:
  std::string dialledDigits_;  // digit keys since the last end of call
  std::string keyBuffer_;      // digit keys while no call was in progress
  std::string screenDigits_;   // single digits printed on the display during the call
  bool lastKeyDown_ = false;
  std::uint8_t lastKey_ = 0;
  std::uint32_t panelKey_ = 0;  // type << 24 | panel << 16 | key
  bool speakerOn_ = false;

 protected:
  std::uint32_t guardWord3_ = kGuardWord;

 private:
  bool hookUp_ = false;
  SiemensScreen screen_;

 protected:
  std::uint32_t guardWord4_ = kGuardWord;

 private:
  std::uint8_t speakerLedId_ = 0;  // the lamp that switched the speaker lamp on
};
