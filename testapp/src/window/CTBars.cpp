// The main window's tool bar and status bar.
#include <CTMainWindow.h>

#include <quill/interface_records.h>

#include <CTMessages.h>
#include <KorvetIds.h>
#include <KorvetResources.h>

#include <algorithm>
#include <string>

namespace {

// Builds the main window's tool bar and status bar and turns numbers into the texts of the status
// parts. A line text takes one path: Loaded fetches the pattern from the resources,
// FormatMessageText puts the number in, Utf8 converts the result, and SetPartText receives it as
// the argument of "%s", so a percent sign in it stays plain text. Board loads skip the resources
// and are put together directly.
#define TOOLBAR_STYLE 0x800100u
#define STATUSBAR_STYLE 0x4000100u

// Parts 0 and 1 for the line count and the current line, then one for each of 16 boards.
constexpr int kStatusEdges[KORVET_STATUS_PARTS] = {100,  200,  400,  600,  800,  1000, 1200, 1400, 1600,
                                                   1800, 2000, 2200, 2400, 2600, 2800, 3000, 3200, -1};

// The first call only measures and the second writes. The length is passed explicitly, so no
// terminating zero is counted; a failed measurement gives 0 and so an empty result.
std::string Utf8(const std::u16string& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  }
  return bytes;
}

// LoadStringW returns the length without the terminator, or 0 for a missing string, which becomes
// an empty text.
std::u16string Loaded(HINSTANCE hInstance, DWORD dwId) {
  WCHAR wszText[256];
  int n = LoadStringW(hInstance, dwId, wszText, 256);
  return std::u16string(wszText, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

CTToolBar::CTToolBar(SWObject* pParent)
    : SWToolBar(pParent->hGetInstance(), pParent, IDC_TOOLBAR, IDB_TOOLBAR, g_aToolBarButtons, g_iToolBarButtons,
                TOOLBAR_STYLE) {
  SetToolTipsTable(g_adwToolTips);
}

CTStatusBar::CTStatusBar(SWObject* pParent)
    : SWStatusBar(pParent->hGetInstance(), pParent, IDC_STATUSBAR, STATUSBAR_STYLE) {
  SetParts(kStatusEdges, KORVET_STATUS_PARTS);
}

void CTStatusBar::ShowLineCount(int iLines) {
  const CTMessageArg args[] = {iLines};
  std::u16string text = iLines > 0 ? FormatMessageText(Loaded(hGetInstance(), IDS_STATUS_LINES).c_str(), args)
                                   : std::u16string();
  SetPartText(0, "%s", Utf8(text).c_str());
}

void CTStatusBar::ShowCurrentLine(int iLine) {
  const CTMessageArg args[] = {iLine};
  std::u16string text = iLine >= 0 ? FormatMessageText(Loaded(hGetInstance(), IDS_STATUS_LINE).c_str(), args)
                                   : std::u16string();
  SetPartText(1, "%s", Utf8(text).c_str());
}

void CTStatusBar::ShowNoAnswer(DWORD dwBoardIndex, DWORD dwError) {
  if (dwBoardIndex >= QUILLMX_MAX_BOARDS) return;
  SetPartText(static_cast<int>(dwBoardIndex) + 2, "D%u: драйвер не отвечает (ошибка %u)", dwBoardIndex, dwError);
}

// A null pLoad blanks the board's part. Board 1 with loads 10 and 20 shows "D1: 10 20 " in part 3,
// since parts 0 and 1 are taken.
void CTStatusBar::ShowDspLoad(DWORD dwBoardIndex, const TTmsLoadInfo* pLoad) {
  if (dwBoardIndex >= QUILLMX_MAX_BOARDS) return;
  std::string text;
  if (pLoad) {
    text = "D" + std::to_string(dwBoardIndex) + ": ";
    DWORD dwCount = std::min<DWORD>(pLoad->dwTmsCount, TMS_MAX_COUNT);
    for (DWORD i = 0; i < dwCount; ++i) text += std::to_string(pLoad->dwTmsLoad[i]) + " ";
    text.resize(std::min<size_t>(text.size(), 128));
  }
  SetPartText(static_cast<int>(dwBoardIndex) + 2, "%s", text.c_str());
}
