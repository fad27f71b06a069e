/*
 * Builds test file paths under the directory literal compiled in as TALVIK_TEST_DATA_DIR.
 */
#include "PacketScript.h"

namespace talvik_test {

std::string testDataPath(std::string_view relative) { return std::string(TALVIK_TEST_DATA_DIR "/") += relative; }

}  // namespace talvik_test
