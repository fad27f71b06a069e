// Dialogs from templates: bound controls, notification order, closing, modal runs and message boxes.
#include <gtest/gtest.h>

#include <SWTest.h>

#include "test_resources.h"

namespace {

// Runs a TestDialog built from the registered template and checks how its controls, fields and
// handlers work together. SetUp creates it modeless and keeps the raw handle, through which the
// SWTest helpers play the operator; the dialog's own methods play the program. TestDialog writes
// down each command with a copy of its fields, so the tests can check both that a notice came and
// what was already stored by then. Further tests cover closing, modal loops, message boxes, the
// string table and a combo box.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCommonControlsEx(&kInit);
    RegisterTestResources();
    dialog = std::make_unique<TestDialog>(nullptr, SWDLG_MODELESS);
    ASSERT_EQ(dialog->dwCreate(), 0u);
    h = dialog->hGetWnd();
  }
  // The dialog goes first, then a message box handler whose captures ended with the test body, and
  // last the posted work is run off so that none reaches the next test.
  void TearDown() override {
    dialog.reset();
    SWTest::SetMessageBoxHandler({});
    SWTest::RunPosted();
  }

  // The first member must be the size of the structure: two DWORDs, 8 bytes.
  static constexpr INITCOMMONCONTROLSEX kInit{8, 0x40FF};
  std::unique_ptr<TestDialog> dialog;
  // Stays set after the window has closed, which lets a test use a dead handle on purpose.
  HWND h = nullptr;
};

TEST_F(DialogTest, BuildsItsControlsFromTheTemplate) {
  // Id 0 means the dialog itself, so this is its caption.
  EXPECT_EQ(SWTest::Text(h, 0), "Тестовый диалог");
  for (DWORD id : std::initializer_list<DWORD>{IDC_CHECK, IDC_RADIO2, IDC_EDIT, IDC_SLIDER, IDC_LIST, IDOK, IDCANCEL}) {
    EXPECT_NE(dialog->hGetItem(id), nullptr) << id;
  }
  EXPECT_EQ(SWTest::Text(h, IDC_CHECK), "Разрешить VOX");
  EXPECT_FALSE(SWTest::IsEnabled(h, IDC_DISABLED));
  // Bound controls show their fields.
  EXPECT_TRUE(SWTest::IsChecked(h, IDC_CHECK));
  EXPECT_TRUE(SWTest::IsChecked(h, IDC_RADIO0));
  EXPECT_EQ(SWTest::Pos(h, IDC_SLIDER), 5);
  // The label follows from the level: 3 * 5 - 45 = -30.
  EXPECT_EQ(SWTest::Text(h, IDC_SLIDER_LABEL), "-30 dB");
}

TEST_F(DialogTest, BoundControlWritesItsFieldBeforeTheHandlerRuns) {
  SWTest::Click(h, IDC_CHECK);
  SWTest::Click(h, IDC_PUSHLIKE);
  SWTest::Click(h, IDC_RADIO2);
  // Three clicks, three commands: clearing the first radio button as the third is checked is not
  // reported separately.
  ASSERT_EQ(dialog->m_Commands.size(), 3u);
  EXPECT_EQ(dialog->m_Commands[0].dwId, IDC_CHECK);
  EXPECT_EQ(dialog->m_Commands[0].dwCode, DWORD(BN_CLICKED));
  // The field started at 1, and the handler already saw the 0 that the click produced.
  EXPECT_EQ(dialog->m_Commands[0].fields.dwCheck, 0u);
  EXPECT_EQ(dialog->m_Commands[1].fields.dwPushed, 1u);
  EXPECT_TRUE(SWTest::IsChecked(h, IDC_PUSHLIKE));  // a push-like box stays pressed
  EXPECT_EQ(dialog->m_Commands[2].fields.dwMode, 2u);
  EXPECT_FALSE(SWTest::IsChecked(h, IDC_RADIO0));
  EXPECT_TRUE(SWTest::IsChecked(h, IDC_RADIO2));

  // A slider move comes through dwMessageHandler rather than dwOnCommand, so it is recorded in
  // m_SliderMoves. At 15 the label is 3 * 15 - 45 = 0.
  SWTest::SetPos(h, IDC_SLIDER, 15);
  ASSERT_EQ(dialog->m_SliderMoves.size(), 1u);
  EXPECT_EQ(dialog->m_SliderMoves[0], 15u);
  EXPECT_EQ(SWTest::Text(h, IDC_SLIDER_LABEL), "0 dB");
}

