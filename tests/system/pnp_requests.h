// The PnP and power requests the whole-stack tests send to a board's device node, for test
// files that include windows.h (which the kernel's headers cannot sit beside).
#pragma once

#include <cstdint>

namespace qk {
struct PnpNode;
}

namespace system_test {

int32_t QueryStop(qk::PnpNode* node);
int32_t CancelStop(qk::PnpNode* node);
int32_t QueryRemove(qk::PnpNode* node);
int32_t QuerySleep(qk::PnpNode* node);  // IRP_MN_QUERY_POWER for PowerSystemSleeping3

}  // namespace system_test
