// GUI tests run on Qt's offscreen platform.
#include <cstdlib>

namespace {
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);
}