TEST_F(DialogTest, ProgramSettersMoveControlAndFieldWithoutNotifying) {
  dialog->m_pMode->Check(IDC_RADIO1);
  dialog->m_pLevel->SetPos(40);  // clamped to the range
  dialog->m_pCheck->SetCheck(0);
  EXPECT_EQ(dialog->m_Fields.dwMode, 1u);
  EXPECT_TRUE(SWTest::IsChecked(h, IDC_RADIO1));
  EXPECT_EQ(dialog->m_Fields.dwLevel, 15u);
  EXPECT_EQ(dialog->m_Fields.dwCheck, 0u);
  // The program may clear every radio button of a group.
  dialog->m_pMode->ClearAll();
  // With no button checked the position is all ones, which cannot be mistaken for the first
  // button's 0.
  EXPECT_EQ(dialog->m_pMode->dwGetPosition(), 0xFFFFFFFFu);
  dialog->CheckItem(IDC_RADIO2, 1);
  EXPECT_TRUE(dialog->m_Commands.empty());
  EXPECT_TRUE(dialog->m_SliderMoves.empty());
  // A field changed directly shows in its control only after dwReload.
  dialog->m_Fields.dwMode = 0;
  dialog->dwReload();
  EXPECT_TRUE(SWTest::IsChecked(h, IDC_RADIO0));
}

TEST_F(DialogTest, EditChangeFiresOnProgramSetTextAndOnTyping) {
  // An edit differs from the bound controls above: it sends EN_CHANGE for the program's own text
  // too. A handler that sets an edit's text must therefore expect to be called again.
  dialog->SetItemText(IDC_EDIT, "%d", 42);
  SWTest::TypeText(h, IDC_EDIT, "17");
  dialog->SetItemText(IDC_LABEL, "%s", "static text notifies nothing");
  ASSERT_EQ(dialog->m_Commands.size(), 2u);
  EXPECT_EQ(dialog->m_Commands[0].dwCode, DWORD(EN_CHANGE));
  EXPECT_EQ(dialog->m_Commands[0].text, "42");
  EXPECT_EQ(dialog->m_Commands[1].text, "17");
}

TEST_F(DialogTest, UpDownStepsWithinItsRangeAndWritesItsBuddy) {
  // Range 1 to 59, starting at 59, which is written to the buddy at once.
  SWUpDown updown(dialog.get(), IDC_UPDOWN, IDC_BUDDY, 1, 59, 59);
  EXPECT_EQ(SWTest::Text(h, IDC_BUDDY), "59");
  // A click steps up by one. At the top of the range it stays at 59 and does not wrap to 1; from 3
  // it goes to 4.
  SWTest::Click(h, IDC_UPDOWN);
  EXPECT_EQ(updown.iGetPos(), 59);
  updown.SetPos(3);
  SWTest::Click(h, IDC_UPDOWN);
  EXPECT_EQ(SWTest::Text(h, IDC_BUDDY), "4");
  ASSERT_FALSE(dialog->m_Commands.empty());
  // The notice carries the buddy's id, not that of the up-down. Only the last command is looked
  // at, as earlier writes to the buddy may have been recorded as well.
  EXPECT_EQ(dialog->m_Commands.back().dwId, IDC_BUDDY);
  EXPECT_EQ(dialog->m_Commands.back().dwCode, DWORD(EN_CHANGE));
}

