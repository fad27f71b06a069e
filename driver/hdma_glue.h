// The driver's calls into the DSP host-access library at load and unload.
#pragma once

// Load: hands the library the driver's logger and waits, allocates and zeroes its global
// block (unless it has one) and initialises it. Without memory the load goes on; the
// library then answers every call with its missing-block error.
void StartHostAccess();
// Unload: closes every channel and frees the global block (the library owns it); the
// library's services fall back to its defaults.
void StopHostAccess();
