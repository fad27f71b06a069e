// The shared library as a client program uses it: loaded at run time, started without a board
// driver behind its devices, stopped and unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Talvik.h"
#include "LogDirSupport.h"

namespace {

using talvik_test::countOf;
using talvik_test::TempLogDir;

// Linux keeps one entry in this folder for each thread of the process, so counting the entries
// counts the threads, those of the library included.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(Library, LoadStartStopUnload) {
  TempLogDir dir;
  // Written before the library is loaded, so that it finds logging switched on.
  dir.writeFile("Config.ini", "ISDNM_LOG=ON\r\n");
  void* library = dlopen(TALVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // dlsym returns an untyped pointer; nothing checks that this signature matches the exported
  // function.
  auto instanceMonitoring = reinterpret_cast<IMonitoring* (*)()>(dlsym(library, "InstanceMonitoring"));
  auto instanceProcessLog = reinterpret_cast<IProcessLog* (*)()>(dlsym(library, "InstanceProcessLog"));
  ASSERT_NE(instanceMonitoring, nullptr);
  ASSERT_NE(instanceProcessLog, nullptr);

  IMonitoring* monitoring = instanceMonitoring();
  // Taken after the first instance call, so the checks below show that further calls start no
  // threads.
  std::size_t withLibrary = threadCount();
  EXPECT_EQ(instanceMonitoring(), monitoring);
  EXPECT_NE(instanceProcessLog(), nullptr);
  EXPECT_EQ(threadCount(), withLibrary);

  monitoring->stop();
  monitoring->start();
  monitoring->reserved(7);
  monitoring->stop();
  monitoring->start();
  // Unloaded while a start is still open: the library has to end its own threads.
  EXPECT_EQ(dlclose(library), 0);
  // Two threads belong to the library. The check polls, as a thread's entry may take a moment to
  // vanish.
  EXPECT_TRUE(talvik_test::waitUntil([&] { return threadCount() == withLibrary - 2; }));

  std::string main = dir.readLogs("DURUDaruzudire2");
  // One version line and one open error for each of the two starts; the early stop leaves no
  // trace.
  EXPECT_EQ(countOf(main, " Talvik version 1.4.1.17\r\n"), 2u) << main;
  EXPECT_EQ(countOf(main, "ERROR> Cannot open 'ISDN_STREAM' driver file "), 2u) << main;
}

TEST(Library, UnloadWithoutAnyCallCreatesOnlyTheSettings) {
  TempLogDir dir;
  void* library = dlopen(TALVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(dlclose(library), 0);
  // Loading alone writes the default settings, while the main log is not created before there is
  // something to log.
  EXPECT_EQ(dir.readFile("Config.ini"), "ISDNM_LOG=OFF\r\nAON_skip=\r\nDECT_id=OFF\r\n");
  EXPECT_TRUE(dir.logs("DURUDaruzudire2").empty());
}

}  // namespace
