// GUI tests run on Qt's offscreen platform.
#include <cstdlib>

namespace {
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// The font configuration library keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
