// The host's console: a small table of named commands that components register into.
// The same table answers the console on standard input and the control socket.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillhost {

struct CommandReply {
  bool ok = true;
  std::string text;  // lines for the operator, without a final newline
};

// args[0] is the command's name; the rest are its words (double quotes group a word).
using CommandFn = std::function<CommandReply(std::span<const std::string> args)>;

class Console {
 public:
  // Adds a command; false when the name is taken or empty. `usage` is one line such as
  // "ring LINE" and `summary` says what it does; both show in `help`.
  bool Register(std::string name, std::string usage, std::string summary, CommandFn fn);
  // Runs one command line. An empty line answers nothing; an unknown command or a bad
  // quote is an error reply. Commands run outside the table's lock.
  CommandReply Execute(std::string_view line) const;
  // "usage  summary" lines in name order.
  std::string HelpText() const;

 private:
  struct Command {
    std::string usage;
    std::string summary;
    CommandFn fn;
  };

  mutable std::mutex lock_;
  std::map<std::string, Command> commands_;
};

// Splits a command line into words: blanks separate, double quotes group, and a
// backslash inside quotes takes the next character as it is. False on an unclosed quote.
bool SplitCommandLine(std::string_view line, std::vector<std::string>* words);

}  // namespace quillhost
