// Voice files chosen for playback: the check before playing and the codec
// name and size the play dialogs show.
#include <CTVoiceFiles.h>

#include <CTMessages.h>
#include <CTText.h>
#include <KorvetIds.h>
#include <TFile.h>
#include <TWavFile.h>

#include <cstring>

namespace {

// Decides whether a file can be played and describes it for display, going by its first four bytes
// and, for RIFF files, by the fields TWavFile holds after opening. Both entry points run
// dwReadMagic first and open the file again when they need more than the magic. dwCheckPlayFile
// reports a refusal through iShowMessage as well as by its code, while dwGetVoiceFileInfo returns
// the code alone.
enum TFileMagic { MAGIC_NONE, MAGIC_RIFF, MAGIC_FAX };

constexpr DWORD IDS_FILE_OPEN_FAILED = 86;

// The first four bytes of the file; 0 or the open or read code.
DWORD dwReadMagic(const WCHAR* pwszPath, TFileMagic* pMagic) {
  *pMagic = MAGIC_NONE;
  TFile file;
  if (DWORD dwError = file.dwOpen(pwszPath, TFILE_READ)) return dwError;
  char achMagic[4] = {};
  DWORD dwDone = 0;
  if (DWORD dwError = file.dwRead(achMagic, sizeof(achMagic), &dwDone)) return dwError;
  // A file shorter than four bytes keeps MAGIC_NONE and still returns 0, so callers must test the
  // magic as well as the code.
  if (dwDone == 4 && std::memcmp(achMagic, "RIFF", 4) == 0) *pMagic = MAGIC_RIFF;
  if (dwDone == 4 && std::memcmp(achMagic, "*DCS", 4) == 0) *pMagic = MAGIC_FAX;
  return 0;
}

const char16_t* CodecName(DWORD dwCodec) {
  static constexpr const char16_t* kNames[] = {
      u"", u"MS GSM 6.10", u"G.711 mu-Law", u"G.711 a-Law", u"PCM", u"MS GSM 6.10", u"G.729", u"G.723 MPMLQ",
      u"G.723 ACELP"};
  // The codec number is the index, so the table's order must follow the codec values; 9 and above
  // give an empty string, as 0 does.
  return dwCodec < 9 ? kNames[dwCodec] : u"";
}

}  // namespace

DWORD dwCheckPlayFile(HWND hOwner, HINSTANCE hInstance, const WCHAR* pwszPath) {
  TFileMagic magic = MAGIC_NONE;
  if (DWORD dwError = dwReadMagic(pwszPath, &magic)) {
    iShowMessage(hOwner, hInstance, u"TFile::dwOpen", MSG_ERROR, IDS_FILE_OPEN_FAILED, pwszPath, dwError);
    return dwError;
  }
  if (magic == MAGIC_FAX) return 0;
  if (magic == MAGIC_RIFF) {
    TWavFile wav;
    if (DWORD dwError = wav.dwOpen(pwszPath)) {
      iShowMessage(hOwner, hInstance, u"TWavFile::dwOpen", MSG_ERROR, IDS_FILE_OPEN_FAILED, pwszPath, dwError);
      return dwError;
    }
    // A stereo file at 8000 Hz falls through to the format message, and so does a file without a
    // known magic.
    if (wav.dwCodec != 0 && wav.dwSampleRate == 8000 && wav.wChannels == 1) return 0;
  }
  iShowMessage(hOwner, hInstance, u"CTPlaySetupDlg::SelectFile", MSG_ERROR, IDS_FILE_FORMAT, pwszPath);
  return ERROR_BAD_FORMAT;
}

DWORD dwGetVoiceFileInfo(const WCHAR* pwszPath, WCHAR* pwszName, DWORD cchName, DWORD* pdwSize) {
  // The outputs are cleared before the first return, so a rejected path leaves an empty name and
  // size 0.
  CopyText(pwszName, cchName, u"");
  *pdwSize = 0;
  if (!pwszPath || !pwszPath[0]) return ERROR_INVALID_PARAMETER;
  TFileMagic magic = MAGIC_NONE;
  if (DWORD dwError = dwReadMagic(pwszPath, &magic)) return dwError;
  if (magic == MAGIC_RIFF) {
    TWavFile wav;
    if (DWORD dwError = wav.dwOpen(pwszPath)) return dwError;
    *pdwSize = wav.dwGetDataSize();
    // The size is set even when the format is not playable: a 44100 Hz stereo file returns 0 with
    // its size and an empty name.
    if (wav.wChannels == 1 && wav.dwSampleRate == 8000) CopyText(pwszName, cchName, CodecName(wav.dwCodec));
  } else if (magic == MAGIC_FAX) {
    TFile file;
    if (DWORD dwError = file.dwOpen(pwszPath, TFILE_READ)) return dwError;
    if (DWORD dwError = file.dwGetSize(pdwSize)) return dwError;
    CopyText(pwszName, cchName, u"FAX");
  }
  return 0;
}
