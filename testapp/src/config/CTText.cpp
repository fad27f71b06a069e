// Text helpers.
#include <CTText.h>

// Checks and edits zero-terminated wide strings in buffers that belong to the caller; nothing is
// allocated here. The copying routines cut text that is too long so that its terminator still
// fits, and AppendText only finds the end of the present text and leaves the rest to CopyText.
BOOL blIsStringTerminated(const WCHAR* pwszText, DWORD dwChars) {
  if (!pwszText || dwChars == 0) return FALSE;
  for (DWORD i = 0; i < dwChars; ++i) {
    if (pwszText[i] == 0) return TRUE;
  }
  return FALSE;
}

BOOL blFileExists(const WCHAR* pwszPath) {
  if (!pwszPath || !*pwszPath) return FALSE;
  DWORD attributes = GetFileAttributesW(pwszPath);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Blanks go from both ends, line breaks only from the right end. " ab\r\n" becomes "ab" and
// returns TRUE; "ab" returns FALSE because nothing changed.
BOOL blTrimLine(WCHAR* pwszText) {
  if (!pwszText) return FALSE;
  auto blank = [](WCHAR c) { return c == u' ' || c == u'\t'; };
  size_t length = 0;
  while (pwszText[length]) ++length;
  size_t end = length;
  while (end > 0 && (blank(pwszText[end - 1]) || pwszText[end - 1] == u'\r' || pwszText[end - 1] == u'\n')) --end;
  size_t start = 0;
  while (start < end && blank(pwszText[start])) ++start;
  if (start == 0 && end == length) return FALSE;
  // A forward copy suits the overlap, as the write index never passes the read index.
  for (size_t i = start; i < end; ++i) pwszText[i - start] = pwszText[i];
  pwszText[end - start] = 0;
  return TRUE;
}

void CopyPath(WCHAR* pwszTarget, const WCHAR* pwszSource) {
  if (!pwszTarget) return;
  size_t i = 0;
  // Stops after 255 characters, so the target needs room for 256.
  for (; pwszSource && i < 255 && pwszSource[i]; ++i) pwszTarget[i] = pwszSource[i];
  pwszTarget[i] = 0;
}

void CopyText(WCHAR* pwszTarget, size_t cchTarget, const WCHAR* pwszSource) {
  if (!pwszTarget || cchTarget == 0) return;
  size_t i = 0;
  for (; pwszSource && i + 1 < cchTarget && pwszSource[i]; ++i) pwszTarget[i] = pwszSource[i];
  pwszTarget[i] = 0;
}

void AppendText(WCHAR* pwszTarget, size_t cchTarget, const WCHAR* pwszSource) {
  if (!pwszTarget || cchTarget == 0) return;
  size_t used = 0;
  while (used + 1 < cchTarget && pwszTarget[used]) ++used;
  // If the target is full, used is cchTarget - 1 and CopyText has room for the terminator only.
  CopyText(pwszTarget + used, cchTarget - used, pwszSource);
}

std::u16string Utf16(const char* pszUtf8) {
  std::u16string text;
  int n = MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, nullptr, 0);
  if (n <= 1) return text;
  text.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, text.data(), n);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}
