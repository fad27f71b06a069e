/*
 * Sorts a name by its prefix: names under "\\.\pipe\" give the pipe's name in UTF-8, other "\\.\"
 * names are kept whole as devices, and the rest become file system paths.
 */
#include "paths.h"

#include <algorithm>

#include "codepages.h"

namespace win32 {
namespace {

constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
constexpr std::u16string_view kPipeFolder = u"pipe\\";

// Folds only A to Z, and only in text, so prefix must be in lower case: "PIPE\x" matches
// u"pipe\\", but no text matches a prefix holding a capital.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

ParsedName ParseName(const std::u16string& name) {
  std::u16string_view view(name);
  if (view.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    std::u16string_view rest = view.substr(kDevicePrefix.size());
    if (StartsWithNoCase(rest, kPipeFolder)) {
      return {NameKind::kPipe, {}, WideToUtf8(rest.substr(kPipeFolder.size())), {}};
    }
    return {NameKind::kDevice, name, {}, {}};
  }
  return {NameKind::kPath, {}, {}, FilePath(name)};
}

std::string FilePath(const std::u16string& name) {
  std::string path = WideToUtf8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace win32
