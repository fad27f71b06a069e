// The module that holds an address, and a pin that keeps a library loaded past its unload.
#include <windows.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using Answer = int (*)();

TEST(Module, APinnedLibraryStaysLoadedAfterItsLastUnload) {
  void* library = dlopen(PIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto answer = reinterpret_cast<Answer>(dlsym(library, "PinModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                 reinterpret_cast<LPCWSTR>(answer), &module));
  EXPECT_NE(module, nullptr);
  EXPECT_EQ(dlclose(library), 0);
  EXPECT_NE(dlopen(PIN_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(answer(), 42);  // its code is still mapped
}

TEST(Module, TheProgramItselfAndBadRequests) {
  HMODULE module = nullptr;
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&dlopen), &module));
  auto* own = reinterpret_cast<LPCWSTR>(+[] { return 0; });
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, own, &module));
  EXPECT_NE(module, nullptr);

  EXPECT_FALSE(GetModuleHandleExW(0, u"quill_win32", &module));  // only by address here
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(module, nullptr);
  int onTheStack = 0;
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&onTheStack),
                                  &module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
