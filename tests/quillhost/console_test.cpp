// The console's command table and its word splitting.
#include <gtest/gtest.h>

#include "quillhost/console.h"

namespace {

TEST(SplitCommandLine, WordsAndQuotes) {
  struct Case {
    const char* line;
    bool ok;
    std::vector<std::string> words;
  };
  // Quotes group characters but do not end a word, so x"y z"w is the single word "xy zw". A pair
  // of quotes with nothing inside still counts as one empty word, and a backslash keeps a quote
  // literal inside quotes.
  const Case cases[] = {
      {"", true, {}},
      {"  status \t", true, {"status"}},
      {"ring 3", true, {"ring", "3"}},
      {"digits 3 \"12 34\"", true, {"digits", "3", "12 34"}},
      {"say \"a \\\"b\\\"\"", true, {"say", "a \"b\""}},
      {"x\"y z\"w", true, {"xy zw"}},
      {"\"\"", true, {""}},
      {"say \"open", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words;
    EXPECT_EQ(quillhost::SplitCommandLine(c.line, &words), c.ok);
    // After a failed split the content of the word list is left open, so it is compared only on
    // success.
    if (c.ok) {
      EXPECT_EQ(words, c.words);
    }
  }
}

TEST(Console, RegistersRunsAndLists) {
  quillhost::Console console;
  std::vector<std::string> seen;
  EXPECT_TRUE(console.Register("hangup", "hangup LINE", "puts a line on hook", [&](std::span<const std::string> args) {
    // The span does not own its strings, so they are copied for the check after the call. The
    // command name itself is the first entry.
    seen.assign(args.begin(), args.end());
    return quillhost::CommandReply{true, "done"};
  }));
  EXPECT_TRUE(console.Register("answer", "answer", "answers", [](std::span<const std::string>) {
    return quillhost::CommandReply{false, "nothing rings"};
  }));
  EXPECT_FALSE(console.Register("", "", "", [](std::span<const std::string>) { return quillhost::CommandReply{}; }));
  EXPECT_FALSE(console.Register("empty", "empty", "no handler", nullptr));

  quillhost::CommandReply reply = console.Execute(" hangup 7 ");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "done");
  EXPECT_EQ(seen, (std::vector<std::string>{"hangup", "7"}));
  EXPECT_FALSE(console.Execute("answer").ok);
  // A blank line names no command and counts as success, not as an unknown command.
  EXPECT_TRUE(console.Execute("   ").ok);
  EXPECT_FALSE(console.Execute("Hangup").ok);  // names are exact
  // The list is sorted, not kept in order of registration, and the usage column is as wide as its
  // longest entry: "answer" is padded to the 11 characters of "hangup LINE", then two blanks
  // follow.
  EXPECT_EQ(console.HelpText(), "answer       answers\nhangup LINE  puts a line on hook");
}

TEST(Console, CommandMayRegisterAnother) {
  quillhost::Console console;
  console.Register("load", "load", "adds a command", [&](std::span<const std::string>) {
    // The table changes while Execute is still running this handler, so Execute must not depend on
    // the table staying as it was during the call.
    console.Register("later", "later", "added", [](std::span<const std::string>) {
      return quillhost::CommandReply{true, "here"};
    });
    return quillhost::CommandReply{};
  });
  console.Execute("load");
  EXPECT_EQ(console.Execute("later").text, "here");
}

}  // namespace
