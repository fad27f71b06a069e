// What a decoder says about a call on one channel, as ExecCode events to the channel's state
// machine. A reporter without a connection says nothing and reads the state as idle.
#pragma once

#include <cstdint>
#include <string_view>

#include "IExec.h"

class CallReporter {
 public:
  static constexpr std::string_view kNumberNotDefined = "Number Not Defined";

  explicit CallReporter(ISM* connection = nullptr) : connection_(connection) {}

  bool present() const { return connection_ != nullptr; }
  int state() const { return connection_ != nullptr ? connection_->getState() : CALL_IDLE; }
  bool idle() const { return state() == CALL_IDLE; }
  bool ringing() const { return state() == CALL_RINGING; }
  bool inCall() const { return state() == CALL_IN_PROGRESS; }

  void lineReset() const;
  void hookOff() const;
  void hookOn() const;
  void ring() const;
  void groupEnd() const;

  void keyDigit(char ch) const;
  void outputChar(char ch) const;
  void inputChar(char ch) const;
  // Each character as KeyDigit, OutputChar or InputChar.
  void keyDigits(std::string_view text) const;
  void outputChars(std::string_view text) const;
  void inputChars(std::string_view text) const;
  // The bytes as one InputText.
  void inputText(std::string_view text) const;

  // A number or text of the call: incoming as InputChar characters and GroupEnd, outgoing as
  // OutputChar characters; leadingBlank sends a blank first.
  void deliverText(std::string_view text, bool incoming, bool leadingBlank) const;
  // The end of a call that delivered nothing: "Number Not Defined" the same way, without blank.
  void numberNotDefined(bool incoming) const;

 private:
  void send(int code, char ch) const;

  ISM* connection_;
};
