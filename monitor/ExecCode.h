// The events a line's decoder reports and its event chain turns into board commands.
#pragma once

enum ExecCode : int {
  EXEC_LINE_RESET = 1,
  EXEC_HOOK_OFF = 2,
  EXEC_INCOMING_ANSWERED = 3,
  EXEC_OUTGOING_STARTED = 4,
  EXEC_HOOK_ON = 5,
  EXEC_RING = 6,
  EXEC_KEY_DIGIT = 7,
  EXEC_OUTPUT_CHAR = 8,
  EXEC_INPUT_TEXT = 9,
  EXEC_INPUT_CHAR = 10,
  EXEC_GROUP_END = 11,
};
