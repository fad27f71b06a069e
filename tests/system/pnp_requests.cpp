/*
 * Forwards each request unchanged to the kernel's PnP manager and returns its status as a plain
 * int32_t, keeping kernel headers out of callers.
 */
#include "pnp_requests.h"

#include <qk/pnpmgr.h>

namespace system_test {

int32_t QueryStop(qk::PnpNode* node) { return qk::PnpQueryStopDevice(node); }
int32_t CancelStop(qk::PnpNode* node) { return qk::PnpCancelStopDevice(node); }
int32_t QueryRemove(qk::PnpNode* node) { return qk::PnpQueryRemoveDevice(node); }
int32_t QuerySleep(qk::PnpNode* node) { return qk::PowerQuerySystemState(node, PowerSystemSleeping3); }

}  // namespace system_test
