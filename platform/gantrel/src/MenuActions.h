// The Qt actions of a menu, pop-up menu, accelerator table or tool bar by command.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <winuser.h>

struct SWMenuActions {
  std::map<DWORD, QPointer<QAction>> actions;  // GUI thread
  QPointer<QMenu> popup;
  mutable std::mutex lock;
  std::map<DWORD, bool> enabled;  // as last set, for readers on any thread
  std::map<DWORD, bool> checked;
};

namespace gantrel {

// Runs work on the GUI thread while the actions still exist.
void RunOnActions(const std::shared_ptr<SWMenuActions>& actions, std::function<void(SWMenuActions&)> work);
void SetActionEnabled(const std::shared_ptr<SWMenuActions>& actions, DWORD id, bool enabled);
void SetActionChecked(const std::shared_ptr<SWMenuActions>& actions, DWORD id, bool checked);
bool IsActionEnabled(const SWMenuActions& actions, DWORD id);
bool IsActionChecked(const SWMenuActions& actions, DWORD id);
void DeleteActions(SWMenuActions& actions);

}  // namespace gantrel
