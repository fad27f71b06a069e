// Menus: the main window's menu bar, pop-up menus and accelerators. Their
// commands reach the parent as WM_COMMAND (high word 0 from a menu, 1 from an
// accelerator). Menu calls from other threads are posted.
#pragma once

#include <map>
#include <memory>

#include <SWObject.h>

#define MF_STRING 0x0000u
#define MF_SEPARATOR 0x0800u

struct SWMenuActions;

class SWMenu : public SWObject {
 public:
  SWMenu(HINSTANCE hInstance, SWObject* pParent, DWORD dwMenuId);
  ~SWMenu() override;
  void EnableItem(DWORD dwId, DWORD dwEnable) override;
  void EnableItem(DWORD dwId, BOOL blEnable) override;
  void CheckMenuItem(DWORD dwId, BOOL blCheck);
  BOOL blIsItemEnabled(DWORD dwId) const;

 private:
  std::shared_ptr<SWMenuActions> m_pActions;
};

// Rows {kind: MF_STRING item or MF_SEPARATOR, command, string id}, ended by a zero row.
struct SWPopupMenuRow {
  DWORD dwKind;
  DWORD dwCommand;
  DWORD dwStringId;
};

class SWPopupMenu : public SWObject {
 public:
  SWPopupMenu(HINSTANCE hInstance, SWObject* pParent, const SWPopupMenuRow* pRows);
  ~SWPopupMenu() override;
  void EnableItem(DWORD dwId, DWORD dwEnable) override;
  void EnableItem(DWORD dwId, BOOL blEnable) override;
  BOOL blIsItemEnabled(DWORD dwId) const;
  // Shows the menu at the cursor; the chosen command (0 for none) is sent to the parent and given back.
  DWORD dwTrack();

 private:
  std::shared_ptr<SWMenuActions> m_pActions;
};

class SWAccel : public SWObject {
 public:
  SWAccel(HINSTANCE hInstance, SWObject* pParent, DWORD dwAccelId);
  ~SWAccel() override;

 private:
  std::shared_ptr<SWMenuActions> m_pActions;
};
