// The process's handle table: HANDLE values name reference-counted kernel objects.
#pragma once

#include <windows.h>

#include <memory>

namespace win32 {

class Object {
 public:
  virtual ~Object() = default;
  // The handle naming this object is being closed (files, devices and pipes act on it).
  virtual void OnHandleClosed() {}
};

HANDLE InsertHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupHandle(HANDLE handle);
std::shared_ptr<Object> RemoveHandle(HANDLE handle);

// The object of the handle when it is of type T; otherwise null with ERROR_INVALID_HANDLE set.
template <class T>
std::shared_ptr<T> HandleAs(HANDLE handle) {
  auto typed = std::dynamic_pointer_cast<T>(LookupHandle(handle));
  if (!typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

}  // namespace win32
