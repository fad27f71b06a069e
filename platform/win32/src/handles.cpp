/*
 * Maps HANDLE values to shared objects in one table guarded by one mutex. InsertHandle issues a
 * value, and LookupHandle gives out a further reference, so an object in use outlives a close on
 * another thread. CloseHandle first takes the entry out of the table and only then tells the
 * object.
 */
#include "handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace win32 {
namespace {

// Handle values are multiples of 4 and never reused, so a stale handle fails cleanly
// instead of reaching a newer object.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  // Starting at 4 keeps 0 from being issued, so a null handle finds nothing.
  uintptr_t next = 4;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives every static destructor
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<Object> object) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> RemoveHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) return nullptr;
  std::shared_ptr<Object> object = std::move(it->second);
  table.objects.erase(it);
  return object;
}

}  // namespace win32

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  std::shared_ptr<win32::Object> object = win32::RemoveHandle(hObject);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Runs with the table's lock already released, so an override may use handles itself without
  // deadlocking. A second close of the same value finds no entry and never gets here.
  object->OnHandleClosed();
  return TRUE;
}
