// The driver's calls into the DSP host-access library at load and unload.
#pragma once

// Load: allocates and zeroes the library's global block and initialises the library.
// Without memory the load goes on; the library then answers every call with its
// missing-block error.
void StartHostAccess();
// Unload: closes every channel; the library frees its global block.
void StopHostAccess();
