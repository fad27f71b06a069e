// The quillhost program's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qboard/machine_desc.h"

namespace quillhost {

struct ProgramOptions {
  std::string socketPath;   // --socket; empty: the default place
  std::string machineFile;  // --machine; empty: the embedded default machine
  std::string logFile;      // --log
  std::string driverPath;   // --driver; empty: the QuillMX module beside the program
  std::optional<std::string> command;  // --command: send it to a running host and exit
  bool foreground = false;  // --foreground: stay attached, with the console on standard input
  bool help = false;        // --help
};

// Options take their value as the next word or after '='. False with the reason in *error.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options, std::string* error);
std::string ProgramUsage();

// The machine of --machine FILE, or the default machine without one; false with the
// reason (a missing file, or the line that is wrong) in *error.
bool LoadMachine(const std::string& file, qboard::MachineDesc* machine, std::string* error);

// The QuillMX module of this build: beside the program, else where the build tree puts it.
std::string DefaultDriverPath();

}  // namespace quillhost
