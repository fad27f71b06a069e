// Display texts of the NEC sets: the display's character code, what a row of text shows (a
// clock, a number, words, a label), the words that are prompts of the set rather than a party's
// name, and the number run of a text. All bytes are code page 1251.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nec {

// What a display text shows.
enum TextKind : int {
  TEXT_NONE = 0,       // nothing to take (empty, a label or prompt of the set)
  TEXT_DATE_TIME = 2,  // a clock
  TEXT_WORDS = 3,      // a name or other words
  TEXT_NUMBER = 4,     // a number (or a text that may hold one)
  TEXT_LINE = 5,       // a line key label
};

struct TextClass {
  int kind = TEXT_NONE;
  bool decided = true;     // false: no rule matched, the call's state decides
  bool keyword = false;    // the text holds a call keyword ("CALL FROM", "BUSY" ...)
  const char* note = "";   // annotation of the kind (" - DateTime", " - TalkTime")
};

// The display code of a character as its code page 1251 byte.
std::uint8_t translateDisplayChar(std::uint8_t code);

// The rules for one text, first match wins; an undecided text is a number text unless the call
// already delivered something.
TextClass classifyText(std::string_view text);

bool hasLetter(std::string_view word);
// A word that is never a party's name: no letter, a prompt or label of the set.
bool isStopWord(std::string_view word);

// The first run of 3 or more characters among '0'..'9' and '*'; a shorter run counts only when
// it ends the text.
std::string findNumberRun(std::string_view text);

// The words of a text, separated by one or more blanks.
std::vector<std::string> splitWords(std::string_view text);

}  // namespace nec
