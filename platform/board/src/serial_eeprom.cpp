/*
 * Answers a serial EEPROM's read protocol from pin levels. SetPins finds rising clock edges and
 * hands them to RisingEdge, which takes a start bit and ten command bits, then shifts words out
 * top bit first; dropping chip select ends the exchange.
 */
#include "qboard/serial_eeprom.h"

namespace qboard {

namespace {
constexpr unsigned kCommandBits = 10;  // opcode (2) and address (8) after the start bit
constexpr uint32_t kOpRead = 2;
}  // namespace

void SerialEeprom::SetDword(unsigned address, uint32_t value) {
  SetWord(address, uint16_t(value));
  SetWord(address + 1, uint16_t(value >> 16));
}

void SerialEeprom::SetPins(bool chipSelect, bool clock, bool dataIn) {
  if (!chipSelect) {
    phase_ = Phase::Idle;
    dataOut_ = true;  // released: the pull-up answers
  } else if (clock && !clock_ && chipSelect_) {
    RisingEdge(dataIn);
  }
  chipSelect_ = chipSelect;
  clock_ = clock;
}

void SerialEeprom::RisingEdge(bool dataIn) {
  switch (phase_) {
    case Phase::Idle:
      if (dataIn) {
        phase_ = Phase::Command;
        command_ = 0;
        commandBits_ = 0;
      }
      break;
    case Phase::Command:
      command_ = command_ << 1 | (dataIn ? 1 : 0);
      if (++commandBits_ < kCommandBits) break;
      // A read of word 254 arrives as 0x2FE: opcode 2 above address 0xFE.
      if ((command_ >> 8) == kOpRead) {
        address_ = uint8_t(command_);
        shifter_ = words_[address_];
        bitsLeft_ = 16;
        dataOut_ = false;  // the dummy bit
        phase_ = Phase::Reading;
      } else {
        phase_ = Phase::Ignoring;
      }
      break;
    case Phase::Reading:
      // Clocking on past 16 bits continues with the next word, with no new command or dummy bit.
      if (bitsLeft_ == 0) {
        shifter_ = words_[++address_];
        bitsLeft_ = 16;
      }
      dataOut_ = (shifter_ & 0x8000) != 0;
      shifter_ = uint16_t(shifter_ << 1);
      --bitsLeft_;
      break;
    case Phase::Ignoring:
      break;
  }
}

}  // namespace qboard
