// Enabling and checking actions by command from any thread.
#include "MenuActions.h"

#include "Dispatch.h"

namespace gantrel {

// Stores each enabled or checked flag under the lock first and then applies it to the QAction on
// the GUI thread, at once or through Post. A reader on any thread can therefore see a new flag
// before the visible action follows. Flags are also kept for ids that have no action.
void RunOnActions(const std::shared_ptr<SWMenuActions>& actions, std::function<void(SWMenuActions&)> work) {
  if (OnGuiThread()) {
    work(*actions);
    return;
  }
  // Queued work holds a weak pointer, so it neither keeps the actions alive nor runs after they
  // are gone.
  std::weak_ptr<SWMenuActions> weak = actions;
  Post([weak, work = std::move(work)] {
    if (auto live = weak.lock()) work(*live);
  });
}

void SetActionEnabled(const std::shared_ptr<SWMenuActions>& actions, DWORD id, bool enabled) {
  {
    std::lock_guard guard(actions->lock);
    actions->enabled[id] = enabled;
  }
  RunOnActions(actions, [id, enabled](SWMenuActions& a) {
    auto it = a.actions.find(id);
    if (it != a.actions.end() && it->second) it->second->setEnabled(enabled);
  });
}

void SetActionChecked(const std::shared_ptr<SWMenuActions>& actions, DWORD id, bool checked) {
  {
    std::lock_guard guard(actions->lock);
    actions->checked[id] = checked;
  }
  RunOnActions(actions, [id, checked](SWMenuActions& a) {
    auto it = a.actions.find(id);
    if (it != a.actions.end() && it->second) {
      // Qt ignores setChecked on an action that is not checkable, so this comes first.
      it->second->setCheckable(true);
      it->second->setChecked(checked);
    }
  });
}

bool IsActionEnabled(const SWMenuActions& actions, DWORD id) {
  std::lock_guard guard(actions.lock);
  auto it = actions.enabled.find(id);
  // An id never set counts as enabled, while IsActionChecked takes it as unchecked.
  return it == actions.enabled.end() || it->second;
}

bool IsActionChecked(const SWMenuActions& actions, DWORD id) {
  std::lock_guard guard(actions.lock);
  auto it = actions.checked.find(id);
  return it != actions.checked.end() && it->second;
}

void DeleteActions(SWMenuActions& actions) {
  // The QPointer is null if Qt already deleted the action, for example with its parent, and
  // deleting null does nothing.
  for (auto& [id, action] : actions.actions) delete action.data();
  actions.actions.clear();
  delete actions.popup.data();
}

}  // namespace gantrel
