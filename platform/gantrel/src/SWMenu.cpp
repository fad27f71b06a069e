// Menu bar, pop-up menus and accelerators over QMenuBar, QMenu and QShortcut.
#include <SWMenu.h>

#include <QCursor>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <set>
#include <vector>

#include <SWResources.h>

#include "Dispatch.h"
#include "Keys.h"
#include "MenuActions.h"
#include "TestHooks.h"
#include "Text.h"

using namespace gantrel;

namespace {

// Turns menu, pop-up and accelerator tables into QActions and sends the chosen command to the
// parent window as WM_COMMAND. Menu bar and accelerator actions deliver it from their triggered
// signal, while pop-up actions have no such connection and dwTrack delivers the result itself.
// Each object records its actions in a shared SWMenuActions, which the enable, check and
// destructor calls work on. The parent's window must exist before SWMenu or SWAccel is
// constructed, because otherwise they bind nothing.
QAction* AddCommand(QWidget* menu, SWMenuActions& actions, HWND target, DWORD command, const QString& text) {
  auto* action = new QAction(text, menu);
  action->setData(static_cast<uint>(command));
  menu->addAction(action);
  QObject::connect(action, &QAction::triggered, [target, command] {
    Deliver(target, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  });
  actions.actions[command] = action;
  return action;
}

QKeySequence KeyOf(const ACCEL& accel) {
  int key = QtKey(accel.key);
  if (accel.fVirt & FSHIFT) key |= Qt::SHIFT;
  if (accel.fVirt & FCONTROL) key |= Qt::CTRL;
  if (accel.fVirt & FALT) key |= Qt::ALT;
  return QKeySequence(key);
}

}  // namespace

SWMenu::SWMenu(HINSTANCE hInstance, SWObject* pParent, DWORD dwMenuId)
    : m_pActions(std::make_shared<SWMenuActions>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  NodePtr window = Find(m_hParentWnd);
  const SWMenuTemplate* menu = SWFindMenu(dwMenuId);
  auto* main = window ? qobject_cast<QMainWindow*>(window->widget.data()) : nullptr;
  if (!menu || !main) return;
  // The top of the stack is the container that rows go into, with the menu bar at the bottom. Rows
  // POPUP, ITEM, END take its size from 1 to 2, add the item to the popup, and return it to 1.
  std::vector<QWidget*> stack{main->menuBar()};
  for (const SWMenuRow& row : menu->rows) {
    QWidget* current = stack.back();
    switch (row.kind) {
      case SWM_POPUP: {
        auto* popup = new QMenu(FromUtf8(row.text), current);
        if (auto* bar = qobject_cast<QMenuBar*>(current)) bar->addMenu(popup);
        if (auto* parentMenu = qobject_cast<QMenu*>(current)) parentMenu->addMenu(popup);
        stack.push_back(popup);
        break;
      }
      case SWM_END:
        // A surplus END must not remove the menu bar, since back() on an empty stack is undefined.
        if (stack.size() > 1) stack.pop_back();
        break;
      case SWM_SEPARATOR:
        if (auto* m = qobject_cast<QMenu*>(current)) m->addSeparator();
        break;
      case SWM_ITEM:
        AddCommand(current, *m_pActions, m_hParentWnd, row.command, FromUtf8(row.text));
        break;
    }
  }
}

SWMenu::~SWMenu() {
  if (OnGuiThread()) DeleteActions(*m_pActions);
}

void SWMenu::EnableItem(DWORD dwId, DWORD dwEnable) { SetActionEnabled(m_pActions, dwId, dwEnable != 0); }
void SWMenu::EnableItem(DWORD dwId, BOOL blEnable) { SetActionEnabled(m_pActions, dwId, blEnable != 0); }
void SWMenu::CheckMenuItem(DWORD dwId, BOOL blCheck) { SetActionChecked(m_pActions, dwId, blCheck != 0); }
BOOL SWMenu::blIsItemEnabled(DWORD dwId) const { return IsActionEnabled(*m_pActions, dwId); }

SWPopupMenu::SWPopupMenu(HINSTANCE hInstance, SWObject* pParent, const SWPopupMenuRow* pRows)
    : m_pActions(std::make_shared<SWMenuActions>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  auto* menu = new QMenu;
  m_pActions->popup = menu;
  // The table ends at a row whose kind, command and string id are all zero; a null table gives an
  // empty menu.
  for (const SWPopupMenuRow* row = pRows; row && (row->dwKind || row->dwCommand || row->dwStringId); ++row) {
    if (row->dwKind & MF_SEPARATOR) {
      menu->addSeparator();
    } else {
      QAction* action = new QAction(FromUtf8(SWFindString(row->dwStringId)), menu);
      action->setData(static_cast<uint>(row->dwCommand));
      menu->addAction(action);
      m_pActions->actions[row->dwCommand] = action;
    }
  }
}

SWPopupMenu::~SWPopupMenu() {
  if (OnGuiThread()) DeleteActions(*m_pActions);
}

void SWPopupMenu::EnableItem(DWORD dwId, DWORD dwEnable) { SetActionEnabled(m_pActions, dwId, dwEnable != 0); }
void SWPopupMenu::EnableItem(DWORD dwId, BOOL blEnable) { SetActionEnabled(m_pActions, dwId, blEnable != 0); }
BOOL SWPopupMenu::blIsItemEnabled(DWORD dwId) const { return IsActionEnabled(*m_pActions, dwId); }

DWORD SWPopupMenu::dwTrack() {
  QMenu* menu = m_pActions->popup;
  if (!menu || !OnGuiThread()) return 0;
  DWORD command = 0;
  // An installed hook takes the operator's place: it gets the commands that could be chosen, and
  // its answer is delivered like a real choice.
  if (PopupMenuHook()) {
    std::vector<DWORD> enabled;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator() && action->isEnabled()) enabled.push_back(action->data().toUInt());
    }
    command = PopupMenuHook()(enabled);
  } else if (QAction* chosen = menu->exec(QCursor::pos())) {
    command = chosen->data().toUInt();
  }
  // Zero also stands for a dismissed menu, so a row with command 0 can be picked but sends
  // nothing.
  if (command != 0) Deliver(m_hParentWnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  return command;
}

SWAccel::SWAccel(HINSTANCE hInstance, SWObject* pParent, DWORD dwAccelId)
    : m_pActions(std::make_shared<SWMenuActions>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  NodePtr window = Find(m_hParentWnd);
  const SWAccelTemplate* table = SWFindAccelerators(dwAccelId);
  if (!window || !window->widget || !table) return;
  std::set<int> bound;
  HWND target = m_hParentWnd;
  for (const ACCEL& accel : table->keys) {
    QKeySequence key = KeyOf(accel);
    // Qt treats a shortcut shared by two enabled actions as ambiguous and triggers neither, so a
    // repeated key must be dropped.
    if (!bound.insert(key[0].toCombined()).second) continue;  // the first binding of a key acts
    auto* action = new QAction(window->widget);
    action->setData(static_cast<uint>(accel.cmd));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    window->widget->addAction(action);
    DWORD command = accel.cmd;
    QObject::connect(action, &QAction::triggered, [target, command] {
      // The high word 1 marks an accelerator, where menus send 0: command 0x0102 arrives as wParam
      // 0x00010102.
      Deliver(target, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    });
    // Indexed 0, 1, 2 and so on, because two keys may share one command and indexing by command
    // would keep only the later action.
    m_pActions->actions[static_cast<DWORD>(m_pActions->actions.size())] = action;  // by binding
  }
}

SWAccel::~SWAccel() {
  if (OnGuiThread()) DeleteActions(*m_pActions);
}
