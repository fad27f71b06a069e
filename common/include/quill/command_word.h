// TLineCommand: the 32-bit command word for a board's DSP. Opcode in bits 31-24, an 8-bit
// parameter in bits 23-16, the line in bits 15-0; multi-word commands carry further u32
// words after it, and the opcode of the first word decides how the batch is handled.
#pragma once

#include <ntdef.h>

typedef ULONG TLineCommand;

#define LINE_COMMAND(Opcode, Param, Line) \
  ((TLineCommand)((((ULONG)(Opcode) & 0xFFu) << 24) | (((ULONG)(Param) & 0xFFu) << 16) | ((ULONG)(Line) & 0xFFFFu)))

#define LINE_COMMAND_OPCODE(Word) ((ULONG)(Word) >> 24)
#define LINE_COMMAND_PARAM(Word) (((ULONG)(Word) >> 16) & 0xFFu)
#define LINE_COMMAND_LINE(Word) ((ULONG)(Word) & 0xFFFFu)

// The word with its line field replaced (the queue's line translation).
#define LINE_COMMAND_WITH_LINE(Word, Line) (((ULONG)(Word) & 0xFFFF0000u) | ((ULONG)(Line) & 0xFFFFu))
