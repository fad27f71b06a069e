// GUI tests run on Qt's offscreen platform.
#include <cstdlib>

namespace {
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// The font configuration library keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Qt's own worker threads (its thread pool) share memory that the thread
// sanitizer cannot follow in the uninstrumented Qt libraries.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libfontconfig.so.1\n";
}
