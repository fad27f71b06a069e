// The console on standard input: reads command lines on its own thread, runs them
// through the command table and writes the replies. End of input ends the reader only.
#pragma once

#include <string>
#include <thread>

#include "quillhost/console.h"

namespace quillhost {

class ConsoleReader {
 public:
  ConsoleReader(const Console& console, int inFd, int outFd);
  ~ConsoleReader();  // stops
  ConsoleReader(const ConsoleReader&) = delete;
  ConsoleReader& operator=(const ConsoleReader&) = delete;

  void Start();
  void Stop();

 private:
  void Run();
  void Handle(const std::string& line);
  void Put(const std::string& text);

  const Console& console_;
  const int in_;
  const int out_;
  const bool prompt_;
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace quillhost
