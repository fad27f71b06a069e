// The handle registry.
#include "Node.h"

#include <unordered_map>

namespace gantrel {
namespace {

// Maps handle values to nodes under one mutex. Register assigns the handle, Find resolves it until
// Unregister removes it, and FindItem goes from a window and an id to a control's handle and then
// through Find.
struct Registry {
  std::mutex lock;
  std::unordered_map<uintptr_t, NodePtr> nodes;
  uintptr_t next = 0x10000;
};

Registry& Nodes() {
  static Registry registry;
  return registry;
}

}  // namespace

HWND Register(const NodePtr& node) {
  Registry& r = Nodes();
  std::lock_guard guard(r.lock);
  // The first handle is 0x10004 and each next one is 4 higher. Values are not reused after
  // Unregister, so a stale handle finds nothing instead of a newer node.
  r.next += 4;
  node->hwnd = reinterpret_cast<HWND>(r.next);
  r.nodes.emplace(r.next, node);
  return node->hwnd;
}

NodePtr Find(HWND hwnd) {
  Registry& r = Nodes();
  std::lock_guard guard(r.lock);
  auto it = r.nodes.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == r.nodes.end() ? nullptr : it->second;
}

void Unregister(HWND hwnd) {
  Registry& r = Nodes();
  std::lock_guard guard(r.lock);
  r.nodes.erase(reinterpret_cast<uintptr_t>(hwnd));
}

NodePtr FindItem(HWND window, DWORD id) {
  NodePtr node = Find(window);
  if (!node) return nullptr;
  HWND control = nullptr;
  {
    std::lock_guard guard(node->itemsLock);
    auto it = node->items.find(id);
    if (it == node->items.end()) return nullptr;
    control = it->second;
  }
  // The items lock is released before Find takes the registry lock, so the two are not nested
  // here. A control already unregistered gives null even though its item remains.
  return Find(control);
}

void AddItem(Node& window, DWORD id, HWND control) {
  std::lock_guard guard(window.itemsLock);
  // Adding an id again replaces the earlier handle.
  window.items[id] = control;
}

}  // namespace gantrel