TEST_F(DialogTest, DisabledControlIgnoresTheOperator) {
  SWTest::Click(h, IDC_DISABLED);
  // The list of ids ends with 0.
  dialog->EnableItems(FALSE, IDC_CHECK, IDC_EDIT, 0);
  SWTest::Click(h, IDC_CHECK);
  SWTest::TypeText(h, IDC_EDIT, "9");
  EXPECT_TRUE(dialog->m_Commands.empty());
  // Still the initial value: the ignored click changed neither the field nor the command record.
  EXPECT_EQ(dialog->m_Fields.dwCheck, 1u);
  dialog->EnableItem(IDC_CHECK, TRUE);
  EXPECT_TRUE(SWTest::IsEnabled(h, IDC_CHECK));
}

TEST_F(DialogTest, CloseAsksTheDialogAndCallsAfterwardsAreDropped) {
  // Makes dwOnClose answer -1, which leaves the window open; the question is put again at the next
  // close, hence two in all.
  dialog->m_blKeepOpen = true;
  SWTest::Close(h);
  EXPECT_TRUE(dialog->blIsWindow());
  dialog->m_blKeepOpen = false;
  SWTest::Close(h);
  EXPECT_EQ(dialog->m_iCloses, 2);
  EXPECT_FALSE(dialog->blIsWindow());
  // The dialog object outlives its window. Setters called on it now have to do nothing, reading
  // text by the old handle gives an empty string, and posting to it fails.
  dialog->SetItemText(IDC_EDIT, "%d", 1);
  dialog->m_pCheck->SetCheck(1);
  EXPECT_EQ(SWTest::Text(h, IDC_EDIT), "");
  EXPECT_FALSE(PostMessageW(h, WM_COMMAND, IDOK, 0));
  SWTest::RunPosted();
  EXPECT_TRUE(dialog->m_Commands.empty());
}

TEST_F(DialogTest, EscapeIsCancel) {
  SWTest::PressKey(h, VK_ESCAPE, false, false);
  ASSERT_EQ(dialog->m_Commands.size(), 1u);
  EXPECT_EQ(dialog->m_Commands[0].dwId, DWORD(IDCANCEL));
}

// A modal dialog that the operator closes with OK once its loop runs.
class PressedModal : public TestDialog {
 public:
  explicit PressedModal(SWObject* pParent) : TestDialog(pParent, SWDLG_MODAL) {}
  // The click is posted, not made here, because the modal loop has not started yet. Once it runs,
  // dwMessageHandler turns the message into a click on OK, and dwOnCommand ends the dialog. The
  // base call comes first, as it creates the bound controls.
  DWORD dwOnCreate() override {
    TestDialog::dwOnCreate();
    PostMessage(WM_TEST_CLICK_OK, 0, 0);
    return 0;
  }
};

TEST_F(DialogTest, ModalDialogReturnsOnceClosedWithItsResult) {
  PressedModal modal(dialog.get());
  modal.m_dwEndResult = 7;
  // For a modal dialog dwCreate returns only after closing, with the value given to EndDialog; for
  // a modeless one it returns 0 on success.
  EXPECT_EQ(modal.dwCreate(), 7u);
  EXPECT_FALSE(modal.blIsWindow());
  ASSERT_FALSE(modal.m_Commands.empty());
  EXPECT_EQ(modal.m_Commands.back().dwId, DWORD(IDOK));
  SWDialog missing(nullptr, nullptr, 4242, SWDLG_MODAL);
  // No template 4242 is registered, so dwCreate returns an error code at once instead of entering
  // a loop.
  EXPECT_EQ(missing.dwCreate(), 1814u);
}

