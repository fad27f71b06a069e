// Which line commands a line's kind and state allow, for the main menu and the
// lines list's pop-up menu: tables of rules by line kind.
#pragma once

#include <gantrel.h>

class CTDriver;

struct TKindMenuRule {
  DWORD dwKind;
  const DWORD* pdwDisable;     // ids..., 0
  const DWORD* pdwEnable;      // ids..., 0
  const DWORD* pdwWhileReady;  // enabled only while the line is active (E1TS: voice ready); ids..., 0
};

// Applies the rule of the global line's kind and then the switching and
// conference limits; nothing for a line that maps to no board.
void ApplyLineMenuRules(SWObject* pMenu, const TKindMenuRule* pRules, size_t nRules, CTDriver* pDriver,
                        DWORD dwGlobalLine);

extern const TKindMenuRule g_aMainMenuRules[];
extern const size_t g_nMainMenuRules;
extern const TKindMenuRule g_aPopupMenuRules[];
extern const size_t g_nPopupMenuRules;
