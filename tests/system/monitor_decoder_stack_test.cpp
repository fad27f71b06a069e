// A call on a board line through the whole stack, one row per decoder: the simulated PBX replays
// the decoder's call script on one of the QuillNX's ISDNM lines, the QuillMX driver passes its
// records to the ISDN stream device, and the monitoring library decodes them into the call's
// seance.
#include <ostream>
#include <string>
#include <vector>

#include <qboard/isdnm_line.h>
#include <qboard/packet_script.h>

#include "LogFileSeance.h"
#include "monitor_stack.h"

namespace {

using talvik_test::waitUntil;

constexpr uint32_t kLine = 60;  // the QuillNX's first ISDNM line

struct StackCall {
  const char* name;
  const char* script;  // under tests/data
  uint8_t channels;    // of the ISDNM line
  uint8_t protocol;
  // The trace of the packet that ends the call: the seance block is written before it.
  std::string callEnd;
  std::string inputNumber;
  std::vector<std::string> traces;  // lines the main log shows
  std::string outputNumber = "";    // of an incoming call, when the decoder gives one
};

void PrintTo(const StackCall& call, std::ostream* out) { *out << call.name; }

const StackCall kCalls[] = {
    {.name = "Alcatel",
     .script = "alcatel/incoming-call.txt",
     .channels = 1,
     .protocol = 0x70,
     .callEnd = "0x0000[60]: ATS  ATS HOOK DOWN",
     .inputNumber = "5551234",
     .traces = {"0x0000[60]: ATS  ATS RING"}},
    {.name = "AlcatelDectHandsetOnBChannelOne",
     .script = "alcatel-dect/incoming-call.txt",
     .channels = 3,
     .protocol = 0x80,
     .callEnd = "0x0000[60]: TA   " + std::string(64, ' ') + " 06 06 12 E1 01 00 ",
     .inputNumber = "2001",
     .traces = {"Line[60] 03 channel(s) instance protocol 0x80 (AlcatelDect)", "0x0000[60]: ATS  2001  Petrov "}},
    {.name = "Coral",
     .script = "coral/incoming-call.txt",
     .channels = 1,
     .protocol = 0xB0,
     .callEnd = "0x0000[60]: ATS :    Lamp state  2E 00 ",
     .inputNumber = "1234",
     .traces = {"0x0000[60]: ATS :   IN CALL Detected "}},
    {.name = "Definity",
     .script = "definity/incoming-call.txt",
     .channels = 1,
     .protocol = 0x60,
     .callEnd = "0x0000[60]: TA   [TA HOOK DOWN] [HOOK ON] ",
     .inputNumber = "5551234 \xC3\xCB" "E" "\xC1" "OB ",
     .traces = {"0x0000[60]: ATS  [ATS in call] "}},
    {.name = "Ericsson",
     .script = "ericsson/incoming-call.txt",
     .channels = 1,
     .protocol = 0x40,
     .callEnd = "0x0000[60]: ATS  :  [0x90 0x0A: A-Line IDLE]",
     .inputNumber = " 5551234",
     .traces = {"0x0000[60]: ATS  :  [0x94 0x0A: A-Line RING]"},
     .outputNumber = " "},
    {.name = "Lg",
     .script = "lg/incoming-call.txt",
     .channels = 1,
     .protocol = 0x50,
     .callEnd = "0x0000[60]: TA  :  [Hook DOWN] [HOOK ON] ",
     .inputNumber = " IVANOV  5551234 ",
     .traces = {"0x0000[60]: ATS :  [Display \"55\"] "}},
    {.name = "Meridian",
     .script = "meridian/incoming-call.txt",
     .channels = 1,
     .protocol = 0x20,
     .callEnd = "0x0000[60]: station Key lamp OFF '1_0'",
     .inputNumber = "5551234  IVANOV  ",
     .traces = {"0x0000[60]: station print Digits  '5551234'"}},
    {.name = "Nec",
     .script = "nec/incoming-call.txt",
     .channels = 1,
     .protocol = 0x30,
     .callEnd = "0x0000[60]: ATS  [HOOK ON] [REC STOP!] [ATS HOOK FLAG=DOWN] ",
     .inputNumber = " 5551234",
     .traces = {"0x0000[60]: ATS  [InCall!] "}},
    {.name = "Nortel",
     .script = "nortel/incoming-call.txt",
     .channels = 1,
     .protocol = 0xD0,
     .callEnd = "0x0000[60]: station [ATS Release]",
     .inputNumber = "5551234 JOHN ",
     .traces = {"0x0000[60]: station print text '5551234 JOHN'[Find Text]"}},
    {.name = "PanasonicOnTheSetsChannel",
     .script = "panasonic/incoming-call.txt",
     .channels = 2,
     .protocol = 0x10,
     .callEnd = "0x0000[60]: ATS  [ATS SP OFF] ",
     .inputNumber = "5551234",
     .traces = {"Line[60] 02 channel(s) instance protocol 0x10 (Panasonic)"}},
    {.name = "Siemens",
     .script = "siemens/incoming-call.txt",
     .channels = 1,
     .protocol = 0xA0,
     .callEnd = "0x0000[60]: ATS :  [SP LED Off] [HOOK ON] ",
     .inputNumber = " 5551234 IVANOV",
     .traces = {"0x0000[60]: ATS :  [Ring On!] "}},
    {.name = "Telrad",
     .script = "telrad/incoming-call.txt",
     .channels = 1,
     .protocol = 0xC0,
     .callEnd = "0x0000[60]: TA   [TA HOOK DOWN] [HOOK ON] ",
     .inputNumber = "5551234 ",
     .traces = {"0x0000[60]: ATS  [ATS Ring] "}},
};

class MonitorDecoderStack : public system_test::MonitorStack, public ::testing::WithParamInterface<StackCall> {
 protected:
  // The board open and registered by the library reading the stream device.
  void monitorOpenBoard() {
    ASSERT_NO_FATAL_FAILURE(openIsdnmBoard());
    ASSERT_NO_FATAL_FAILURE(startMonitoring());
    ASSERT_TRUE(
        waitUntil([&] { return mainLog().find("sendCommands() OK 0xCC00 0x0000 0x0000 ") != std::string::npos; }))
        << "the open board is registered first\n" << mainLog();
  }