TEST_F(DialogTest, TheModalHandlerReadsAndClosesTheShownDialog) {
  std::vector<std::string> seen;
  SWTest::SetModalDialogHandler([&](HWND hDialog, DWORD dwDialogId) {
    seen.push_back(std::to_string(dwDialogId) + " " + SWTest::Text(hDialog, 0) + " " + SWTest::Text(hDialog, IDC_LABEL));
    SWTest::Click(hDialog, IDOK);
  });
  TestDialog modal(dialog.get(), SWDLG_MODAL);
  modal.m_dwEndResult = 5;
  EXPECT_EQ(modal.dwCreate(), 5u);
  // Removed at once because it refers to the local seen and would otherwise be offered later modal
  // dialogs.
  SWTest::SetModalDialogHandler({});
  EXPECT_EQ(seen, std::vector<std::string>{std::to_string(IDD_TEST) + " Тестовый диалог Метка"});
}

// Opens the modal dialog from posted work, as a posted command does.
class ModalOpener : public TestDialog {
 public:
  ModalOpener() : TestDialog(nullptr, SWDLG_MODELESS) {}
  DWORD dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // WM_USER + 1 is already WM_TEST_CLICK_OK in the base class, so this takes the next number and
    // passes on everything else.
    if (uMsg != WM_USER + 2) return TestDialog::dwMessageHandler(uMsg, wParam, lParam);
    PressedModal modal(this);
    modal.m_dwEndResult = 9;
    m_dwModalResult = modal.dwCreate();
    return 0;
  }
  DWORD m_dwModalResult = 0;
};

// RunPosted delivers the message that opens the modal dialog, whose own loop must then deliver the
// OK click posted during creation. Were posted work held back until the outer message had
// finished, neither would ever end.
TEST_F(DialogTest, PostedWorkGoesOnInsideAModalLoopThatPostedWorkOpened) {
  ModalOpener opener;
  ASSERT_EQ(opener.dwCreate(), 0u);
  ASSERT_TRUE(opener.PostMessage(WM_USER + 2, 0, 0));
  EXPECT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(opener.m_dwModalResult, 9u);
}

TEST_F(DialogTest, MessageBoxesAreAnsweredByTheTestHandler) {
  std::vector<SWTest::MessageBoxCall> calls;
  SWTest::SetMessageBoxHandler([&](const SWTest::MessageBoxCall& call) {
    calls.push_back(call);
    // The icon bits share uType with the buttons, so they are masked off before comparing.
    // MB_ICONERROR alone leaves MB_OK and is answered with IDOK.
    return (call.uType & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  });
  EXPECT_EQ(SWMessageBox(h, "Завершить работу программы?", "Подтвердить", MB_YESNO | MB_ICONQUESTION), IDNO);
  // The narrow and the wide call reach the same handler, which gets UTF-8 text from both.
  EXPECT_EQ(MessageBoxW(h, u"Файл пуст", u"Ошибка", MB_ICONERROR), IDOK);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].hOwner, h);
  EXPECT_EQ(calls[0].caption, "Подтвердить");
  EXPECT_EQ(calls[1].text, "Файл пуст");
  EXPECT_EQ(calls[1].uType & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(DialogTest, StringTableIsLoadedAsUtf16) {
  WCHAR text[8];
  // A buffer of 8 holds 7 characters and the terminator, and the result leaves the terminator out.
  EXPECT_EQ(dialog->iLoadString(IDS_QUESTION, text, 8), 7);  // truncated, terminated
  EXPECT_EQ(std::u16string(text), u"Заверши");
  // An unknown id gives 0 and still empties the buffer, which held text from the call before.
  EXPECT_EQ(LoadStringW(nullptr, 9999, text, 8), 0);
  EXPECT_EQ(text[0], 0);
}

TEST_F(DialogTest, ComboBoxKeepsItsEntriesSortedAndNotifiesTheOperatorsChoice) {
  SWComboBox combo(nullptr, dialog.get(), IDC_COMBO);
  combo.dwInsertSringToEnd("%d", 20);
  combo.dwInsertSringToEnd("%d", 100);
  combo.dwInsertSringToEnd("%d", 3);
  // The order is that of text, not of numbers: "100" comes before "20" because '1' sorts before
  // '2'. Indexes therefore refer to the sorted list, and 20 is found at 1.
  EXPECT_EQ(SWTest::Items(h, IDC_COMBO), (std::vector<std::string>{"100", "20", "3"}));
  EXPECT_EQ(combo.dwSelectString("%d", 20), 1u);
  EXPECT_EQ(combo.dwGetSelected(), 1u);
  EXPECT_TRUE(dialog->m_Commands.empty());
  SWTest::SetPos(h, IDC_COMBO, 2);
  ASSERT_EQ(dialog->m_Commands.size(), 1u);
  EXPECT_EQ(dialog->m_Commands[0].dwCode, DWORD(CBN_SELCHANGE));
  WCHAR text[16];
  EXPECT_EQ(combo.dwGetItemString(2, text, 16), 1u);
  EXPECT_EQ(std::u16string(text), u"3");
  // An entry that is not there gives all ones, not an index.
  EXPECT_EQ(combo.dwSelectString("%d", 7), 0xFFFFFFFFu);
  combo.dwReset();
  EXPECT_TRUE(SWTest::Items(h, IDC_COMBO).empty());
}

}  // namespace

