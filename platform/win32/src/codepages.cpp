/*
 * Converts text between code pages 1251 and 866, UTF-8 and UTF-16; iconv does the mapping and the
 * code here decides what becomes of input it refuses. DecodeText and EncodeText each take a
 * thread-local converter and run Convert with a callback that inserts a replacement or fails the
 * call. The string helpers and the exported Win32 conversions are layers over these two. Decoding
 * replaces the caller's string, while encoding appends to it.
 */
#include "codepages.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "errors.h"

namespace win32 {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
// GetACP and GetOEMCP below return these numbers as literals, so a change here must be made there
// too.
constexpr UINT kAnsiCodePage = 1251;
constexpr UINT kOemCodePage = 866;

struct CodePage {
  UINT id;
  const char* iconvName;
};
constexpr CodePage kCodePages[] = {{1251, "CP1251"}, {866, "CP866"}, {CP_UTF8, "UTF-8"}};

// Resolves the symbolic ids first, so 0 becomes 1251 and then CP1251. An id outside the table
// gives null, which the callers turn into ERROR_INVALID_PARAMETER.
const char* IconvName(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) codePage = kAnsiCodePage;
  if (codePage == CP_OEMCP) codePage = kOemCodePage;
  for (const CodePage& page : kCodePages) {
    if (page.id == codePage) return page.iconvName;
  }
  return nullptr;
}

bool IsUtf8(UINT codePage) { return codePage == CP_UTF8; }

