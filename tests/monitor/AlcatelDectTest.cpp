// The Alcatel DECT decoder: call scripts from tests/data/alcatel-dect with their events and
// seances (also as stream records through the router), the B-channel states, the handset
// identity, the rules of the exchange and handset elements and of the display walk, handsets
// of a neighbouring line, and the packets it must survive.
#include <gtest/gtest.h>

#include <algorithm>

#include "AlcatelFrames.h"
#include "DecoderScript.h"
#include "PacketScript.h"
#include "protocols/ProtocolAlcatelDect.h"

namespace talvik_test {
namespace {

using namespace alcatel::dect;
// The size byte is worked out from the content, so these packets are well formed; the damage cases
// that need a wrong size use raw.
Sent exchange(std::uint8_t channel, const Bytes& content) { return {PacketSide::Ats, packet(kExchange, channel, content)}; }
// The code selects what happens to the channel (activate, pending, release) or, with kElement,
// says that the content is an element.
Sent handset(std::uint8_t code, std::uint8_t channel, const Bytes& content = {}) {
  return {PacketSide::Ta, packet(code, channel, content)};
}
// Sends the bytes untouched, with no header, size or trailer added, so that a length can disagree
// with what follows it.
Sent raw(PacketSide side, Bytes bytes) { return {side, std::move(bytes)}; }

// Turns on seance recording for each connection after the base set-up, so a test can check the
// finished call as well as its events.
class AlcatelDect : public DecoderScriptFixture<ProtocolAlcatelDect> {
 protected:
  void SetUp() override {
    DecoderScriptFixture::SetUp();
    for (auto& c : connections_) c->recordSeances();
  }
};

// --- Call scripts ---------------------------------------------------------------------------

struct ScriptCase {
  const char* file;
  // Index of the connection that must receive the call; the others must stay silent.
  std::size_t channel;
  // Whether DECT_ID is switched on, which adds the handset's identity to the events and to one of
  // the seance's numbers.
  bool dectId;
  Events passed;
  int kind;
  std::string outputNumber;
  std::string inputNumber;
};

// Both scripts are played with and without DECT_ID. The same packets then differ only by the
// identity digits: in the incoming call they become the output number "123#", in the outgoing one
// the input number "0042".
TEST_F(AlcatelDect, EachCallScriptGivesItsEventsAndSeance) {
  const ScriptCase cases[] = {
      {"alcatel-dect/incoming-call.txt", 1, false,
       {"Ring", "InputText \"2001\"", "IncomingAnswered", "HookOn"}, SEANCE_INCOMING, "", "2001"},
      {"alcatel-dect/outgoing-call.txt", 0, false,
       join({{"OutgoingStarted"}, chars("KeyDigit", "5551234"), {"HookOn"}}), SEANCE_OUTGOING, "5551234", ""},
      // The handset's identity: the called party of an incoming call, the caller of an outgoing one.
      {"alcatel-dect/incoming-call.txt", 1, true,
       join({{"Ring"}, chars("KeyDigit", "123#"), {"InputText \"2001\"", "IncomingAnswered", "HookOn"}}),
       SEANCE_INCOMING, "123#", "2001"},
      {"alcatel-dect/outgoing-call.txt", 0, true,
       join({{"OutgoingStarted"}, chars("InputChar", "0042"), chars("KeyDigit", "5551234"), {"HookOn"}}),
       SEANCE_OUTGOING, "5551234", "0042"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.dectId ? " with DECT_ID" : ""));
    // Each round expects exactly one seance, so the state of the round before must be gone. The
    // setting comes after the restart and before the first packet.
    restart();
    if (c.dectId) setting("DECT_ID=ON");
    playFile(c.file);
    EXPECT_EQ(connection(c.channel).passed(), c.passed);
    // Stops here if no seance was made, since last() is read next.
    ASSERT_EQ(seances_->count(), 1);
    SeanceRecord seance = seances_->last();
    EXPECT_EQ(seance.kind, c.kind);
    EXPECT_EQ(seance.outputNumber, c.outputNumber);
    EXPECT_EQ(seance.inputNumber, c.inputNumber);
    // A channel number decoded wrongly would show up as events on another connection.
    for (std::size_t other = 0; other < connections_.size(); ++other) {
      if (other == c.channel) continue;
      EXPECT_TRUE(connection(other).reported().empty()) << other;
    }
  }
}

TEST_F(AlcatelDect, TraceLinesOfTheIncomingCall) {
  playFile("alcatel-dect/incoming-call.txt");
  // The third packet carries both display lines, the number and the name, yet the call reports
  // only the number as input text; the name is just logged.
  EXPECT_EQ(traces(), (Events{"TA", "ATS", "ATS  2001  Petrov", "ATS", "TA"}));
  Events texts = logTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Print \"Petrov\""), texts.end());
  // The annotation column is 64 characters wide and blank here. The length byte 08 counts the
  // eight bytes shown, and the four trailer bytes are not traced.
  EXPECT_EQ(texts.front(), "0x0002[05]: TA   " + std::string(64, ' ') + " 06 08 12 E0 01 02 12 3F ");
}

