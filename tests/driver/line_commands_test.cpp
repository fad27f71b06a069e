// The command words the line requests send, as one table: each case sets the line up,
// sends one request through the main device and reads the packets the board would get,
// and what the request stored in the line record.
#include <functional>

#include <quill/ioctl_codes.h>
#include <quill/line_records.h>

#include "line_fixture.h"
#include "line_params.h"

namespace qmx {
namespace {

// Checks line requests by the packets they queue for the board. Cases() pairs each request's input
// with the packets expected, in order, and may add a setup for the board and a check of the line
// record; LineCommandsTest runs setup, Send(), TakeIoctl() and check in that order. W() builds the
// usual first word: opcode in bits 24 to 31, parameter in bits 16 to 23, line below. A parameter
// must fit in 8 bits or it would spill into the opcode, so negative gains are written as bytes, -9
// as 0xF7.
constexpr ULONG W(ULONG opcode, ULONG param, ULONG line) { return opcode << 24 | param << 16 | line; }

// The caller-ID block: {0xC1 << 24 | N << 16 | line, the N bytes four a word}.
Words CallerIdBlock(ULONG line, const std::string& message) {
  // The parameter byte holds the message length in bytes, not words, so the board can tell padding
  // from text.
  Words words{W(0xC1, static_cast<ULONG>(message.size()), line)};
  // Rounds up to whole words and fills with zeros, so the unused bytes of the last word compare
  // equal. A message of 17 bytes takes 5 words, 6 with the first.
  words.resize(1 + (message.size() + 3) / 4);
  std::memcpy(&words[1], message.data(), message.size());
  return words;
}

// Builds a ring request with caller ID for the FXS line. An empty number or name goes with a
// reason code, 1 for withheld and 2 for private in the cases below.
std::vector<uint8_t> Ring(ULONG method, const char* date, const char* number, const char* name, ULONG noNumber = 0,
                          ULONG noName = 0, ULONG cadence = 1) {
  // Zeroed first, which gives the strings below their closing NUL, since each copy stops one byte
  // short of its field.
  TCallerIdRingParams p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = kLineFxs;
  p.dwCadence = cadence;
  p.dwMethod = method;
  // Exactly 8 characters and no NUL, so the date passed in must have at least that many.
  std::memcpy(p.szDateTime, date, 8);
  std::strncpy(p.szCallerNumber, number, sizeof(p.szCallerNumber) - 1);
  std::strncpy(p.szCallerName, name, sizeof(p.szCallerName) - 1);
  p.dwNoNumberReason = noNumber;
  p.dwNoNameReason = noName;
  return Bytes(p);
}

// The first character of the text is the dialling mode, T or P in either case, and the rest are
// the digits.
std::vector<uint8_t> Dial(ULONG line, const char* text) {
  TDialParams p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = line;
  // Copies over cMode and on into the bytes after it, so mode and digits arrive as one string; the
  // zeroed record ends it.
  std::memcpy(&p.cMode, text, std::strlen(text));
  std::vector<uint8_t> bytes = Bytes(p);
  // Cut to the short form of the record, which the driver accepts as well.
  bytes.resize(DIAL_PARAMS_SHORT_SIZE);
  return bytes;
}

// The values are mostly different, so a swapped field shows in the packed words. The hook times go
// as 5000 << 16 | 150, and the pulse and flash times as 250 << 24 | 20 << 16 | 600.
TFxsParameters Fxs() {
  TFxsParameters p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = kLineFxs;
  p.dwHookUpDetectTime = 150;
  p.dwHookDownDetectTime = 5000;
  p.dwFlashDetectTime = 600;
  p.dwPulseDurDetectTime = 20;
  p.dwPulsePauseDetectTime = 250;
  // Sent as the byte 0xF7, the two's complement of 9.
  p.iRxGainLevel = -9;
  p.iTxGainLevel = 1;
  p.dwActiveVoltage = 1;
  p.dwDTMFToneDuration = 40;
  // The largest value its 16-bit half of the word can hold; it must not disturb the 40 below it.
  p.dwDTMFPauseDuration = 65535;
  p.dwPolarity = 7;
  p.dwVoltage = 3;
  p.dwPulseDialMode = 1;
  return p;
}

// As for FXS, times share words: 400 << 16 | 300 for the two off-hook times, 40 << 24 | 60 << 16 |
// 5000 for pulse pause, pulse duration and on-hook time.
TFxoParameters Fxo() {
  TFxoParameters p{};
  p.dwBoardHandle = kLineSlot;
  p.dwLine = kLineFxom;
  p.dwOutOffHookTime = 300;
  p.dwInOffHookTime = 400;
  p.dwOnHookTime = 5000;
  p.dwPulseDuration = 60;
  p.dwPulsePause = 40;
  p.iRxGainLevel = 6;
  // Goes out as 0xF2, which is 256 - 14.
  p.iTxGainLevel = -14;
  p.dwDTMFToneDuration = 70;
  p.dwDTMFPauseDuration = 30;
  p.dwRingFilterTime = 2000;
  return p;
}

// The last three values are zeros that the cut removes, so the driver never sees them and must
// keep what the line record already has.
std::vector<uint8_t> EchoShort(ULONG line, ULONG on, ULONG nlp) {
  std::vector<uint8_t> bytes = Bytes(TEchoCancellerParams{kLineSlot, line, on, nlp, 0, 0, 0});
  bytes.resize(ECHO_CANCELLER_PARAMS_SHORT_SIZE);
  return bytes;
}

// The last three members have defaults, so a case names only what it needs. They are given by
// position, which is why some cases pass nullptr for the setup.
struct Case {
  const char* name;
  uint32_t code;
  std::vector<uint8_t> input;
  // Packets in the order they must leave; an empty list means that the request may send nothing.
  std::vector<Words> packets;
  // Changes the board before the request is sent, for example to make a line play or record.
  std::function<void(TBoard&)> setup = nullptr;
  std::function<void(const TLine&)> check = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
};

// Play and record settings are sent only while their path runs; otherwise they are just stored.
// This and Records() put the FXO line into those states.
void Plays(TBoard& b) { b.Lines[kLineFxo].dwPlayMode = 1; }
void Records(TBoard& b) { b.Lines[kLineFxo].dwCurRecMode = 1; }
// Marks every line, so any line of a case can use the commands that need the ICOS resource.
void WithIcos(TBoard& b) {
  for (TLine& line : b.Lines) line.dwIcos = 1;
}

// The caller-ID cases carry their lengths as bytes. SDMF has 0x0F, 15, for 8 date and 7 number
// characters. MDMF has 0x19, 25: each field adds two bytes of its own, so the date takes 10, the
// number 9 and the name 6. With the number private and the name withheld it is 0x10, 16: 10 for
// the date and 3 for each one-letter reason.
std::vector<Case> Cases() {
  const auto L = [](ULONG line, std::vector<ULONG> values) { return LineInput(line, values); };
  // Play and record commands for the FXO line are addressed to a separate voice resource, so those
  // packets name voice and not fxo.
  const ULONG fxs = kLineFxs, fxo = kLineFxo, fxom = kLineFxom, voice = kFxoVoiceResource;
  // A dial packet's first word counts the words after it: line and four digits make 5. Tone digits
  // go as keypad positions counted by rows of four, so 1 is 0, 2 is 1, * is 12, 0 is 13 and # is
  // 14; D is 15, and W shares that value. Pulse digits go as pulse counts, so 0 is 10. Switches
  // are reduced to 0 or 1: hook 7 is sent as 1, and so is DTMF filtering 9.
  return {
      {"ring with a cadence", IOCTL_RING, L(fxs, {2}), {{W(0xD1, 2, fxs)}}},
      {"ring with SDMF caller ID", IOCTL_RING, Ring(CALLER_ID_SDMF, "01011200", "5551234", ""),
       {{W(0xA6, 3, fxs)}, CallerIdBlock(fxs, std::string("\x04\x0F") + "01011200" + "5551234"), {W(0xD1, 1, fxs)}}},
      {"ring with SDMF caller ID, number withheld", IOCTL_RING, Ring(CALLER_ID_SDMF, "12312359", "", "", 1),
       {{W(0xA6, 3, fxs)}, CallerIdBlock(fxs, std::string("\x04\x09") + "12312359" + "O"), {W(0xD1, 1, fxs)}}},
      {"ring with MDMF caller ID", IOCTL_RING, Ring(CALLER_ID_MDMF, "06301405", "5551234", "Ivan"),
       {{W(0xA6, 3, fxs)},
        CallerIdBlock(fxs, std::string("\x80\x19\x01\x08") + "06301405" + "\x02\x07" + "5551234" + "\x07\x04" + "Ivan"),
        {W(0xD1, 1, fxs)}}},
      {"ring with MDMF caller ID, number private, name withheld", IOCTL_RING,
       Ring(CALLER_ID_MDMF, "06301405", "", "", 2, 1),
       {{W(0xA6, 3, fxs)},
        CallerIdBlock(fxs, std::string("\x80\x10\x01\x08") + "06301405" + "\x04\x01P" + "\x08\x01O"),
        {W(0xD1, 1, fxs)}}},
      {"tone dialling 1 2 W #", IOCTL_DIAL, Dial(fxo, "T12W#"), {{0xC9000005, fxo, 0, 1, 15, 14}}},
      {"tone dialling * 0 D w", IOCTL_DIAL, Dial(fxo, "t*0Dw"), {{0xC9000005, fxo, 12, 13, 15, 15}}},
      {"pulse dialling 1 0 W", IOCTL_DIAL, Dial(fxo, "p10W"), {{0xC8000004, fxo, 1, 10, 15}}},
      {"dialling no digits", IOCTL_DIAL, Dial(fxom, "P"), {{0xC8000001, fxom}}},
      {"hook off", IOCTL_SET_HOOK, L(fxo, {7}), {{W(0xB5, 1, fxo)}},
       [](TBoard& b) { b.Lines[kLineFxo].dwPlayedBytes = 99; },
       [](const TLine& line) { EXPECT_EQ(line.dwPlayedBytes, 0u) << "lifting clears the voice counters"; }},
      {"hook on with a release cause", IOCTL_SET_HOOK, L(fxo, {0, 31}), {{W(0xB5, 0, fxo)}}},
      {"hook on an E1 time slot that takes no part in call control", IOCTL_SET_HOOK, L(kLineE1, {1}), {}, nullptr,
       [](const TLine& line) { EXPECT_EQ(line.dwE1CallState, 0u); }, STATUS_ILLEGAL_FUNCTION},
      {"flash", IOCTL_FLASH, L(fxo, {5}), {{W(0xBD, 5, fxo)}}},
      {"lock of an FXS line", IOCTL_LOCK_LINE, L(fxs, {3}), {{W(0xD2, 0xF0, fxs)}}, nullptr,
       [](const TLine& line) {
         // The request gave 3; the lock is stored as a plain 1.
         EXPECT_EQ(line.dwLock, 1u);
         EXPECT_EQ(line.Status.dwState & LINE_STATUS_LOCKED, LINE_STATUS_LOCKED);
       }},
      {"unlock of an FXS line", IOCTL_LOCK_LINE, L(fxs, {0}), {{W(0xD2, 0, fxs)}},
       [](TBoard& b) { b.Lines[kLineFxs].dwLock = 1; b.Lines[kLineFxs].Status.dwState = LINE_STATUS_LOCKED; },
       [](const TLine& line) {
         // The setup had locked the line by hand. Without that an unlock sends nothing, as the
         // next case shows.
         EXPECT_EQ(line.dwLock, 0u);
         EXPECT_EQ(line.Status.dwState, 0u);
         // The events field marks which state bits changed, so the bit is set here although the
         // state itself is now clear.
         EXPECT_EQ(line.Status.dwEvents, LINE_STATUS_LOCKED) << "unlocking reports bit 24 clear";
       }},
      {"unlock of an unlocked FXO line", IOCTL_LOCK_LINE, L(fxo, {0}), {}, nullptr,
       [](const TLine& line) { EXPECT_EQ(line.Status.dwEvents, 0u); }},
      {"tone on", IOCTL_GEN_TONE, L(fxs, {1000}), {{W(0x95, 1, fxs), 1000}}},
      {"tone off", IOCTL_GEN_TONE, L(fxs, {0}), {{W(0x95, 0, fxs), 0}}},
      {"tone on an E1 time slot in call", IOCTL_GEN_TONE, L(kLineE1, {440}), {{W(0x95, 1, kLineE1), 440}},
       [](TBoard& b) { b.Lines[kLineE1].dwE1CallState = 4; b.Lines[kLineE1].dwIcos = 1; }},
      {"phone parameters", IOCTL_SET_PHONE_PARAMS, L(fxom, {15, 3}), {{W(0x91, 15, fxom)}, {W(0x92, 3, fxom)}}},
      {"connect mode", IOCTL_SET_CONNECT_MODE, L(fxo, {2}), {{W(0x9C, 2, fxo)}}},
      {"polarity reversal", IOCTL_SET_POLARITY_REVERSAL, L(fxom, {1}), {{W(0x71, 1, fxom)}}},
      {"break detection, threshold 0 goes as 1", IOCTL_SET_BREAK_DETECTION_PARAMS, L(fxo, {2, 0}),
       {{W(0xD3, 2, fxo)}, {W(0xD4, 1, fxo)}}},
      {"break detection, threshold 7", IOCTL_SET_BREAK_DETECTION_PARAMS, L(fxo, {0, 7}),
       {{W(0xD3, 0, fxo)}, {W(0xD4, 7, fxo)}}},
      {"caller-ID mode 4 goes as 11", IOCTL_SET_AON_PARAMS, L(fxo, {4, 9, 9, 9, 9}),
       {{0xCF800004, fxo, 0, 0, 0x41}, {W(0xA6, 11, fxo)}}, nullptr,
       [](const TLine& line) {
         // The record keeps the mode as the caller gave it; only the command word carries 11.
         EXPECT_EQ(line.Params.dwAonMode, 4u);
         // The request carried four nines, which mode 4 must not store.
         EXPECT_EQ(line.Params.dwAonAmplitude, 0u) << "only modes 1 and 2 keep the four values";
       }},
      {"caller-ID mode 11", IOCTL_SET_AON_PARAMS, L(fxo, {11, 0, 0, 0, 0}), {{W(0xA6, 11, fxo)}}},
      {"caller-ID mode 2 keeps its values for the re-send", IOCTL_SET_AON_PARAMS, L(fxom, {2, 1, 2, 3, 4}),
       {{W(0xA6, 2, fxom)}}, nullptr,
       [](const TLine& line) {
         // The packet carries only the mode, so the line record is the one place where the four
         // values remain. The first and the last are checked.
         EXPECT_EQ(line.Params.dwAonAmplitude, 1u);
         EXPECT_EQ(line.Params.dwAonRetries, 4u);
       }},
      {"FXS parameters", IOCTL_SET_FXS_PARAMETERS, Bytes(Fxs()),
       {{W(0x42, 0, fxs), 5000u << 16 | 150, 250u << 24 | 20u << 16 | 600, 1},
        {W(0xD9, 0xF7, fxs)},
        {W(0xDA, 1, fxs)},
        {W(0xB2, 3, fxs)},
        {W(0xD5, 0xFF, fxs), 65535u << 16 | 40},
        {W(0xB0, 1, fxs)},
        {W(0xDE, 3, fxs)}}},
      {"FXO parameters", IOCTL_SET_FXO_PARAMETERS, Bytes(Fxo()),
       {{W(0x43, 0, fxom), 400u << 16 | 300, 40u << 24 | 60u << 16 | 5000},
        {W(0xD9, 6, fxom)},
        {W(0xDA, 0xF2, fxom)},
        {W(0xD5, 0xFF, fxom), 30u << 16 | 70},
        {W(0xDB, 0, fxom), 2000}}},
      // Record and play path: stored, sent while the path runs.
      {"volume while not playing is only stored", IOCTL_SET_VOLUME_PARAMS, L(fxo, {9}), {}, nullptr,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwPlayVolume, 9u); }},
      {"volume while playing goes to the voice resource", IOCTL_SET_VOLUME_PARAMS, L(fxo, {9}),
       {{W(0xC7, 9, voice)}}, Plays},
      {"gain while recording", IOCTL_SET_GAIN_PARAMS, L(fxo, {7}), {{W(0xB3, 7, voice)}}, Records,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwRecordGain, 7u); }},
      {"gain while recording the oscilloscope is only stored", IOCTL_SET_GAIN_PARAMS, L(fxo, {7}), {},
       [](TBoard& b) { b.Lines[kLineFxo].dwCurRecMode = 128; }},
      {"AGC while recording", IOCTL_SET_AGC_REC_PARAMS, L(fxo, {3, 4, 5, 1}),
       {{W(0xA1, 3, voice)}, {W(0xA2, 4, voice)}, {W(0x8C, 5, voice)}}, Records},
      {"AGC off while recording", IOCTL_SET_AGC_REC_PARAMS, L(fxo, {0, 4, 5, 0}), {{W(0xA1, 0, voice)}}, Records,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwAgcTime, 4u); }},
      {"VOX on while recording", IOCTL_SET_VOX_PARAMS, L(fxo, {5, 6, 7}),
       {{W(0xBF, 1, voice)}, {W(0x99, 6, voice)}, {W(0x9A, 7, voice)}}, Records,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwVoxOn, 1u); }},
      {"DTMF filtering changed while recording", IOCTL_SET_DTMF_FILTERING, L(fxo, {9}), {{W(0x8D, 1, voice)}}, Records},
      {"DTMF filtering unchanged", IOCTL_SET_DTMF_FILTERING, L(fxo, {0}), {}, Records},
      {"noise canceller while recording", IOCTL_SET_NOISE_CANCELER_PARAMS, L(fxo, {2, 3}),
       {{W(0x8C, 2, voice)}, {W(0xA2, 3, voice)}}, Records,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwAgcNoiseThreshold, 2u); }},
      {"play option while playing", IOCTL_SET_PLAY_OPTION, L(fxo, {255}), {{W(0x82, 255, voice)}}, Plays},
      // Detectors and tones: the hardware or the ICOS resource takes them.
      {"echo canceller on an idle FXS line without ICOS is only stored", IOCTL_SET_ECHO_CANCELLER,
       EchoShort(fxs, 1, 1),
       {}, nullptr,
       [](const TLine& line) {
         // No packet is expected, so the record is the only trace of the request.
         EXPECT_EQ(line.Params.dwEchoCanceller, 1u);
         EXPECT_EQ(line.Params.dwResidualEcho, 1u);
         // 9 is what the line held before; the zeros were cut off the request by EchoShort().
         EXPECT_EQ(line.Params.dwNoiseThreshold, 9u) << "the short form keeps the noise values";
       }},
      {"echo canceller on hardware that cancels echo", IOCTL_SET_ECHO_CANCELLER,
       Bytes(TEchoCancellerParams{kLineSlot, fxo, 1, 0, 20, -30, 2}),
       {{W(0xAF, 1, fxo)}, {W(0x88, 0, fxo)}, {W(0x41, 3, fxo), 20u << 16 | 0xE2u << 8 | 2}},
       [](TBoard& b) { b.dwHardwareMask[kLineFxo] = LINE_HW_CANCELS_ECHO; }},
      {"DTMF detector on hardware that detects DTMF", IOCTL_SET_DTMF_DETECTOR, L(fxo, {0}), {{W(0xDA, 0, fxo)}},
       [](TBoard& b) { b.dwHardwareMask[kLineFxo] = LINE_HW_DETECTS_DTMF; }},
      {"DTMF detector unchanged", IOCTL_SET_DTMF_DETECTOR, L(fxo, {1}), {},
       [](TBoard& b) { b.dwHardwareMask[kLineFxo] = LINE_HW_DETECTS_DTMF; }},
      {"DTMF sensitivity on hardware that detects DTMF", IOCTL_SET_DTMF_SENSIBILITY, L(fxo, {4}),
       {{W(0xD8, 4, fxo)}}, [](TBoard& b) { b.dwHardwareMask[kLineFxo] = LINE_HW_DETECTS_DTMF; }},
      {"level mode on an H.100 line", IOCTL_SET_LEVEL_MODE, L(kLineH100, {5}), {{W(0xAA, 1, kLineH100)}}},
      {"level mode without ICOS is only stored", IOCTL_SET_LEVEL_MODE, L(fxo, {5}), {}, nullptr,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwLevelMode, 1u); }},
      {"DTMF dial level with ICOS", IOCTL_SET_DTMF_DIAL_LEVEL, L(fxo, {3}), {{W(0xD5, 3, fxo)}}, WithIcos,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwDtmfDialLevel, 3u); }},
      {"PBX tone level without ICOS is only stored", IOCTL_SET_PBX_TONE_LEVEL, L(fxo, {3}), {}, nullptr,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwPbxToneLevel, 3u); }},
      {"tone level with ICOS", IOCTL_SET_TONE_LEVEL, L(fxs, {2}), {{W(0xD7, 2, fxs)}}, WithIcos},
      {"PBX tone with ICOS", IOCTL_GEN_PBX_TONE, L(fxs, {15, 1}), {{W(0x94, 1, fxs)}, {W(0x96, 15, fxs)}}, WithIcos},
      {"VAD with ICOS", IOCTL_SET_VAD_PARAMS, L(fxs, {6}), {{W(0x9D, 6, fxs)}}, WithIcos},
      {"ACCU on with ICOS", IOCTL_SET_ACCU_PARAMS, L(kLineAccu, {2, 9, 10}),
       {{W(0xA9, 1, kLineAccu)}, {W(0xA7, 9, kLineAccu)}, {W(0xA8, 10, kLineAccu)}}, WithIcos,
       [](const TLine& line) { EXPECT_EQ(line.Params.dwAccuOn, 1u); }},
  };
}

// Joins the line fixture to the case table, so every case runs on a freshly set up board and none
// sees what another stored.
class LineCommandsTest : public LineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LineCommandsTest, TheRequestSendsItsCommandWords) {
  const Case& c = GetParam();
  if (c.setup) {
    // Must come before Send(), as the driver decides from the line's state whether to send or only
    // store.
    c.setup(Board());
  }
  EXPECT_EQ(Send(c.code, c.input), c.status);
  // Compares all packets at once, so an extra packet, a missing one or a different order fails the
  // case.
  EXPECT_EQ(TakeIoctl(), c.packets);
  if (c.check) {
    // The line number follows the 4-byte board handle in each of these records, so byte 4 is its
    // low byte. That is enough for lines below 256.
    c.check(Line(c.input[4]));
  }
}

// Test names may hold only letters, digits and underscores, so all else becomes an underscore.
// Names must stay different after that: two cases that differ only in punctuation would clash.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // have.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// The cases are built outside any fixture, with no board at hand, so setups and checks are
// functions that get the board or line when the test runs.
INSTANTIATE_TEST_SUITE_P(Requests, LineCommandsTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace qmx
