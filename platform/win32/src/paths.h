// What a name given to CreateFile and the file functions stands for.
#pragma once

#include <string>

namespace win32 {

enum class NameKind { kDevice, kPipe, kPath };

struct ParsedName {
  NameKind kind;
  std::u16string device;  // kDevice: the whole "\\.\NAME"
  std::string pipe;       // kPipe: NAME of "\\.\pipe\NAME", UTF-8
  std::string path;       // kPath: the file system path, UTF-8 with '/' separators
};

ParsedName ParseName(const std::u16string& name);
// A path of the A or W file functions as the file system spells it.
std::string FilePath(const std::u16string& name);

}  // namespace win32