// One converter per direction and thread, reset before each use.
class Converters {
 public:
  ~Converters() {
    for (auto& entry : open_) iconv_close(entry.second);
  }
  // The map keeps ownership, so callers must not close the result. IsUndefinedByte calls this in
  // the middle of an EncodeText conversion; that does not reset the running converter, because it
  // asks for the opposite direction and so for another entry.
  iconv_t Get(const char* to, const char* from) {
    auto key = std::make_pair(std::string(to), std::string(from));
    auto it = open_.find(key);
    if (it == open_.end()) it = open_.emplace(key, iconv_open(to, from)).first;
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> open_;
};
thread_local Converters t_converters;

// Runs iconv over the input; at each byte it refuses, `onError` is told the offset and gives
// how many input bytes to skip (0 fails the conversion).
template <class OnError>
bool Convert(iconv_t cd, const char* in, size_t inBytes, std::string* out, OnError onError) {
  char buffer[1024];
  const char* const start = in;
  while (inBytes > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, const_cast<char**>(&in), &inBytes, &dst, &room);
    // Output is stored before the error is looked at, so whatever onError appends to the same
    // string lands after the text already converted.
    out->append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    // The buffer is full; iconv has already advanced in and inBytes, so the next pass goes on from
    // there.
    if (errno == E2BIG) continue;
    size_t skip = onError(static_cast<size_t>(in - start));
    if (skip == 0) return false;
    // inBytes is unsigned, so a skip past the end would wrap it.
    skip = std::min(skip, inBytes);
    in += skip;
    inBytes -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

void AppendUnit(std::string* utf16, char16_t unit) { utf16->append(reinterpret_cast<const char*>(&unit), 2); }

// Length of the invalid UTF-8 stretch at `bad`: the lead byte and the continuation bytes
// that still belonged to it, replaced by one U+FFFD.
size_t BadUtf8Length(std::string_view in, size_t bad) {
  const auto lead = static_cast<unsigned char>(in[bad]);
  // For E2 82 41 the lead asks for 3 bytes, but 41 is no continuation byte, so the length is 2 and
  // the A is converted next. A stray continuation byte counts as 1.
  size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t length = 1;
  while (length < expected && bad + length < in.size() &&
         (static_cast<unsigned char>(in[bad + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// True for a byte the code page leaves undefined (1251's 0x98).
bool IsUndefinedByte(const char* name, char16_t unit) {
  // Asked only about units the code page could not encode. In 1251, U+0098 gives true because byte
  // 0x98 does not decode; U+00E9 gives false because byte 0xE9 is defined, as another letter.
  if (unit < 0x80 || unit > 0xFF) return false;
  char byte = static_cast<char>(unit);
  char* in = &byte;
  size_t inBytes = 1;
  char16_t decoded;
  char* dst = reinterpret_cast<char*>(&decoded);
  size_t room = sizeof decoded;
  return iconv(t_converters.Get("UTF-16LE", name), &in, &inBytes, &dst, &room) == static_cast<size_t>(-1);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

DWORD DecodeText(UINT codePage, std::string_view in, bool strict, std::u16string* out) {
  const char* name = IconvName(codePage);
  if (!name) return ERROR_INVALID_PARAMETER;
  std::string utf16;
  iconv_t cd = t_converters.Get("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return ERROR_INVALID_PARAMETER;
  bool ok = Convert(cd, in.data(), in.size(), &utf16, [&](size_t bad) -> size_t {
    if (!IsUtf8(codePage)) {
      // A byte the code page leaves undefined stands for the control character of its value.
      AppendUnit(&utf16, static_cast<unsigned char>(in[bad]));
      return 1;
    }
    // strict matters for UTF-8 alone; in a single-byte page the branch above has already accepted
    // the byte.
    if (strict) return 0;
    AppendUnit(&utf16, kReplacement);
    return BadUtf8Length(in, bad);
  });
  if (!ok) return ERROR_NO_UNICODE_TRANSLATION;
  out->resize(utf16.size() / 2);
  std::memcpy(out->data(), utf16.data(), out->size() * 2);
  return ERROR_SUCCESS;
}

DWORD EncodeText(UINT codePage, std::u16string_view in, bool strict, char defaultChar, bool* usedDefault,
                 std::string* out) {
  const char* name = IconvName(codePage);
  if (!name) return ERROR_INVALID_PARAMETER;
  iconv_t cd = t_converters.Get(name, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return ERROR_INVALID_PARAMETER;
  *usedDefault = false;
  const char* bytes = reinterpret_cast<const char*>(in.data());
  bool ok = Convert(cd, bytes, in.size() * 2, out, [&](size_t badByte) -> size_t {
    // iconv counts bytes, while the view counts 16-bit units: byte offset 6 is unit 3.
    const size_t bad = badByte / 2;
    const char16_t unit = in[bad];
    // A valid pair is one character, so U+1F600 (D83D DE00) yields one default character and skips
    // 4 bytes; a lone half skips 2.
    const bool pair = IsHighSurrogate(unit) && bad + 1 < in.size() && IsLowSurrogate(in[bad + 1]);
    if (IsUtf8(codePage)) {
      if (strict) return 0;
      out->append("\xEF\xBF\xBD");  // U+FFFD for a lone surrogate
      return 2;
    }
    if (IsUndefinedByte(name, unit)) {
      out->push_back(static_cast<char>(unit));  // the undefined bytes, as decoding gives them
      return 2;
    }
    out->push_back(defaultChar);
    *usedDefault = true;
    return pair ? 4 : 2;
  });
  return ok ? ERROR_SUCCESS : ERROR_NO_UNICODE_TRANSLATION;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::u16string wide;
  DecodeText(CP_ACP, ansi, false, &wide);
  return WideToUtf8(wide);
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string utf8;
  bool usedDefault = false;
  EncodeText(CP_UTF8, wide, false, '?', &usedDefault, &utf8);
  return utf8;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string ansi;
  bool usedDefault = false;
  // Broken UTF-8 first becomes U+FFFD, which 1251 lacks, so it ends up as a question mark.
  EncodeText(CP_ACP, Utf8ToWide(utf8), false, '?', &usedDefault, &ansi);
  return ansi;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string wide;
  DecodeText(CP_UTF8, utf8, false, &wide);
  return wide;
}

}  // namespace win32

using namespace win32;

namespace {

// Counts the units up to and including the zero, so "ab" gives 3.
template <class Char>
int TerminatedLength(const Char* text) {
  int length = 0;
  while (text[length]) ++length;
  return length + 1;  // the terminator is converted too
}

}  // namespace

extern "C" UINT WINAPI GetACP(void) { return 1251; }
extern "C" UINT WINAPI GetOEMCP(void) { return 866; }

// Returns the number of units, or 0 with the last error set; empty input is refused, so 0 can
// stand for failure. With cchWideChar 0 nothing is written and the result is the size to allocate.
extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = CodePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;
  if (dwFlags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const int length = cbMultiByte == -1 ? TerminatedLength(lpMultiByteStr) : cbMultiByte;
  std::u16string wide;
  DWORD error = DecodeText(CodePage, std::string_view(lpMultiByteStr, static_cast<size_t>(length)),
                           (dwFlags & MB_ERR_INVALID_CHARS) != 0, &wide);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  const auto needed = static_cast<int>(wide.size());
  if (cchWideChar == 0) return needed;
  if (cchWideChar < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Copied only once the whole result is known to fit, so a failing call leaves the buffer
  // untouched. A terminator is present only if the input length covered one.
  std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
  return needed;
}

extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar) {
  // With UTF-8 as the target, a default character or a request to report its use is refused.
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed =
      CodePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS;
  if (dwFlags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const int length = cchWideChar == -1 ? TerminatedLength(lpWideCharStr) : cchWideChar;
  std::string bytes;
  bool usedDefault = false;
  DWORD error = EncodeText(CodePage, std::u16string_view(lpWideCharStr, static_cast<size_t>(length)),
                           (dwFlags & WC_ERR_INVALID_CHARS) != 0, lpDefaultChar ? *lpDefaultChar : '?',
                           &usedDefault, &bytes);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  // Set before the size checks, so a size query reports it too.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  const auto needed = static_cast<int>(bytes.size());
  if (cbMultiByte == 0) return needed;
  if (cbMultiByte < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
  return needed;
}
