/*
 * Translates a decoder's statements about a call into events on one connection. Plain events go to
 * onEvent, single characters through send to onChar, and whole texts to onData; each path tests
 * the connection first, so a decoder can report on an unconnected channel without asking.
 */
#include "CallReporter.h"

#include "ExecCode.h"

void CallReporter::lineReset() const {
  if (connection_ != nullptr) connection_->onEvent(EXEC_LINE_RESET);
}

void CallReporter::hookOff() const {
  if (connection_ != nullptr) connection_->onEvent(EXEC_HOOK_OFF);
}

void CallReporter::hookOn() const {
  if (connection_ != nullptr) connection_->onEvent(EXEC_HOOK_ON);
}

void CallReporter::ring() const {
  if (connection_ != nullptr) connection_->onEvent(EXEC_RING);
}

void CallReporter::groupEnd() const {
  if (connection_ != nullptr) connection_->onEvent(EXEC_GROUP_END);
}

void CallReporter::send(int code, char ch) const {
  // Through unsigned char a byte such as C0 is passed as 192, not as -64 where char is signed.
  if (connection_ != nullptr) connection_->onChar(code, static_cast<unsigned char>(ch));
}

void CallReporter::keyDigit(char ch) const { send(EXEC_KEY_DIGIT, ch); }

void CallReporter::outputChar(char ch) const { send(EXEC_OUTPUT_CHAR, ch); }

void CallReporter::inputChar(char ch) const { send(EXEC_INPUT_CHAR, ch); }

void CallReporter::keyDigits(std::string_view text) const {
  for (char ch : text) keyDigit(ch);
}

void CallReporter::outputChars(std::string_view text) const {
  for (char ch : text) outputChar(ch);
}

void CallReporter::inputChars(std::string_view text) const {
  for (char ch : text) inputChar(ch);
}

void CallReporter::inputText(std::string_view text) const {
  // The bytes go with their length and no terminator; an empty text still sends one event of
  // length 0.
  if (connection_ != nullptr)
    connection_->onData(EXEC_INPUT_TEXT, reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<int>(text.size()));
}

void CallReporter::deliverText(std::string_view text, bool incoming, bool leadingBlank) const {
  // Only the incoming side closes with GroupEnd: "12" with a leading blank gives ' ', '1', '2',
  // GroupEnd, while outgoing it gives just the three characters.
  if (incoming) {
    if (leadingBlank) inputChar(' ');
    inputChars(text);
    groupEnd();
  } else {
    if (leadingBlank) outputChar(' ');
    outputChars(text);
  }
}

void CallReporter::numberNotDefined(bool incoming) const { deliverText(kNumberNotDefined, incoming, false); }
