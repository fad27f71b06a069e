// The play-file chooser: WAV and fax files, or IMS files for ISDNM lines.
#include <CTPlayDialogs.h>

#include <quill/enums.h>

#include <CTText.h>
#include <CTVoiceFiles.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Asks for a file with the standard Windows open dialog and writes the choice over the caller's
// path; the line kind selects the texts, the filter and the default extension.
constexpr UINT IDS_SELECT_WAV_FILTER = 91;
constexpr UINT IDS_SELECT_WAV_TITLE = 92;
constexpr UINT IDS_SELECT_IMS_FILTER = 252;
constexpr UINT IDS_SELECT_IMS_TITLE = 253;

}  // namespace

void CTPlaySetupDlg::SelectFile(WCHAR* pwszPath, DWORD dwLineKind) {
  const BOOL blIms = dwLineKind == LINE_KIND_ISDNM;
  WCHAR wszTitle[128] = {};
  WCHAR wszFilterName[128] = {};
  if (m_pOwner->iLoadString(blIms ? IDS_SELECT_IMS_TITLE : IDS_SELECT_WAV_TITLE, wszTitle, 128) <= 0 ||
      m_pOwner->iLoadString(blIms ? IDS_SELECT_IMS_FILTER : IDS_SELECT_WAV_FILTER, wszFilterName, 128) <= 0) {
    return;
  }
  // The error_code form reports a failure without throwing; the path then stays as it was.
  std::error_code error;
  const std::u16string directory = std::filesystem::current_path(error).u16string();
  if (error) return;
  std::u16string filter = wszFilterName;
  // Windows expects pairs of name and pattern, each ended by a null, with one more null closing
  // the list.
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
  // OFN_NOCHANGEDIR keeps the process's current directory, which is also where the next call
  // starts.
  request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  request.lpstrDefExt = blIms ? u"ims" : u"wav";
  if (!GetOpenFileNameW(&request)) return;
  // A refused file empties the path, so the earlier choice is lost as well. IMS files are not
  // checked.
  if (!blIms && dwCheckPlayFile(m_pOwner->hGetWnd(), m_pOwner->hGetInstance(), wszFile) != 0) wszFile[0] = 0;
  CopyPath(pwszPath, wszFile);
}
