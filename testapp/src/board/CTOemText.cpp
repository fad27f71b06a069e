// OEM code page texts in fixed record fields.
#include <CTOemText.h>

#include <algorithm>
#include <cstring>

void WideToOemField(const WCHAR* pwszText, CHAR* pszField, size_t dstSize) {
  if (dstSize == 0) return;
  std::memset(pszField, 0, dstSize);
  if (!pwszText) return;
  // The OEM code page has one byte per character: n characters fill n bytes.
  size_t n = std::min(std::char_traits<char16_t>::length(pwszText), dstSize - 1);
  if (n == 0) return;
  int done = WideCharToMultiByte(CP_OEMCP, 0, pwszText, static_cast<int>(n), pszField, static_cast<int>(dstSize - 1),
                                 nullptr, nullptr);
  if (done <= 0) std::memset(pszField, 0, dstSize);
}

std::u16string OemFieldToWide(const CHAR* pszField, size_t size) {
  size_t n = static_cast<size_t>(std::find(pszField, pszField + size, '\0') - pszField);
  if (n == 0) return {};
  std::u16string text(n, u'\0');
  int done = MultiByteToWideChar(CP_OEMCP, 0, pszField, static_cast<int>(n), text.data(), static_cast<int>(n));
  text.resize(done > 0 ? static_cast<size_t>(done) : 0);
  return text;
}
