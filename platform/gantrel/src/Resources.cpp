// Registry of the program's resource tables.
#include <SWResources.h>
#include <SWTest.h>

#include <map>
#include <mutex>

namespace {

// Keeps one process-wide table for each kind of resource and finds entries by their numeric id.
// Registration goes through Put and lookup through Get, and both take the single lock that guards
// all the maps. Only pointers are stored, so a registered template or text must stay alive for as
// long as it can be looked up.
struct Resources {
  std::mutex lock;
  std::map<DWORD, const SWDialogTemplate*> dialogs;
  std::map<UINT, const char*> strings;
  std::map<DWORD, const SWMenuTemplate*> menus;
  std::map<DWORD, const SWAccelTemplate*> accels;
  std::map<DWORD, const SWBitmapTemplate*> bitmaps;
  std::map<DWORD, const SWBitmapTemplate*> icons;
};

// The local static is built on the first call, so a registration that runs during static
// initialization of another source file finds the maps ready.
Resources& Store() {
  static Resources store;
  return store;
}

template <typename Map, typename Key, typename Value>
void Put(Map& map, Key key, Value value) {
  // Callers pass a reference to the map without holding the lock; the map's contents are touched
  // only from here on. A second registration under the same id replaces the first.
  std::lock_guard guard(Store().lock);
  map[key] = value;
}

template <typename Map, typename Key>
auto Get(const Map& map, Key key) -> typename Map::mapped_type {
  // The lock covers the search and the copy of the pointer, not the later use of what it points
  // to. An unknown id gives null.
  std::lock_guard guard(Store().lock);
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

void SWRegisterDialog(const SWDialogTemplate& dialog) { Put(Store().dialogs, dialog.id, &dialog); }

void SWRegisterStrings(std::span<const SWStringEntry> strings) {
  // The lock is taken once per entry, so another thread can find the first strings of a table
  // while the rest are still being added.
  for (const SWStringEntry& entry : strings) Put(Store().strings, entry.id, entry.text);
}

void SWRegisterMenu(const SWMenuTemplate& menu) { Put(Store().menus, menu.id, &menu); }
void SWRegisterAccelerators(const SWAccelTemplate& accel) { Put(Store().accels, accel.id, &accel); }
void SWRegisterBitmap(const SWBitmapTemplate& bitmap) { Put(Store().bitmaps, bitmap.id, &bitmap); }
void SWRegisterIcon(const SWBitmapTemplate& icon) { Put(Store().icons, icon.id, &icon); }

const SWDialogTemplate* SWFindDialog(DWORD id) { return Get(Store().dialogs, id); }
const char* SWFindString(UINT id) { return Get(Store().strings, id); }
const SWMenuTemplate* SWFindMenu(DWORD id) { return Get(Store().menus, id); }
const SWAccelTemplate* SWFindAccelerators(DWORD id) { return Get(Store().accels, id); }
const SWBitmapTemplate* SWFindBitmap(DWORD id) { return Get(Store().bitmaps, id); }
const SWBitmapTemplate* SWFindIcon(DWORD id) { return Get(Store().icons, id); }

std::vector<DWORD> SWTest::DialogTemplateIds() {
  std::lock_guard guard(Store().lock);
  std::vector<DWORD> ids;
  for (const auto& [id, dialog] : Store().dialogs) ids.push_back(id);
  return ids;
}
