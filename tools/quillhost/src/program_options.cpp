/*
 * Turns the command line into ProgramOptions and finds what the host needs from it: the machine
 * description and the driver module. Parsing only records text, and an empty path means the option
 * was not given; main and LoadMachine then choose the default. Functions that can fail return
 * false and leave a message in error for main to print.
 */
#include "quillhost/program_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qboard/machine_desc.h"

#ifndef QUILLHOST_DRIVER_RELPATH
#define QUILLHOST_DRIVER_RELPATH "quillmx.so"
#endif

namespace quillhost {
namespace {

constexpr char kModuleName[] = "quillmx.so";

// Ties an option name to the string member it fills, so a further path option needs only a row in
// kValueOptions and a line in the usage text.
struct ValueOption {
  const char* name;
  std::string ProgramOptions::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"--socket", &ProgramOptions::socketPath},
    {"--machine", &ProgramOptions::machineFile},
    {"--log", &ProgramOptions::logFile},
    {"--driver", &ProgramOptions::driverPath},
};

std::string ProgramFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink does not end the text with a zero, so the length has to come from n.
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  // For /opt/q/quillhost this gives /opt/q. A program directly in / gives an empty string, which
  // still works because callers append "/" and a name.
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace

std::string ProgramUsage() {
  return "usage: quillhost [options]\n"
         "  --socket PATH     the host socket (default: $QUILL_HOST_SOCKET, else the runtime folder's host.sock)\n"
         "  --machine FILE    the boards of the machine (default: the embedded default machine)\n"
         "  --log FILE        append the host's and the driver's log lines to FILE\n"
         "  --driver PATH     the driver module (default: the QuillMX module beside the program)\n"
         "  --foreground      stay in the foreground with a console on standard input\n"
         "  --command \"...\"   send one console command to the running host and print its reply\n"
         "  --help            show this text\n"
         "Console commands: help, status, quit. SIGINT and SIGTERM shut the machine down cleanly.";
}

bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options, std::string* error) {
  *options = {};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    // Splits at the first '=' only, so --socket=/tmp/a=b gives the value /tmp/a=b. Arguments that
    // don't start with "--" are left whole.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Takes the text after '=' if there was one, even if empty, else the next argument, whatever
    // it looks like. Moving i on keeps the loop from reading that value as an option.
    auto value = [&](std::string* out) {
      if (inlineValue) {
        *out = *inlineValue;
      } else if (i + 1 < args.size()) {
        *out = args[++i];
      } else {
        *error = arg + " needs a value";
        return false;
      }
      return true;
    };
    auto flag = [&](bool* out) {
      if (inlineValue) {
        *error = arg + " takes no value";
        return false;
      }
      *out = true;
      return true;
    };
    bool ok;
    if (arg == "--help" || arg == "-h") {
      ok = flag(&options->help);
    } else if (arg == "--foreground") {
      ok = flag(&options->foreground);
    } else if (arg == "--command") {
      // Unlike the path options, an empty command is accepted: the optional is then set, and main
      // sends it.
      std::string command;
      ok = value(&command);
      options->command = command;
    } else {
      const ValueOption* match = nullptr;
      for (const ValueOption& o : kValueOptions) {
        if (arg == o.name) match = &o;
      }
      if (!match) {
        *error = "unknown option " + arg;
        return false;
      }
      ok = value(&(options->*match->field));
      // An empty path would later be taken for "not given" and silently replaced by the default,
      // so --log= is refused.
      if (ok && (options->*match->field).empty()) {
        *error = arg + " needs a value";
        ok = false;
      }
    }
    if (!ok) return false;
  }
  return true;
}

bool LoadMachine(const std::string& file, qboard::MachineDesc* machine, std::string* error) {
  if (file.empty()) {
    *machine = qboard::DefaultMachine();
    return true;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot read the machine file " + file + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  qboard::MachineParseResult parsed = qboard::ParseMachine(text.str());
  if (!parsed.ok) {
    *error = "machine file " + file + ": " + parsed.error;
    return false;
  }
  // Text that parses can still describe a machine that is refused here; an empty string means no
  // problem was found. The caller's machine is assigned only after both checks, so a failure
  // leaves it untouched.
  std::string problem = qboard::NormaliseMachine(parsed.machine);
  if (!problem.empty()) {
    *error = "machine file " + file + ": " + problem;
    return false;
  }
  *machine = std::move(parsed.machine);
  return true;
}

std::string DefaultDriverPath() {
  const std::string folder = ProgramFolder();
  const std::string beside = folder + "/" + kModuleName;
  if (access(beside.c_str(), R_OK) == 0) return beside;
  std::error_code ignored;
  // Accepts a path whose last parts don't exist, so a missing module still gets a full path for
  // main's message. On an error the result is empty, which main's access check rejects.
  return std::filesystem::weakly_canonical(folder + "/" QUILLHOST_DRIVER_RELPATH, ignored).string();
}

}  // namespace quillhost
