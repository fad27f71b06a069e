/*
 * Builds a 256-entry table at compile time from short lists of opcodes that share one handling, so
 * that a lookup at run time is a single index. Each list names its entry once, and opcodes in no
 * list keep the unknown entry. A new opcode goes into exactly one list, and a duplicate stops the
 * build.
 */
#include "command_opcodes.h"

#include <quill/log_records.h>

namespace {

struct TOpcodeClass {
  TOpcodeEntry Entry;
  UCHAR abOpcodes[24];
  // Number of opcodes in use. The rest of the array is zero and must not be taken for opcode 0x00.
  ULONG dwCount;
};

constexpr TOpcodeEntry kPass{OPCODE_PASS, QUEUE_ADDRESS_INTERFACE, LOG_MINOR_INTERFACE_COMMAND, 1};
constexpr TOpcodeEntry kRealLine{OPCODE_REAL_LINE, QUEUE_ADDRESS_INTERFACE, LOG_MINOR_INTERFACE_COMMAND, 1};
constexpr TOpcodeEntry kVoice{OPCODE_VOICE_RESOURCE, QUEUE_ADDRESS_VOICE, LOG_MINOR_VOICE_COMMAND, 1};
constexpr TOpcodeEntry kSwitchPass{OPCODE_SWITCH_PASS, QUEUE_ADDRESS_SWITCH, LOG_MINOR_SWITCH_COMMAND, 1};
constexpr TOpcodeEntry kSecond{OPCODE_SECOND_WORD, QUEUE_ADDRESS_INTERFACE, LOG_MINOR_INTERFACE_COMMAND, 2};
constexpr TOpcodeEntry kSecondSwitch{OPCODE_SECOND_WORD_SWITCH, QUEUE_ADDRESS_SWITCH, LOG_MINOR_SWITCH_COMMAND, 2};
// The last value follows from the highest word the handling touches: word 2 needs a batch of 3,
// and a link's word 3 needs 4.
constexpr TOpcodeEntry kThirdSwitch{OPCODE_THIRD_WORD_SWITCH, QUEUE_ADDRESS_SWITCH, LOG_MINOR_SWITCH_COMMAND, 3};
constexpr TOpcodeEntry kLink{OPCODE_LINK, QUEUE_ADDRESS_SWITCH, LOG_MINOR_SWITCH_COMMAND, 4};
constexpr TOpcodeEntry kDropped{OPCODE_DROPPED, QUEUE_ADDRESS_INTERFACE, LOG_MINOR_INTERFACE_COMMAND, 1};
constexpr TOpcodeEntry kUnknown{OPCODE_UNKNOWN, QUEUE_ADDRESS_INTERFACE, LOG_MINOR_UNKNOWN_COMMAND, 1};

// The counts are written by hand and must match the lists: one too low leaves the last opcode
// unknown. The second list fills all 24 places, so another opcode there needs a larger array.
constexpr TOpcodeClass kClasses[] = {
    {kPass, {0x71, 0x91, 0x92, 0x9C, 0xA6, 0xAB, 0xAC, 0xAD, 0xAE, 0xB5, 0xBD, 0xC1, 0xD1, 0xD3, 0xD4}, 15},
    {kRealLine, {0x41, 0x42, 0x43, 0x88, 0x94, 0x95, 0x96, 0x9D, 0xA7, 0xA8, 0xA9, 0xAA,
                 0xAF, 0xB0, 0xB2, 0xD2, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDE}, 24},
    {kVoice, {0x82, 0x8C, 0x8D, 0x99, 0x9A, 0xA1, 0xA2, 0xB1, 0xB3, 0xBF, 0xC2, 0xC6, 0xC7}, 13},
    {kSwitchPass, {0x87, 0x89, 0x8A, 0x8F}, 4},
    {kSecond, {0xC8, 0xC9}, 2},
    {kSecondSwitch, {0x86, 0xCF}, 2},
    {kThirdSwitch, {0x85}, 1},
    {kLink, {0xCA, 0xCB}, 2},
    {kDropped, {0x93}, 1},
};

struct TOpcodeTable {
  TOpcodeEntry aEntries[256];
};

constexpr TOpcodeTable BuildTable() {
  TOpcodeTable Table{};
  for (TOpcodeEntry& Entry : Table.aEntries) {
    // Comes before the classes are applied, as they overwrite only their own opcodes.
    Entry = kUnknown;
  }
  for (const TOpcodeClass& Class : kClasses) {
    for (ULONG i = 0; i < Class.dwCount; ++i) {
      Table.aEntries[Class.abOpcodes[i]] = Class.Entry;
    }
  }
  return Table;
}

// Each opcode belongs to one class at most.
constexpr bool blClassesAreDisjoint() {
  ULONG dwSeen[256] = {};
  for (const TOpcodeClass& Class : kClasses) {
    for (ULONG i = 0; i < Class.dwCount; ++i) {
      // The count is tested before it is raised, so the first 0xB5 finds 0 and passes, while a
      // second would find 1 and fail.
      if (dwSeen[Class.abOpcodes[i]]++ != 0) {
        return false;
      }
    }
  }
  return true;
}
// Without this check, a later class would silently replace the entry of an earlier one.
static_assert(blClassesAreDisjoint());

constexpr TOpcodeTable kTable = BuildTable();

}  // namespace

// The mask keeps the index within 0 to 255, so the result is never null. Callers shift the opcode
// down first: 0xB5 finds the pass entry, but an unshifted 0xB5000003 would look up 0x03.
const TOpcodeEntry* lpGetOpcodeEntry(ULONG dwOpcode) { return &kTable.aEntries[dwOpcode & 0xFF]; }
