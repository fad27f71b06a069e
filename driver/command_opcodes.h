// How the board command queue handles each opcode of a TLineCommand batch: which words
// carry lines to translate, where the packet is addressed, and the minor type of its
// monitor copy. The first word's opcode decides for the whole batch.
#pragma once

#include <ntdef.h>

enum TOpcodeHandling : UCHAR {
  OPCODE_UNKNOWN = 0,        // not a command of the board: nothing is queued
  OPCODE_PASS,               // queued as given, to the line's interface
  OPCODE_REAL_LINE,          // bits 15-0 := the line's real line
  OPCODE_VOICE_RESOURCE,     // bits 15-0 := the line's voice resource, to that resource
  OPCODE_SWITCH_PASS,        // queued as given, to the board's SWITCH
  OPCODE_SECOND_WORD,        // word 1 := the real line of word 1
  OPCODE_SECOND_WORD_SWITCH, // the same, to the SWITCH
  OPCODE_THIRD_WORD_SWITCH,  // word 2 := the real line of word 2, to the SWITCH
  OPCODE_LINK,               // words 2 and 3 are endpoints, to the SWITCH
  OPCODE_DROPPED,            // answered without queueing anything
};

// Where a packet is addressed (the address kind of __QueueCommand).
enum TQueueAddress : UCHAR {
  QUEUE_ADDRESS_INTERFACE = 0,  // the line's dwAddressID
  QUEUE_ADDRESS_VOICE = 1,      // the line's VoiceAddressID
  QUEUE_ADDRESS_SWITCH = 2,     // the board's dwSwitchID
  QUEUE_ADDRESS_DIRECT = 3,     // the address the caller passes
};

struct TOpcodeEntry {
  TOpcodeHandling Handling;
  TQueueAddress Address;
  UCHAR bMinor;      // monitor minor of the copy (major 2)
  UCHAR bMinWords;   // words the batch must carry for the handling
};

// The entry of an opcode (bits 31-24 of the first word).
const TOpcodeEntry* lpGetOpcodeEntry(ULONG dwOpcode);
