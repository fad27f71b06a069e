// Events, semaphores and the wait functions.
#include <algorithm>

#include "codepages.h"
#include "errors.h"
#include "sync.h"

namespace win32 {
namespace {

// Makes an object of type T and a handle to it. A null name skips the name lookup; otherwise
// OpenOrCreateNamed yields the object and tells through existed whether the name was already
// taken.
template <class T>
HANDLE CreateNamedOrNot(const std::string* name, const std::function<std::shared_ptr<T>()>& create) {
  if (!name) {
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(create());
  }
  bool existed = false;
  auto object = OpenOrCreateNamed(*name, [&] { return std::static_pointer_cast<Object>(create()); }, &existed);
  // Names are shared by all object types, so the one found may not be a T: creating a semaphore
  // under an event's name fails with ERROR_INVALID_HANDLE.
  if (existed && !std::dynamic_pointer_cast<T>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Set on success as well, because a valid handle alone doesn't tell the caller whether the
  // object is new.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return InsertHandle(object);
}

HANDLE CreateEventNamed(BOOL manualReset, BOOL initialState, const std::string* name) {
  return CreateNamedOrNot<Event>(name, [&] { return std::make_shared<Event>(manualReset, initialState); });
}

HANDLE CreateSemaphoreNamed(LONG initialCount, LONG maximumCount, const std::string* name) {
  // Checked before the name is looked up, so opening an existing semaphore needs valid counts too.
  // Initial 0 with maximum 1 passes; initial 2 with maximum 1, or a maximum of 0, is refused.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamedOrNot<Semaphore>(name,
                                     [&] { return std::make_shared<Semaphore>(initialCount, maximumCount); });
}

}  // namespace
}  // namespace win32

using namespace win32;

extern "C" HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  std::string name = lpName ? AnsiToUtf8(lpName) : std::string();
  // The null test is on lpName and not on the converted string, so an empty name still counts as a
  // name.
  return CreateEventNamed(bManualReset, bInitialState, lpName ? &name : nullptr);
}

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                      LPCWSTR lpName) {
  std::string name = lpName ? WideToUtf8(lpName) : std::string();
  return CreateEventNamed(bManualReset, bInitialState, lpName ? &name : nullptr);
}

extern "C" BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = HandleAs<Event>(hEvent);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = HandleAs<Event>(hEvent);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

extern "C" HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                          LPCSTR lpName) {
  std::string name = lpName ? AnsiToUtf8(lpName) : std::string();
  return CreateSemaphoreNamed(lInitialCount, lMaximumCount, lpName ? &name : nullptr);
}

extern "C" HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                          LPCWSTR lpName) {
  std::string name = lpName ? WideToUtf8(lpName) : std::string();
  return CreateSemaphoreNamed(lInitialCount, lMaximumCount, lpName ? &name : nullptr);
}

extern "C" BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto semaphore = HandleAs<Semaphore>(hSemaphore);
  if (!semaphore) return FALSE;
  return semaphore->Release(lReleaseCount, lpPreviousCount) ? TRUE : Fail(ERROR_TOO_MANY_POSTS);
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Holding shared pointers keeps the objects alive through the wait, even if another thread
  // closes a handle meanwhile.
  std::vector<std::shared_ptr<Waitable>> objects;
  objects.reserve(nCount);
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = HandleAs<Waitable>(lpHandles[i]);
    if (!object) return WAIT_FAILED;
    // Duplicates are found by object and not by handle value, so two handles to one event are
    // refused as well. They matter only when waiting for all; a wait for any one may list an
    // object twice.
    if (bWaitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  // The order of objects follows lpHandles, which ties an index in the result to the caller's
  // array.
  return WaitForObjects(objects, bWaitAll, dwMilliseconds);
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  // A wait on an array of one, so both functions share the same checks and results.
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}
