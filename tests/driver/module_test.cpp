// The driver as the machine host loads it: the module through the kernel's loader, its
// devices opened through user I/O, its log lines through the exported sink.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <qk/clock.h>
#include <qk/loader.h>
#include <qk/userio.h>
#include <qk/verifier.h>

#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

namespace {

using LogSink = void (*)(void*, const char*);
using SetLogSink = void (*)(LogSink, void*);

// Turns the asynchronous control call into a blocking one. The callback writes to this function's
// locals by reference, so the function may not return before the callback has run.
qk::UserCompletion Control(qk::UserFile* file, uint32_t code, uint32_t outputLength) {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  qk::UserCompletion result{};
  qk::UserControl(file, 1, code, {}, outputLength, [&](qk::UserCompletion&& c) {
    std::lock_guard lock(mutex);
    result = std::move(c);
    done = true;
    // Notifying under the lock keeps the waiter from returning and destroying cv while it is still
    // in use.
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  // The flag covers a request that completes before the wait begins, whose notification nobody
  // would hear.
  cv.wait(lock, [&] { return done; });
  return result;
}

TEST(ModuleTest, LoadServeAndUnloadWithoutVerifierReports) {
  qk::ClockUseVirtual();
  std::vector<std::string> reports;
  qk::VerifierHandler previous =
      qk::VerifierSetHandler([&](const qk::VerifierReport& report) { reports.push_back(report.Text()); });

  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(qk::LoadDriverModule(QUILLMX_MODULE_PATH, u"QuillMX", &driver), STATUS_SUCCESS);
  // RTLD_NOLOAD gives a handle only if the module is already loaded. The handle counts as a
  // reference and needs its own dlclose.
  void* module = dlopen(QUILLMX_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr) << "the loader keeps the module open";
  auto setLogSink = reinterpret_cast<SetLogSink>(dlsym(module, "QuillMxSetLogSink"));
  ASSERT_NE(setLogSink, nullptr);
  std::vector<std::string> lines;
  // A lambda without captures converts to the plain function pointer; the vector travels as the
  // context.
  setLogSink([](void* context, const char* text) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
             &lines);

  qk::UserProcess* process = qk::UserAttachProcess(getpid(), getuid(), 64);
  qk::UserFile* main = nullptr;
  ASSERT_EQ(qk::UserCreate(process, u"\\\\.\\QUILLMX", GENERIC_READ | GENERIC_WRITE, 0, &main), STATUS_SUCCESS);
  qk::UserCompletion version = Control(main, IOCTL_GET_VERSION, sizeof(TDriverVersion));
  ASSERT_EQ(version.status, STATUS_SUCCESS);
  TDriverVersion answer{};
  std::memcpy(&answer, version.data.data(), sizeof(answer));
  EXPECT_EQ(answer.dwMajor, 10u);
  EXPECT_EQ(answer.dwRevision, 10u);
  qk::UserDetachProcess(process);

  // The sink is removed while the module's code is still loaded, so lines from the unloading are
  // not collected.
  setLogSink(nullptr, nullptr);
  dlclose(module);
  qk::UnloadDriver(driver);
  EXPECT_EQ(lines, std::vector<std::string>{"DEBUG> Open 'Main device' routine."});
  // The message is evaluated only on failure, so front() is not called on an empty vector.
  EXPECT_TRUE(reports.empty()) << reports.front();
  // The handler in place refers to the local reports and must not outlive this test.
  qk::VerifierSetHandler(previous);
}

}  // namespace
