// Links one line to the H.100 bus as a source (Tx: the line sends into a
// stream and time slot) and as a receiver (Rx: the line takes one).
#pragma once

#include <CTLineSetupDialog.h>

enum : DWORD {
  IDD_H100_PARAMS = 285,
  IDI_H100_PARAMS = 182,
  IDC_H100_TX_STREAM = 11387,
  IDC_H100_RX_STREAM = 11388,
  IDC_H100_TX_SLOT = 11389,
  IDC_H100_RX_SLOT = 11390,
  IDC_H100_TX_LINK = 11391,
  IDC_H100_TX_UNLINK = 11392,
  IDC_H100_RX_LINK = 11393,
  IDC_H100_RX_UNLINK = 11394,
};

class CTH100ParamsDialog : public CTLineSetupDialog {
 public:
  CTH100ParamsDialog(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  static SWDialog* lpCreate(SWObject* pParent, DWORD dwGlobalLine, CTDriver* pDriver);
  DWORD dwOnCreate() override;
  using CTLineSetupDialog::dwOnCommand;
  DWORD dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) override;

 private:
  void _FillTx();
  void _FillRx();
  void _Buttons(BOOL blRx);
  void _OnTxChoice(BOOL blSlot);
  void _Link(BOOL blRx, BOOL blLink);
  DWORD& _dwStream(BOOL blRx) { return blRx ? m_dwRxStream : m_dwTxStream; }
  DWORD& _dwSlot(BOOL blRx) { return blRx ? m_dwRxSlot : m_dwTxSlot; }
  SWComboBox* m_pTxStream = nullptr;
  SWComboBox* m_pTxSlot = nullptr;
  SWComboBox* m_pRxStream = nullptr;
  SWComboBox* m_pRxSlot = nullptr;
  DWORD m_dwTxStream = 0;
  DWORD m_dwTxSlot = 0;
  DWORD m_dwRxStream = 0;
  DWORD m_dwRxSlot = 0;
};
