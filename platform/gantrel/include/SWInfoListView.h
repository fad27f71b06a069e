// SWInfoListView: rows of label and value; SWSetupListView: a list of settings
// (group captions, check boxes and radio buttons) bound to u32 fields.
#pragma once

#include <memory>
#include <vector>

#include <SWListView.h>

class SWInfoListView : public SWListView {
 public:
  SWInfoListView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwLabelTitleId, DWORD dwValueTitleId);
  int AppendItem(DWORD dwLabelId, DWORD dwValueId);                 // gives the row
  int AppendItem(DWORD dwLabelId, const char* pszFormat, ...);
  int AppendItem(const char* pszLabel, const char* pszFormat, ...);
  int AppendItem2s(const char* pszLabel, const char* pszValue);
  void SetItemInfo(int iRow, const char* pszFormat, ...);  // any thread
  void SetItemInfo(int iRow, DWORD dwValueId);
  void SizeColumnsToText();

 private:
  int _Append(const char* pszLabel, const char* pszValue);
};

struct SWSetupItems;

class SWSetupListView : public SWObject {
 public:
  SWSetupListView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwTitleId);
  ~SWSetupListView() override;
  void AppendGroupCaption(DWORD dwStringId);
  void AppendGroupCaption(const char* pszText);
  void AppendCheckBox(DWORD dwStringId, DWORD dwItemId, DWORD* pdwField);
  void AppendCheckBox(const char* pszText, DWORD dwItemId, DWORD* pdwField);
  void AppendRadioButton(DWORD dwStringId, DWORD dwItemId, DWORD dwGroup, DWORD dwValue, DWORD* pdwField);
  void AppendRadioButton(const char* pszText, DWORD dwItemId, DWORD dwGroup, DWORD dwValue, DWORD* pdwField);
  // Change an item (and its field) without a notification.
  void SetCheckBox(DWORD dwItemId, DWORD dwState);
  void Uncheck(DWORD dwItemId);
  DWORD dwIsChecked(DWORD dwItemId) const;
  DWORD dwReload() override;  // every bound item shows its field again
  // An operator's click on an item: the field is written, then the parent gets
  // WM_COMMAND with the item id, the list's window and the new state (1 ticked).
  void Click(DWORD dwItemId);

 private:
  std::shared_ptr<SWSetupItems> m_pItems;
};
