// The caller-ID controls both connect dialogs (one line, selected lines) share.
#pragma once

#include <gantrel.h>

inline constexpr DWORD IDC_ORIGINATOR = 1152;
inline constexpr DWORD IDC_METHOD_NONE = 11313;
inline constexpr DWORD IDC_METHOD_SDMF = 11308;
inline constexpr DWORD IDC_METHOD_MDMF = 11309;
inline constexpr DWORD IDC_NUMBER_UNKNOWN = 11310;
inline constexpr DWORD IDC_NUMBER_HIDDEN = 11311;
inline constexpr DWORD IDC_NAME_UNKNOWN = 11312;
inline constexpr DWORD IDC_NAME_HIDDEN = 11314;
inline constexpr DWORD IDC_USER_NAME = 1157;

// Checks the radios of the method (0 none, 1 SDMF, more MDMF) and of the reasons for no
// number and no name (0 unknown, more hidden).
void ShowCallerIdRadios(SWObject* pDialog, DWORD dwMethod, DWORD dwNoNumberReason, DWORD dwNoNameReason);
