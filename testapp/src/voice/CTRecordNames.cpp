// Names of record files: the stamp of a recording and its place in the name.
#include <CTRecord.h>

#include <cstdio>

namespace {

// The extension's dot: the last '.' of the last path component; npos without one.
size_t ExtensionDot(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return dot;
  const size_t separator = name.find_last_of(u"\\/");
  return separator != std::u16string::npos && separator > dot ? std::u16string::npos : dot;
}

std::u16string Ascii(const char* pszText) { return std::u16string(pszText, pszText + std::char_traits<char>::length(pszText)); }

std::u16string Upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

}  // namespace

std::u16string RecordStamp(const SYSTEMTIME& time) {
  char szStamp[64];
  std::snprintf(szStamp, sizeof(szStamp), "[%02u.%02u.%04u][%02u-%02u-%02u]", time.wDay, time.wMonth, time.wYear,
                time.wHour, time.wMinute, time.wSecond);
  return Ascii(szStamp);
}

std::u16string RecordFileName(std::u16string name, DWORD dwDiskMode, BOOL blFax, const std::u16string& stamp) {
  const std::u16string extension = blFax ? u".hfm" : u".wav";
  // An earlier stamp goes: from the first '[' of the file name (never of its folder) to the extension's dot.
  const size_t separator = name.find_last_of(u"\\/");
  const size_t open = name.find(u'[', separator == std::u16string::npos ? 0 : separator + 1);
  size_t dot = ExtensionDot(name);
  if (open != std::u16string::npos && dot != std::u16string::npos && open < dot) {
    name.erase(open, dot - open);
    dot = open;
  }
  switch (dwDiskMode) {
    case DISK_WRITE_STAMPED:
      // A name without an extension is stamped too: unstamped, every recording would overwrite it.
      return (dot == std::u16string::npos ? name : name.substr(0, dot)) + stamp + extension;
    case DISK_WRITE_ONE_FILE:
      if (dot == std::u16string::npos) return name + extension;
      if (Upper(name.substr(dot)) == Upper(extension)) return name.substr(0, dot) + Upper(extension);
      return name.substr(0, dot) + extension;
    default:
      return std::u16string();
  }
}

std::u16string LaneFileName(const std::u16string& name, const char16_t* pwszSuffix, const std::u16string& stamp) {
  const size_t dot = ExtensionDot(name);
  return (dot == std::u16string::npos ? name : name.substr(0, dot)) + u"-" + pwszSuffix + u"-" + stamp + u".wav";
}