// The incoming script as stream records of a board line set up for protocol 0x80.
using AlcatelDectLine = DecoderLineFixture;

TEST_F(AlcatelDectLine, AScriptAsStreamRecordsGivesTheSameSeance) {
  expectSeanceOf({.script = "alcatel-dect/incoming-call.txt", .firstLine = 4, .channels = 2, .protocol = 0x80,
                  .line = 6, .inputNumber = "2001"});
}

// --- Channel and element rules --------------------------------------------------------------

struct RuleCase {
  const char* name;
  std::vector<Sent> packets;
  Events reported;        // on channel 0's connection
  Events lastTraces;      // the trace lines of the last packets, as many as listed
};

// Each case is a short packet sequence on channel 0, played into a restarted decoder. Together
// they fix which packets ring, answer, add digits or end a call, and which are only traced because
// the channel is not in the right state.
TEST_F(AlcatelDect, ChannelAndElementRules) {
  // The two content bytes are the handset's identity. DECT_ID is not set in this test, so they
  // give no digits in the expected events.
  const Sent active = handset(kActivate, 0, {0x00, 0x07});
  // Takes the first list by value, so each case extends its own copy.
  auto after = [](std::vector<Sent> first, std::initializer_list<Sent> then) {
    first.insert(first.end(), then);
    return first;
  };
  // Activated, rung and answered: cases built on this expect "Ring" and "HookOff" before their own
  // events.
  const std::vector<Sent> inCall = after({active, exchange(0, kRing)}, {exchange(0, kAnswer)});
  // Slot 0x11 is the first display line and 0x21 the second. "20A1" is held back for its letter,
  // and "Petrov" is then reported from the second line. In the handset digit case the leading
  // space is skipped, 1 and 2 are keyed, and the x ends the walk, so the 3 is never reported.
  const RuleCase cases[] = {
      {"an exchange packet for a channel that is not active", {exchange(0, kRing)}, {},
       {"ATS  Warning: Unknown B-channel."}},
      {"a pending channel becomes free again", {handset(kPending, 0), handset(kRelease, 0), exchange(0, kRing)}, {},
       {"ATS  Warning: Unknown B-channel."}},
      {"the exchange's hang-up resets the channel", after({active, exchange(0, kRing)}, {exchange(0, kHangUp)}),
       {"Ring", "HookOn"}, {}},
      {"a display line with a letter is logged but not a number",
       after({active, exchange(0, kRing)}, {exchange(0, display({textLine(0x11, "20A1")}))}), {"Ring"},
       {"ATS  20A1"}},
      {"the second display line is reported whatever it holds",
       after({active, exchange(0, kRing)}, {exchange(0, display({textLine(0x11, "20A1"), textLine(0x21, "Petrov")}))}),
       {"Ring", "InputText \"Petrov\""}, {}},
      {"a number on the display of an idle incoming channel rings it first",
       {active, exchange(0, {0x03, 0x05, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        exchange(0, display({textLine(0x11, "2001")}))},
       {"Ring", "InputText \"2001\""}, {}},
      {"a display hook item answers", after({active, exchange(0, kRing)}, {exchange(0, display({{0x02, 0x06, 0x01}}))}),
       {"Ring", "HookOff"}, {"ATS  HookUp"}},
      {"the exchange's input text while ringing",
       after({active, exchange(0, kRing)}, {exchange(0, {0x08, 0x00, 0x27, 0x00, 0x00, '2', '0', '0', '1'})}),
       join({{"Ring"}, chars("InputChar", "2001")}), {}},
      {"the exchange's set-up rings with the caller's digits",
       {active, exchange(0, {0x03, 0x7B, 0x28, 0x05, 0x0C, '2', '0', '0', '1'})},
       join({{"Ring"}, chars("InputChar", "2001")}), {}},
      {"a handset hook item answers a ringing call",
       after({active, exchange(0, kRing)}, {handset(kElement, 0, {0x00, 0xC0, 0x81, 0x00, 0x38, 0x1F, 0x70, 0x05})}),
       {"Ring", "HookOff"}, {}},
      {"the handset's 83 07 answers a ringing call",
       after({active, exchange(0, kRing)}, {handset(kElement, 0, {0x83, 0x07})}), {"Ring", "HookOff"}, {}},
      {"handset digits in call end at the first other byte after a digit",
       after(inCall, {handset(kElement, 0, {0x00, 0xC0, 0x81, 0x00, 0x38, 0x20, ' ', '1', '2', 'x', '3'})}),
       {"Ring", "HookOff", "KeyDigit '1'", "KeyDigit '2'"}, {}},
      {"handset digits while idle", {active, handset(kElement, 0, {0x00, 0xC0, 0x81, 0x00, 0x38, 0x20, '1', '2'})},
       {}, {"TA   error digits without call"}},
      {"the handset's release element resets the channel", after(inCall, {handset(kElement, 0, {0x83, 0x5A, 0xE2, 0x00})}),
       {"Ring", "HookOff", "HookOn"}, {}},
      {"the channel's release resets it", after(inCall, {handset(kRelease, 0)}), {"Ring", "HookOff", "HookOn"}, {}},
      {"activation after pending goes off hook", {handset(kPending, 0), handset(kActivate, 0, {0x00, 0x07})},
       {"HookOff"}, {}},
      {"a handset key in call", after({active}, {exchange(0, kAnswer), handset(kElement, 0, key('9'))}),
       {"HookOff", "KeyDigit '9'"}, {}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.packets);
    EXPECT_EQ(connection(0).reported(), c.reported);
    Events lines = traces();
    // Needed before the subtraction below, which would otherwise form an iterator in front of
    // begin(). An empty lastTraces compares two empty lists, so such a case checks events only.
    ASSERT_GE(lines.size(), c.lastTraces.size());
    EXPECT_EQ(Events(lines.end() - static_cast<std::ptrdiff_t>(c.lastTraces.size()), lines.end()), c.lastTraces);
  }
}

TEST_F(AlcatelDect, ControlBytesOfTheWireNeverReachTheTraceOrTheLog) {
  sendAll({handset(kActivate, 0, {0x00, 0x07}), exchange(0, kRing)});
  markLog();
  send(exchange(0, display({textLine(0x11, "20\r\nA1")})));
  EXPECT_EQ(traces(), Events{"ATS  20??A1"});
  EXPECT_EQ(notes(), Events{"Print \"20??A1\""});
}

// The identity is two digits to a byte, high half first: 0x12 0x3F gives 1, 2, 3 and, for F, '#'.
// The ring alone does not bring it out.
TEST_F(AlcatelDect, TheIdentityIsReportedByTheFirstPacketOfTheCall) {
  setting("DECT_ID=ON");
  sendAll({handset(kActivate, 2, {0x12, 0x3F}), exchange(2, kRing)});
  EXPECT_EQ(connection(2).reported(), Events{"Ring"});
  send(exchange(2, {0x08, 0x00, 0x00, 0x00}));
  // The same packet again: the expected list holds the digits once, so they must not be repeated
  // within the call.
  send(exchange(2, {0x08, 0x00, 0x00, 0x00}));
  EXPECT_EQ(connection(2).reported(), join({{"Ring"}, chars("KeyDigit", "123#")}));
  EXPECT_EQ(ProtocolAlcatelDect::identityChar(0xA), 'A');
  EXPECT_EQ(ProtocolAlcatelDect::identityChar(0xD), 'D');
  EXPECT_EQ(ProtocolAlcatelDect::identityChar(0xE), '*');
}

// --- Handsets of a neighbouring line --------------------------------------------------------

TEST_F(AlcatelDect, BChannelsThreeToFiveAreTheNeighbouringLinesChannels) {
  // With no second decoder there is nobody to own channel 4. The activation is traced as an error
  // and leaves the channel inactive, so the ring after it meets an unknown channel.
  sendAll({handset(kActivate, 4, {0x00, 0x01}), exchange(4, kRing)});
  EXPECT_EQ(traces(), (Events{"TA   Error: Cant take pointer to connection.", "ATS  Warning: Unknown B-channel."}));

  // A second decoder with three connections of its own now stands for the neighbouring line. No
  // call in this test ties the two together.
  ProtocolAlcatelDect second;
  second.setLabel("0x0002[06]:");
  RecordingConnection theirs[3];
  for (int i = 0; i < 3; ++i) second.setConnection(i, &theirs[i], 2);
  sendAll({handset(kActivate, 4, {0x00, 0x01}), exchange(4, kRing)});
  // Channel 4 less the three own channels is the neighbour's connection 1.
  EXPECT_EQ(theirs[1].reported(), Events{"Ring"});
  // The other direction: channel 3 seen by the second decoder is connection 0 of the first.
  // sendAll feeds the fixture's decoder, so these packets are handed to the second one directly.
  for (const Sent& sent : {handset(kActivate, 3, {0x00, 0x01}), exchange(3, kRing)}) {
    const Bytes& bytes = sent.packet;
    sent.side == PacketSide::Ats ? second.onAtsPacket(bytes.data(), static_cast<int>(bytes.size()))
                                 : second.onTaPacket(bytes.data(), static_cast<int>(bytes.size()));
  }
  // The exact list also shows that the earlier packets for channel 4 left nothing on this
  // connection.
  EXPECT_EQ(connection(0).reported(), Events{"Ring"});
}

// --- Damaged packets ------------------------------------------------------------------------

struct DamageCase {
  const char* name;
  std::vector<Sent> packets;
  // The complete list of trace lines, unlike lastTraces above, so a packet that vanishes or is
  // traced twice fails the case.
  Events traces;
};

// Damaged packets must still be traced but not acted on, and must not spoil the next call.
TEST_F(AlcatelDect, DamagedPacketsKeepTheDecoderWhole) {
  const Sent active = handset(kActivate, 0, {0x00, 0x07});
  // Channels 0 to 2 are the line's own and 3 to 5 the neighbour's, so 6 is the first number out of
  // range. In the display case the size 0x08 is one more than the seven bytes after it, where
  // textLine would write 7 for three characters; the text "200" is therefore missing from the
  // trace. Among the cut elements, a count of 0x40 promises 64 digits where one or two follow.
  const DamageCase cases[] = {
      {"short packets", {raw(PacketSide::Ta, {0x06, 0x02, 0x12, 0xE0, 0x00}), raw(PacketSide::Ats, {0x06})},
       {"TA", "ATS"}},
      {"a channel number past the last", {handset(kActivate, 6, {0x00, 0x07}), exchange(6, kRing)}, {"TA", "ATS"}},
      {"an activation without the identity bytes",
       {raw(PacketSide::Ta, {0x06, 0x04, 0x12, 0xE0, 0x00, 0x00}), exchange(0, {0x08, 0x00, 0x29, 0x01})},
       {"TA", "ATS"}},
      {"an element that runs past the packet", {active, raw(PacketSide::Ats, {0x06, 0x06, 0x12, 0x22, 0x00, 0x04, 0x08, 0x00, 0x29})},
       {"TA", "ATS"}},
      {"a display sub-element that runs to the element's end ends the walk",
       {active, exchange(0, kRing), exchange(0, {0xC0, 0x81, 0x00, 0x38, 0x07, 0x08, 0x18, 0x00, 0x00, 0x11, '2', '0', '0'})},
       {"TA", "ATS", "ATS"}},
      {"an item mark at the element's end", {active, exchange(0, {0x00, 0x00, 0xC0, 0x81, 0x00, 0x38, 0x07, 0x02})},
       {"TA", "ATS"}},
      {"cut elements", {active, exchange(0, {0x03, 0x7B, 0x28, 0x40, 0x0C, '1', '2'}), exchange(0, {0x08}),
                        handset(kElement, 0, {0x03, 0x7B, 0x2C, 0x40, '1'}), handset(kElement, 0, {0x08, 0x02, 0x03})},
       {"TA", "ATS", "ATS", "TA", "TA"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sendAll(c.packets);
    EXPECT_EQ(traces(), c.traces);
    // The decoder goes on: a call on channel 1 after it.
    for (auto& conn : connections_) conn->clear();
    // No damage case touches channel 1, so it starts idle and needs its own activation. Clearing
    // the connections first leaves only this call in the list below.
    sendAll({handset(kActivate, 1, {0x00, 0x01}), exchange(1, kRing), exchange(1, kAnswer), handset(kRelease, 1)});
    EXPECT_EQ(connection(1).reported(), (Events{"Ring", "HookOff", "HookOn"}));
  }
}

}  // namespace
}  // namespace talvik_test
