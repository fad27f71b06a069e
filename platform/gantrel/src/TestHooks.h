// The handlers a test sets in place of modal Qt dialogs.
#pragma once

#include <SWTest.h>

namespace gantrel {

std::function<int(const SWTest::MessageBoxCall&)>& MessageBoxHook();
std::function<std::optional<std::string>(const SWTest::OpenFileCall&)>& OpenFileHook();
std::function<DWORD(const std::vector<DWORD>&)>& PopupMenuHook();
std::function<void(HWND, DWORD)>& ModalDialogHook();

}  // namespace gantrel
