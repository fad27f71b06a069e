// The object manager's namespace as the machine host and tests query it.
#pragma once

#include <string>
#include <vector>

#include "wdm.h"

namespace qk {

// The device a name leads to, following symbolic links ("\Device\X", "\DosDevices\X",
// "\??\X", or the user-mode forms "\\.\X" and "\\?\X"); null when there is none.
PDEVICE_OBJECT ObjectFindDevice(const std::u16string& name);
// The user-mode names ("\\?\...") of the enabled device interfaces of a class.
std::vector<std::u16string> ObjectListInterfaces(const GUID& interfaceClass);

}  // namespace qk
