// The play-file chooser: WAV and fax files, or IMS files for ISDNM lines, with a
// page below the list that shows the selected file's codec and size.
#include <CTPlayDialogs.h>

#include <quill/enums.h>

#include <CTText.h>
#include <CTVoiceFiles.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "LineDialogTemplates.h"

namespace {

constexpr UINT IDS_SELECT_WAV_FILTER = 91;
constexpr UINT IDS_SELECT_WAV_TITLE = 92;
constexpr UINT IDS_SELECT_IMS_FILTER = 252;
constexpr UINT IDS_SELECT_IMS_TITLE = 253;
constexpr DWORD IDD_PLAY_FILE_INFO = 242;
constexpr DWORD IDC_INFO_CODEC = 11343;
constexpr DWORD IDC_INFO_SIZE = 11344;

const SWControlTemplate kInfoControls[] = {
    {SWC_GROUPBOX, 0, "Информация о файле", 8, 2, 420, 70},
    {SWC_STATIC, 0, "Кодек", 20, 22, 70, 18},
    {SWC_STATIC, IDC_INFO_CODEC, "", 96, 22, 320, 18},
    {SWC_STATIC, 0, "Размер", 20, 46, 70, 18},
    {SWC_STATIC, IDC_INFO_SIZE, "", 96, 46, 320, 18},
};

// Shows the codec and size of the file selected in the chooser, or blanks them.
void ShowSelectedFile(HWND hPage) {
  WCHAR wszPath[512] = {};
  WCHAR wszCodec[32] = {};
  DWORD dwSize = 0;
  if (SendMessageW(GetParent(hPage), CDM_GETFILEPATH, 512, reinterpret_cast<LPARAM>(wszPath)) > 0) {
    dwGetVoiceFileInfo(wszPath, wszCodec, 32, &dwSize);
  }
  const std::string digits = wszCodec[0] ? std::to_string(dwSize) : std::string();
  const std::u16string size(digits.begin(), digits.end());
  SetDlgItemTextW(hPage, IDC_INFO_CODEC, wszCodec);
  SetDlgItemTextW(hPage, IDC_INFO_SIZE, size.c_str());
}

UINT_PTR PlayFileHook(HWND hPage, UINT uMsg, WPARAM, LPARAM lParam) {
  if (uMsg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_SELCHANGE) ShowSelectedFile(hPage);
  return 0;
}

}  // namespace

const SWDialogTemplate g_PlayFileInfoTemplate{IDD_PLAY_FILE_INFO, "", 436, 78, kInfoControls};

void CTPlaySetupDlg::SelectFile(WCHAR* pwszPath, DWORD dwLineKind) {
  const BOOL blIms = dwLineKind == LINE_KIND_ISDNM;
  WCHAR wszTitle[128] = {};
  WCHAR wszFilterName[128] = {};
  if (m_pOwner->iLoadString(blIms ? IDS_SELECT_IMS_TITLE : IDS_SELECT_WAV_TITLE, wszTitle, 128) <= 0 ||
      m_pOwner->iLoadString(blIms ? IDS_SELECT_IMS_FILTER : IDS_SELECT_WAV_FILTER, wszFilterName, 128) <= 0) {
    return;
  }
  std::error_code error;
  const std::u16string directory = std::filesystem::current_path(error).u16string();
  if (error) return;
  std::u16string filter = wszFilterName;
  filter += u'\0';
  filter += blIms ? u"*.ims" : u"*.wav;*.hfm";
  filter += u'\0';
  filter += u'\0';
  WCHAR wszFile[256];
  CopyPath(wszFile, pwszPath);
  OPENFILENAMEW request = {};
  request.lStructSize = sizeof(request);
  request.hwndOwner = m_pOwner->hGetWnd();
  request.hInstance = m_pOwner->hGetInstance();
  request.lpstrFilter = filter.c_str();
  request.lpstrFile = wszFile;
  request.nMaxFile = 256;
  request.lpstrInitialDir = directory.c_str();
  request.lpstrTitle = wszTitle;
  request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                  OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
  request.lpfnHook = PlayFileHook;
  request.lpTemplateName = MAKEINTRESOURCEW(IDD_PLAY_FILE_INFO);
  request.lpstrDefExt = blIms ? u"ims" : u"wav";
  if (!GetOpenFileNameW(&request)) return;
  if (!blIms && dwCheckPlayFile(m_pOwner->hGetWnd(), m_pOwner->hGetInstance(), wszFile) != 0) wszFile[0] = 0;
  CopyPath(pwszPath, wszFile);
}
