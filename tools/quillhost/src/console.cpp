/*
 * Splits a command line into words, looks the first one up in a locked table and runs its
 * function, which gets the words with the name in front. A line that cannot be split or a name
 * that is not found gives a reply with ok false, and a blank line gives a default reply.
 */
#include "quillhost/console.h"

#include <algorithm>

namespace quillhost {

bool SplitCommandLine(std::string_view line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n') {
      ++i;
      continue;
    }
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') {
      // Quotes may open in the middle of a word: a"b c"d gives the one word ab cd, and "" gives an
      // empty word. A backslash escapes just inside quotes.
      if (line[i] != '"') {
        word += line[i++];
        continue;
      }
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i++];
      }
      if (i == line.size()) return false;
      ++i;
    }
    words->push_back(std::move(word));
  }
  return true;
}

bool Console::Register(std::string name, std::string usage, std::string summary, CommandFn fn) {
  if (name.empty() || !fn) return false;
  std::lock_guard guard(lock_);
  // emplace keeps the first command of a name, so a duplicate returns false.
  return commands_.emplace(std::move(name), Command{std::move(usage), std::move(summary), std::move(fn)}).second;
}

CommandReply Console::Execute(std::string_view line) const {
  std::vector<std::string> words;
  if (!SplitCommandLine(line, &words)) return {false, "unclosed quote"};
  if (words.empty()) return {};
  CommandFn fn;
  {
    std::lock_guard guard(lock_);
    auto it = commands_.find(words[0]);
    if (it == commands_.end()) return {false, "unknown command '" + words[0] + "' (try 'help')"};
    // Copied out so that it runs without the lock: help calls HelpText, which takes the same lock.
    fn = it->second.fn;
  }
  return fn(words);
}

std::string Console::HelpText() const {
  std::lock_guard guard(lock_);
  size_t width = 0;
  for (const auto& [name, command] : commands_) width = std::max(width, command.usage.size());
  std::string text;
  for (const auto& [name, command] : commands_) {
    if (!text.empty()) text += '\n';
    text += command.usage + std::string(width - command.usage.size() + 2, ' ') + command.summary;
  }
  return text;
}

}  // namespace quillhost