  // The call's script replayed on the line set up for the decoder, and time run past its end.
  void replayCall(const StackCall& call) {
    qboard::PacketScript script = qboard::LoadPacketScript(std::string(QBOARD_TEST_DATA_DIR) + "/" + call.script);
    ASSERT_TRUE(script.ok()) << script.error;
    std::string error;
    ASSERT_TRUE(qboard::IsdnmSetUp(NxBoard(), kLine, call.channels, call.protocol, &error)) << error;
    ASSERT_TRUE(qboard::IsdnmReplay(NxBoard(), kLine, script.packets, &error)) << error;
    system_test::RunTicks(host_, static_cast<int>(script.packets.back().timeMs / 10) + 10);
  }
};

TEST_P(MonitorDecoderStack, AReplayedIncomingCallComesOutAsItsSeance) {
  const StackCall& call = GetParam();
  ASSERT_NO_FATAL_FAILURE(monitorOpenBoard());
  ASSERT_NO_FATAL_FAILURE(replayCall(call));

  ASSERT_TRUE(waitUntil([&] { return seances_->count() == 1 && mainLog().find(call.callEnd) != std::string::npos; }))
      << mainLog();
  const SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_INCOMING);
  EXPECT_EQ(seance.inputNumber, call.inputNumber);
  EXPECT_EQ(seance.outputNumber, call.outputNumber);
  EXPECT_FALSE(seance.ringTime.empty());
  EXPECT_FALSE(seance.hookOffTime.empty());
  EXPECT_FALSE(seance.hookOnTime.empty());

  const std::string main = mainLog();
  for (const std::string& trace : call.traces) EXPECT_NE(main.find(trace), std::string::npos) << trace << '\n' << main;
  EXPECT_NE(main.find(seanceBlock(1, seance)), std::string::npos) << main;
  const std::string table = dir_->readLogs(LogFileSeance::kName);
  EXPECT_NE(table.find(seanceRow(1, seance)), std::string::npos) << table;
  EXPECT_EQ(main.find("( ERROR="), std::string::npos) << main;
  EXPECT_EQ(main.find("ERROR!!!"), std::string::npos) << main;
  EXPECT_TRUE(monitoring_->exchange().readerRunning());
}

INSTANTIATE_TEST_SUITE_P(Decoders, MonitorDecoderStack, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<StackCall>& info) { return std::string(info.param.name); });

}  // namespace
