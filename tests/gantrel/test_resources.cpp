// Resources and the recording dialog of the window library's tests.
#include "test_resources.h"

#include <SWTest.h>

namespace {

// Holds the resources the tests look up by id and the dialog that records what its handlers saw.
// RegisterTestResources hands the tables to the library and has to run before a window that uses
// them is created. TestDialog then binds control objects to m_Fields in dwOnCreate, so an
// operator's change reaches the field first and the handler second. The handlers copy the fields
// at that moment, and the tests compare the copies later.
const SWControlTemplate kTestControls[] = {
    {SWC_GROUPBOX, 0, "Параметры", 5, 5, 390, 250},
    {SWC_CHECKBOX, IDC_CHECK, "Разрешить VOX", 10, 20, 180, 20},
    {SWC_PUSHCHECK, IDC_PUSHLIKE, "Трубка", 200, 20, 100, 24},
    {SWC_RADIO, IDC_RADIO0, "Отключен", 10, 50, 120, 20, SWS_GROUP},
    {SWC_RADIO, IDC_RADIO1, "Параллельно", 10, 70, 120, 20},
    {SWC_RADIO, IDC_RADIO2, "Последовательно", 10, 90, 120, 20},
    {SWC_EDIT, IDC_EDIT, "", 150, 50, 100, 22},
    {SWC_STATIC, IDC_LABEL, "Метка", 150, 80, 100, 20},
    {SWC_BUTTON, IDC_DISABLED, "Недоступно", 260, 50, 100, 24, SWS_DISABLED},
    {SWC_TRACKBAR, IDC_SLIDER, nullptr, 10, 120, 200, 24},
    {SWC_STATIC, IDC_SLIDER_LABEL, "", 220, 120, 80, 20},
    {SWC_COMBOBOX, IDC_COMBO, nullptr, 10, 150, 120, 24, SWS_SORT},
    {SWC_EDIT, IDC_BUDDY, "", 150, 150, 60, 22, SWS_READONLY | SWS_NUMBER},
    {SWC_UPDOWN, IDC_UPDOWN, nullptr, 212, 150, 16, 22},
    {SWC_LISTVIEW, IDC_LIST, nullptr, 10, 180, 380, 60},
    {SWC_DEFBUTTON, IDOK, "OK", 200, 265, 90, 26},
    {SWC_BUTTON, IDCANCEL, "Отмена", 300, 265, 90, 26},
};

const SWDialogTemplate kTestDialog{IDD_TEST, "Тестовый диалог", 400, 300, kTestControls};

// These ids are written out as numbers here and in the tests that attach to them, so the two must
// be changed together.
const SWControlTemplate kPageControls[] = {
    {SWC_TREEVIEW, 11191, nullptr, 5, 5, 150, 200},
    {SWC_TAB, 11192, nullptr, 160, 5, 230, 24},
    {SWC_LISTVIEW, 11385, nullptr, 160, 35, 230, 100},
    {SWC_LISTVIEW, 11357, nullptr, 160, 140, 230, 60},
};

const SWDialogTemplate kPageDialog{IDD_PAGE, "Менеджер плат", 400, 210, kPageControls};

const SWControlTemplate kChooserPageControls[] = {
    {SWC_STATIC, IDC_CHOSEN, "", 5, 5, 300, 20},
};

const SWDialogTemplate kChooserPage{IDD_CHOOSER_PAGE, "", 310, 30, kChooserPageControls};

const SWControlTemplate kTightControls[] = {
    {SWC_STATIC, 0, "Очень длинная надпись", 5, 5, 20, 18},
    {SWC_RADIO, 0, "Тональный", 5, 30, 30, 20},
    {SWC_BUTTON, IDOK, "OK", 5, 60, 90, 26},
};

const SWDialogTemplate kTightDialog{IDD_TIGHT, "Тесно", 120, 100, kTightControls};

const SWStringEntry kStrings[] = {
    {269, "Параметры загрузки платы"},
    {272, "Параметры H.100"},
    {273, "Не использовать H.100"},
    {48, "Характеристика"},
    {49, "Значение"},
    {172, "Quill-MX (PCI)"},
    {52, "Модель"},
    {IDS_QUESTION, "Завершить работу программы?"},
    {IDS_COLUMN_LINE, "Канал"},
    {IDS_COLUMN_STATE, "Тип"},
    {12, "Менеждер плат (Ctrl+O)"},
};

// The key names after the tab are only label text; the keys themselves are bound in kKeys.
const SWMenuRow kMenuRows[] = {
    {SWM_POPUP, 0, "&Платы"},
    {SWM_ITEM, 40001, "&Менеджер плат\tCtrl+O"},
    {SWM_SEPARATOR, 0, nullptr},
    {SWM_ITEM, 40005, "&Выход\tCtrl+X"},
    {SWM_END, 0, nullptr},
};

const SWMenuTemplate kMenu{IDM_MAIN, kMenuRows};

// Ctrl+O appears twice on purpose: the first match, 40001, has to win over 40082, so the order of
// these rows matters.
const ACCEL kKeys[] = {
    {FVIRTKEY | FCONTROL, 'O', 40001},
    {FVIRTKEY | FCONTROL, 'X', 40005},
    {FVIRTKEY | FCONTROL, 'O', 40082},
};

const SWAccelTemplate kAccel{IDA_MAIN, kKeys};

}  // namespace

