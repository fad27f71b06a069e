// The harness for decoder tests: packet builders with their checks, the stream records that
// carry a board line's packets, connections that run the real call state machine and record
// what crosses it, the main log read back under a fixed clock, settings injection and the
// assertion report caught.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Assertion.h"
#include "ExecSM.h"
#include "ExecSeance.h"
#include "FakeStreamDevice.h"
#include "TalvikTestSupport.h"

namespace talvik_test {

// Appends the CRC-16/X.25 of the frame, low byte first.
Bytes withCrc16X25(Bytes frame);
// Appends a checksum byte that the 8-bit sum rule takes (S - 1 for the sum S of the frame).
Bytes withSum8(Bytes frame);
// Sets bits 6 and 7 of the last byte as the 2-bit parity rule wants them.
Bytes withParity2(Bytes frame);
// Nine bytes holding three copies of a 12-bit header word, then three of a 12-bit value word.
Bytes tripleWords(std::uint16_t header, std::uint16_t value);
Bytes tripleWords(const std::uint16_t (&words)[6]);

enum StreamDirection : std::uint8_t {
  FROM_EXCHANGE = 0x10,
  FROM_SET = 0x80,
};

// The stream record of one line packet: {0xDC00, handle, line, n, 0x1002, direction << 8 |
// length, the bytes two a word, even bytes high}.
Words linePacketRecord(std::uint16_t handle, std::uint16_t line, std::uint8_t direction, const Bytes& packet);
// The stream record that sets up line groups from firstLine.
Words lineSetupRecord(std::uint16_t handle, std::uint16_t firstLine, std::uint8_t channelsPerLine,
                      std::uint8_t protocolCode);
Words boardAddedRecord(std::uint16_t handle, std::uint16_t lineCount);
Words boardRemovedRecord(std::uint16_t handle);

// "Ring", "HookOff", "KeyDigit '5'", "InputText \"123\"" ...
std::string describeEvent(int code);
std::string describeChar(int code, int ch);
std::string describeData(int code, const std::uint8_t* data, int len);

// A sink that records every event it receives, and hands it on to the next sink when given one.
class RecordingSink final : public IExec {
 public:
  void onData(int type, const std::uint8_t* data, int len) override;
  void onChar(int type, int ch) override;
  void onEvent(int type) override;
  const std::vector<std::string>& events() const { return events_; }
  void clear() { events_.clear(); }
  void forwardTo(IExec* next) { next_ = next; }

 private:
  std::vector<std::string> events_;
  IExec* next_ = nullptr;
};

// A channel's connection for decoder tests: the real call state machine, recording what the
// decoder reported and what the machine passed on.
class RecordingConnection final : public ISM {
 public:
  RecordingConnection() { sm_.setTarget(&passed_); }
  void onData(int type, const std::uint8_t* data, int len) override;
  void onChar(int type, int ch) override;
  void onEvent(int type) override;
  int getState() const override { return sm_.getState(); }
  void setTarget(IExec*) override {}

  const std::vector<std::string>& reported() const { return reported_.events(); }
  const std::vector<std::string>& passed() const { return passed_.events(); }
  void clear();
  // From now on what the machine passes also reaches a seance recorder, which writes each
  // finished call to the process's seance table.
  void recordSeances();

 private:
  ExecSM sm_;
  RecordingSink reported_;
  RecordingSink passed_;
  std::unique_ptr<ExecSeance> seance_;
};

// Every time stamp of the process shows this time while the object lives.
class FixedClock {
 public:
  static constexpr const char* kStamp = "2024.05.17 10:20:30.400";
  FixedClock();
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

struct AssertionReport {
  std::string source;
  int line;
  std::string text;
};

// Catches the assertion reports made while the object lives.
class AssertionCapture {
 public:
  AssertionCapture();
  ~AssertionCapture();
  AssertionCapture(const AssertionCapture&) = delete;
  AssertionCapture& operator=(const AssertionCapture&) = delete;
  const std::vector<AssertionReport>& reports() const;

 private:
  AssertionHook previous_;
};

// The library's objects under a fixed clock, the main log read back line by line, settings.
class HarnessFixture : public LibraryFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Main-log lines written since the last mark (or SetUp), without their "\r\n".
  std::vector<std::string> logLines() const;
  // The same without the time stamp and its blank.
  std::vector<std::string> logTexts() const;
  void markLog();
  // Applies one Config.ini line now and keeps it in the file for the rereads.
  void setting(const std::string& line);

  std::unique_ptr<FixedClock> clock_;
  std::unique_ptr<AssertionCapture> assertions_;

 private:
  std::size_t mark_ = 0;
};

// A decoder with recording connections on every slot, labelled as board 2 line 5.
template <typename Decoder>
class DecoderFixture : public HarnessFixture {
 protected:
  static constexpr const char* kLabel = "0x0002[05]:";

  void SetUp() override {
    HarnessFixture::SetUp();
    decoder_ = std::make_unique<Decoder>();
    decoder_->setLabel(kLabel);
    connections_.resize(static_cast<std::size_t>(decoder_->connectionCapacity()));
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      connections_[i] = std::make_unique<RecordingConnection>();
      decoder_->setConnection(static_cast<int>(i), connections_[i].get(), 2);
    }
    markLog();
  }
  void TearDown() override {
    decoder_.reset();
    HarnessFixture::TearDown();
  }
  void ats(const Bytes& packet) { decoder_->onAtsPacket(packet.data(), static_cast<int>(packet.size())); }
  void ta(const Bytes& packet) { decoder_->onTaPacket(packet.data(), static_cast<int>(packet.size())); }
  RecordingConnection& connection(std::size_t channel = 0) { return *connections_[channel]; }

  std::unique_ptr<Decoder> decoder_;
  std::vector<std::unique_ptr<RecordingConnection>> connections_;
};

}  // namespace talvik_test
