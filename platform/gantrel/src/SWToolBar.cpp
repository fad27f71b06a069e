// Tool bar over QToolBar.
#include <SWToolBar.h>

#include <QMainWindow>
#include <QToolBar>
#include <cstdarg>

#include <SWResources.h>

#include "Dispatch.h"
#include "Images.h"
#include "MenuActions.h"
#include "Text.h"

using namespace gantrel;

// Builds a fixed tool bar on the parent's main window from an array of TBBUTTON records and keeps
// the resulting actions, with their checked and enabled state, in a shared set keyed by command
// id. A click first records the new checked state under the set's lock, then delivers WM_COMMAND
// to the parent window. Later changes and queries go through that set by command id, not through
// the bar. If the parent is not a main window, construction stops early and the set stays empty.
SWToolBar::SWToolBar(HINSTANCE hInstance, SWObject* pParent, DWORD, DWORD dwBitmapId, const TBBUTTON* pButtons,
                     int iButtons, DWORD)
    : m_pActions(std::make_shared<SWMenuActions>()) {
  m_hInstance = hInstance;
  m_hParentWnd = pParent ? pParent->hGetWnd() : nullptr;
  NodePtr window = Find(m_hParentWnd);
  auto* main = window ? qobject_cast<QMainWindow*>(window->widget.data()) : nullptr;
  if (!main) return;
  auto* bar = main->addToolBar(QString());
  bar->setMovable(false);
  QList<QPixmap> images = BitmapImages(dwBitmapId);
  HWND target = m_hParentWnd;
  for (int i = 0; i < iButtons; ++i) {
    const TBBUTTON& button = pButtons[i];
    if (button.fsStyle & TBSTYLE_SEP) {
      bar->addSeparator();
      continue;
    }
    // An image index outside the list falls back to the first image, and an empty list gives an
    // empty icon.
    QAction* action = bar->addAction(QIcon(images.value(button.iBitmap, images.value(0))), QString());
    action->setCheckable(button.fsStyle & TBSTYLE_CHECK);
    action->setChecked(button.fsState & TBSTATE_CHECKED);
    action->setEnabled(button.fsState & TBSTATE_ENABLED);
    DWORD command = static_cast<DWORD>(button.idCommand);
    action->setData(static_cast<uint>(command));
    m_pActions->enabled[command] = action->isEnabled();
    m_pActions->checked[command] = action->isChecked();
    // The weak pointer keeps the connection from extending the set's life. The lock ends before
    // Deliver, so the command handler runs without it.
    QObject::connect(action, &QAction::triggered, [target, command, actions = std::weak_ptr(m_pActions)](bool checked) {
      if (auto live = actions.lock()) {
        std::lock_guard guard(live->lock);
        live->checked[command] = checked;
      }
      Deliver(target, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    });
    m_pActions->actions[command] = action;
  }
}

SWToolBar::~SWToolBar() {
  if (OnGuiThread()) DeleteActions(*m_pActions);
}

void SWToolBar::SetToolTipsTable(const DWORD* pdwPairs) {
  // The table is pairs of command id and string id, ended by a zero command id: {101, 7, 102, 8,
  // 0} sets two tips.
  for (const DWORD* pair = pdwPairs; pair && pair[0] != 0; pair += 2) {
    QString tip = FromUtf8(SWFindString(pair[1]));
    DWORD command = pair[0];
    RunOnActions(m_pActions, [command, tip](SWMenuActions& a) {
      auto it = a.actions.find(command);
      if (it != a.actions.end() && it->second) it->second->setToolTip(tip);
    });
  }
}

void SWToolBar::CheckButton(DWORD dwId, BOOL blCheck) { SetActionChecked(m_pActions, dwId, blCheck != 0); }
void SWToolBar::EnableButton(DWORD dwId, BOOL blEnable) { SetActionEnabled(m_pActions, dwId, blEnable != 0); }

void SWToolBar::EnableButtons(BOOL blEnable, ...) {
  va_list ids;
  va_start(ids, blEnable);
  // The list of ids must end with 0, since nothing else stops the reading of arguments.
  for (int id = va_arg(ids, int); id != 0; id = va_arg(ids, int)) EnableButton(static_cast<DWORD>(id), blEnable);
  va_end(ids);
}

BOOL SWToolBar::blIsButtonChecked(DWORD dwId) const { return IsActionChecked(*m_pActions, dwId); }
BOOL SWToolBar::blIsButtonEnabled(DWORD dwId) const { return IsActionEnabled(*m_pActions, dwId); }