void RegisterTestResources() {
  SWRegisterDialog(kTestDialog);
  SWRegisterDialog(kPageDialog);
  SWRegisterDialog(kChooserPage);
  SWRegisterDialog(kTightDialog);
  SWRegisterStrings(kStrings);
  SWRegisterMenu(kMenu);
  SWRegisterAccelerators(kAccel);
}

DWORD TestDialog::dwOnCreate() {
  // The control objects keep pointers into m_Fields. It is declared before them in the class and
  // so is destroyed after them.
  m_pCheck = std::make_unique<SWCheckBox>(this, IDC_CHECK, &m_Fields.dwCheck);
  m_pPushed = std::make_unique<SWCheckBox>(this, IDC_PUSHLIKE, &m_Fields.dwPushed);
  // The field holds the position in this list, 0 to 2, not a control id, and the closing 0 ends
  // the list.
  m_pMode = std::make_unique<SWRadioButtonGroup>(this, &m_Fields.dwMode, IDC_RADIO0, IDC_RADIO1, IDC_RADIO2, 0);
  m_pLevel = std::make_unique<SWTrackBar>(this, IDC_SLIDER, 0, 15, &m_Fields.dwLevel, IDC_SLIDER_LABEL);
  // Three decibels a step: level 0 gives -45, 5 gives -30 and 15 gives 0. dwMessageHandler repeats
  // the formula after each move.
  m_pLevel->wSetText("%d dB", 3 * static_cast<int>(m_Fields.dwLevel) - 45);
  return 0;
}

DWORD TestDialog::dwOnClose() {
  ++m_iCloses;
  // -1 keeps the window open, 0 lets it close.
  return m_blKeepOpen ? static_cast<DWORD>(-1) : 0;
}

DWORD TestDialog::dwOnCommand(HWND, DWORD dwId, HWND, DWORD dwCode) {
  WCHAR text[64];
  iGetItemText(IDC_EDIT, text, 64);
  std::u16string wide(text);
  // Recorded before EndDialog below, while the edit can still be read. Each UTF-16 unit is cut to
  // one char, so the copy is exact for ASCII text such as the digits the tests enter.
  m_Commands.push_back({dwId, dwCode, m_Fields, std::string(wide.begin(), wide.end())});
  if (dwId == IDOK) {
    EndDialog(m_dwEndResult);
    return 1;
  }
  return 0;
}

DWORD TestDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (m_pLevel && m_pLevel->dwIsTouch(uMsg, wParam, lParam)) {
    m_SliderMoves.push_back(m_Fields.dwLevel);
    m_pLevel->wSetText("%d dB", 3 * static_cast<int>(m_Fields.dwLevel) - 45);
    return 0;
  }
  if (uMsg == WM_ACTIVATE) m_Activations.push_back({LOWORD(wParam), m_Commands.size()});
  if (uMsg == WM_TEST_CLICK_OK) {
    SWTest::Click(hGetWnd(), IDOK);
    return 0;
  }
  return SWDialog::dwMessageHandler(uMsg, wParam, lParam);
}
