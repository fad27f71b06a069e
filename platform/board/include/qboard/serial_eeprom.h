// A Microwire serial EEPROM of 256 16-bit words, read by bit-banging its pins.
// A command is a start bit, a 2-bit opcode and an 8-bit address, sampled on rising
// clock edges while chip select is high; READ (10) then shifts out a dummy 0 and the
// word, most significant bit first, continuing with the next words.
#pragma once

#include <array>
#include <cstdint>

namespace qboard {

class SerialEeprom {
 public:
  static constexpr unsigned kWords = 256;

  void SetPins(bool chipSelect, bool clock, bool dataIn);
  bool DataOut() const { return dataOut_; }

  uint16_t Word(unsigned address) const { return words_[address % kWords]; }
  void SetWord(unsigned address, uint16_t value) { words_[address % kWords] = value; }
  void SetDword(unsigned address, uint32_t value);  // low word at address, high word after it
  void Erase() { words_.fill(0xFFFF); }

 private:
  enum class Phase { Idle, Command, Reading, Ignoring };

  void RisingEdge(bool dataIn);

  std::array<uint16_t, kWords> words_{};
  Phase phase_ = Phase::Idle;
  bool chipSelect_ = false;
  bool clock_ = false;
  bool dataOut_ = true;
  uint32_t command_ = 0;
  unsigned commandBits_ = 0;
  uint8_t address_ = 0;
  uint16_t shifter_ = 0;
  unsigned bitsLeft_ = 0;
};

}  // namespace qboard
