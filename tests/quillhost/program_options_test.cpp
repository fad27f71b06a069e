// The quillhost command line and the machine file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "quillhost/program_options.h"

namespace {

using quillhost::ProgramOptions;

// Covers both spellings of a value: "--socket" takes the next argument, while "--machine=m.txt"
// carries its value after the equals sign.
TEST(ProgramOptions, ParsesEachOption) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(quillhost::ParseProgramOptions({"--socket", "/tmp/s", "--machine=m.txt", "--log", "l.txt",
                                              "--foreground", "--driver", "d.so", "--command", "status"},
                                             &o, &error))
      << error;
  EXPECT_EQ(o.socketPath, "/tmp/s");
  EXPECT_EQ(o.machineFile, "m.txt");
  EXPECT_EQ(o.logFile, "l.txt");
  EXPECT_EQ(o.driverPath, "d.so");
  EXPECT_TRUE(o.foreground);
  ASSERT_TRUE(o.command);
  EXPECT_EQ(*o.command, "status");
  EXPECT_FALSE(o.help);
  // Parses into the same object again. The first parse left "status" in o.command, so finding it
  // empty afterwards shows that a parse does not keep earlier results.
  ASSERT_TRUE(quillhost::ParseProgramOptions({"--help"}, &o, &error));
  EXPECT_TRUE(o.help);
  EXPECT_FALSE(o.command);
}

TEST(ProgramOptions, RejectsWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--sockets", "x"}, "unknown option --sockets"},
      {{"status"}, "unknown option status"},
      {{"--socket"}, "--socket needs a value"},
      {{"--log="}, "--log needs a value"},
      {{"--foreground=yes"}, "--foreground takes no value"},
      {{"--command"}, "--command needs a value"},
  };
  // Options and error start fresh for each case, so no message can be left over from the case
  // before. The text must match exactly, and "--log=" with nothing after the sign counts as a
  // missing value.
  for (const Case& c : cases) {
    ProgramOptions o;
    std::string error;
    EXPECT_FALSE(quillhost::ParseProgramOptions(c.args, &o, &error));
    EXPECT_EQ(error, c.error);
  }
}

// An empty file name selects the default machine, compared here by its number of boards.
TEST(LoadMachine, DefaultFileOrClearError) {
  qboard::MachineDesc machine;
  std::string error;
  ASSERT_TRUE(quillhost::LoadMachine("", &machine, &error));
  EXPECT_EQ(machine.boards.size(), qboard::DefaultMachine().boards.size());

  EXPECT_FALSE(quillhost::LoadMachine("/nonexistent/machine.txt", &machine, &error));
  EXPECT_EQ(error, "cannot read the machine file /nonexistent/machine.txt: No such file or directory");

  char path[] = "/tmp/quill-machine-XXXXXX";
  // mkstemp fills in the X's in place, so path must be a writable array. The descriptor is closed
  // at once because the text is written by name.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "board QuillMX\n  factory 0x00161001\n  attic FXS 4\n";
  ASSERT_TRUE(quillhost::LoadMachine(path, &machine, &error)) << error;
  ASSERT_EQ(machine.boards.size(), 1u);
  EXPECT_EQ(machine.boards[0].factoryNumber, 0x00161001u);

  std::ofstream(path) << "board QuillMX\n  wings 2\n";
  EXPECT_FALSE(quillhost::LoadMachine(path, &machine, &error));
  // rfind from position 0 is a prefix test, which leaves the wording after the line number open.
  EXPECT_EQ(error.rfind(std::string("machine file ") + path + ": line 2", 0), 0u) << error;
  std::remove(path);
}

}  // namespace
