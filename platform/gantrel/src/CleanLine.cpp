// Trimming blanks in place.
#include <SWText.h>

namespace {

template <typename Char>
void Trim(Char* text) {
  if (!text) return;
  auto blank = [](Char c) { return c == ' ' || c == '\t'; };
  Char* start = text;
  while (blank(*start)) ++start;
  // Marks one past the last non-blank, so inner blanks stay: "  a b " becomes "a b". With blanks
  // alone it stays at start and the result is empty.
  Char* end = start;
  for (Char* p = start; *p; ++p) {
    if (!blank(*p)) end = p + 1;
  }
  Char* out = text;
  for (Char* p = start; p < end; ++p) *out++ = *p;
  *out = 0;
}

}  // namespace

void CleanLine(WCHAR* pwszText) { Trim(pwszText); }
void CleanLine(char* pszText) { Trim(pszText); }