namespace {

TEST_F(DialogTest, FocusAndActivationAreToldAsWin32TellsThem) {
  // An edit that gets the focus tells its window before anything typed into it.
  SWTest::Focus(h, IDC_EDIT);
  SWTest::TypeText(h, IDC_EDIT, "5");
  ASSERT_EQ(dialog->m_Commands.size(), 2u);
  EXPECT_EQ(dialog->m_Commands[0].dwId, DWORD(IDC_EDIT));
  EXPECT_EQ(dialog->m_Commands[0].dwCode, DWORD(EN_SETFOCUS));
  EXPECT_EQ(dialog->m_Commands[1].dwCode, DWORD(EN_CHANGE));
  SWTest::Focus(h, IDC_CHECK);  // other controls tell nothing
  EXPECT_EQ(dialog->m_Commands.size(), 2u);
  ASSERT_FALSE(dialog->m_Activations.empty());
  EXPECT_EQ(dialog->m_Activations.back().wKind, WA_ACTIVE);

  // Another window comes to the front; a mouse click on a button brings this one back,
  // and the dialog learns of the click activation before the button's command.
  TestDialog other(nullptr, SWDLG_MODELESS);
  ASSERT_EQ(other.dwCreate(), 0u);
  SWTest::Focus(other.hGetWnd(), IDC_CHECK);
  EXPECT_EQ(dialog->m_Activations.back().wKind, WA_INACTIVE);
  const size_t nCommands = dialog->m_Commands.size();
  SWTest::MouseClick(h, IDC_PUSHLIKE);
  ASSERT_GE(dialog->m_Activations.size(), 3u);
  const ActivationSeen click = dialog->m_Activations.back();
  EXPECT_EQ(click.wKind, WA_CLICKACTIVE);
  EXPECT_EQ(click.nCommandsBefore, nCommands);
  ASSERT_EQ(dialog->m_Commands.size(), nCommands + 1);
  EXPECT_EQ(dialog->m_Commands.back().dwId, DWORD(IDC_PUSHLIKE));
  EXPECT_EQ(other.m_Activations.back().wKind, WA_INACTIVE);
}

}  // namespace

namespace {

TEST_F(DialogTest, TextsTheirControlsCutAreFound) {
  EXPECT_EQ(SWTest::ClippedTexts(h), std::vector<std::string>{});
  SWDialog tight(nullptr, nullptr, IDD_TIGHT, SWDLG_MODELESS);
  ASSERT_EQ(tight.dwCreate(), 0u);
  std::vector<std::string> cut = SWTest::ClippedTexts(tight.hGetWnd());
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].rfind("Тесно: 'Очень длинная надпись' needs ", 0), 0u) << cut[0];
  EXPECT_EQ(cut[1].rfind("Тесно: 'Тональный' needs ", 0), 0u) << cut[1];
}

}  // namespace
