#include "hdma_glue.h"

// The host-access library is not linked into the driver yet: until it is, there is no
// global block to allocate and nothing to close.
void StartHostAccess() {}

void StopHostAccess() {}
