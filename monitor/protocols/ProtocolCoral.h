// The Coral decoder: the traffic between a Coral exchange and one of its digital key sets on one
// monitored line. Frames of both directions: byte 0 the frame type, byte 1 the mode (0xC1 for
// the set's own traffic, other values for the console's), byte 4 a second type byte, then
// length-prefixed elements; the last two bytes belong to no element. Packets carry no checksum.
// From the exchange the decoder takes the call-detection, digit, lamp and display elements,
// from the set the hook and key elements, and reports the call to connection 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "BaseProtocol.h"

class ProtocolCoral : public BaseProtocol {
 public:
  static constexpr const char* kName = "Coral";

  ProtocolCoral();

  void onAtsPacket(const std::uint8_t* data, int len) override;
  void onTaPacket(const std::uint8_t* data, int len) override;

 private:
  // One element: e[0] its length n, e[1] .. e[n] its bytes.
  struct Element {
    const std::uint8_t* e;
    int n;
  };
  // Calls each element of a packet in turn; an element whose bytes would run into the two
  // closing bytes, or past the packet, ends the walk.
  template <typename Visit>
  static void walkElements(const std::uint8_t* data, int len, Visit&& visit);

  void decodeAtsElement(std::uint8_t mode, Element element);
  void decodeTaElement(std::uint8_t mode, Element element);
  bool detectCall(Element element);
  bool decodeDigitElement(Element element);
  bool decodeLampElement(Element element);
  bool decodeDisplayElement(Element element);
  void findNumber(std::string_view text);
  void decodeHookElement(std::uint8_t value);
  void decodeKeyElement(std::uint8_t code);
  void evaluateHook();
  void endOfCall();
  void traceFrame(const char* direction, const std::uint8_t* data, int len);

  bool callDetected_ = false;    // a call detection came while the line was idle
  bool digitsSent_ = false;      // the call's number has been delivered
  bool hookUp_ = false;          // the handset is off hook, as the set's elements say
  bool lampInCall_ = false;      // the in-call lamp is lit
  std::uint32_t hookStep_ = 0;   // 0 none, 1 hook-up element armed, 2 hook-down element armed
  bool callCheckArmed_ = false;  // the exchange announced a call check: the next detection counts
};
