/*
 * Serves opens, reads, writes and controls from memory and reports results through completion
 * callbacks. Written bytes wait in the file's queue and a read waits in the file itself; whichever
 * comes second completes the read. The file's lock guards both, and a callback is first moved out
 * and then run without that lock, so it may call back into the same file. A separate global lock
 * guards the counters that tests inspect.
 */
#include "fake_kernel.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "qk/userio.h"

namespace qk {

struct UserProcess {
  pid_t pid;
  unsigned pointerBits;
};

struct UserFile {
  // Not owned: the process must outlive its files, because kWhoAmI reads it.
  UserProcess* process;
  bool slow;
  std::mutex lock;
  std::deque<uint8_t> queued;
  bool readPending = false;
  uint64_t readId = 0;
  uint32_t readLength = 0;
  UserCompletionFn readDone;
  std::vector<std::thread> workers;
};

}  // namespace qk

namespace fake {
namespace {

std::mutex g_lock;
Stats g_stats;

void Count(int Stats::*counter) {
  std::lock_guard guard(g_lock);
  ++(g_stats.*counter);
}

constexpr NTSTATUS kSuccess = 0;
constexpr NTSTATUS kBusy = static_cast<NTSTATUS>(0x80000011);
constexpr NTSTATUS kOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kCancelled = static_cast<NTSTATUS>(0xC0000120);

// Takes the pending read of the file when data waits for it (under the file's lock).
qk::UserCompletionFn TakeSatisfiedRead(qk::UserFile* file, qk::UserCompletion* completion) {
  if (!file->readPending || file->queued.empty()) return nullptr;
  // With 5 bytes queued, a 16-byte read completes with 5, while a 4-byte read leaves the fifth
  // byte for the next one.
  size_t n = std::min<size_t>(file->readLength, file->queued.size());
  completion->status = kSuccess;
  completion->information = n;
  completion->data.assign(file->queued.begin(), file->queued.begin() + static_cast<long>(n));
  file->queued.erase(file->queued.begin(), file->queued.begin() + static_cast<long>(n));
  file->readPending = false;
  return std::move(file->readDone);
}

}  // namespace

Stats GetStats() {
  std::lock_guard guard(g_lock);
  return g_stats;
}

void ResetStats() {
  std::lock_guard guard(g_lock);
  g_stats = {};
}

}  // namespace fake

namespace qk {

UserProcess* UserAttachProcess(pid_t pid, uid_t, unsigned pointerBits) {
  fake::Count(&fake::Stats::attached);
  return new UserProcess{pid, pointerBits};
}

void UserDetachProcess(UserProcess* process) {
  fake::Count(&fake::Stats::detached);
  delete process;
}

NTSTATUS UserCreate(UserProcess* process, const std::u16string& name, uint32_t, uint32_t, UserFile** file) {
  if (name != u"\\\\.\\ECHO" && name != u"\\\\.\\SLOW") return fake::kNotFound;
  *file = new UserFile{process, name == u"\\\\.\\SLOW", {}, {}, false, 0, 0, nullptr, {}};
  fake::Count(&fake::Stats::opened);
  return fake::kSuccess;
}

void UserRead(UserFile* file, uint64_t requestId, uint32_t length, uint64_t, UserCompletionFn done) {
  UserCompletion completion{};
  UserCompletionFn ready;
  {
    std::lock_guard guard(file->lock);
    if (file->readPending) {
      // The second read fails through its own callback; the one already waiting is untouched.
      completion.status = fake::kBusy;
      ready = std::move(done);
    } else {
      file->readPending = true;
      file->readId = requestId;
      file->readLength = length;
      file->readDone = std::move(done);
      // The read is stored before the queue is checked, so bytes written earlier complete it at
      // once by the same path as later ones.
      ready = fake::TakeSatisfiedRead(file, &completion);
    }
  }
  if (ready) ready(std::move(completion));
}

void UserWrite(UserFile* file, uint64_t, std::span<const uint8_t> data, uint64_t, UserCompletionFn done) {
  UserCompletion read{};
  UserCompletionFn ready;
  {
    std::lock_guard guard(file->lock);
    file->queued.insert(file->queued.end(), data.begin(), data.end());
    ready = fake::TakeSatisfiedRead(file, &read);
  }
  // The waiting read completes before the write that fed it.
  if (ready) ready(std::move(read));
  done({fake::kSuccess, data.size(), {}});
}

void UserControl(UserFile* file, uint64_t, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                 UserCompletionFn done) {
  UserCompletion completion{fake::kSuccess, 0, {}};
  switch (code) {
    case fake::kEchoControl:
      completion.data.assign(input.begin(), input.begin() + std::min<size_t>(input.size(), outputLength));
      break;
    case fake::kWhoAmI: {
      fake::ProcessInfo info{file->process->pid, file->process->pointerBits};
      completion.data.resize(sizeof info);
      std::memcpy(completion.data.data(), &info, sizeof info);
      break;
    }
    case fake::kOverflowControl:
      // This status still carries data: the whole output length is filled.
      completion.status = fake::kOverflow;
      completion.data.assign(outputLength, 'x');
      break;
    case fake::kOversizeControl:
      // For an output length of 4 this gives 20 bytes, and the information below says 20 too.
      completion.data.assign(outputLength + 16u, 'y');
      break;
    // kFailControl has no case of its own and ends here.
    default:
      completion.status = fake::kInvalidParameter;
      break;
  }
  completion.information = completion.data.size();
  if (!file->slow) {
    done(std::move(completion));
    return;
  }
  std::lock_guard guard(file->lock);
  // The output was built above, so the thread does not touch the caller's input, which may be gone
  // by then.
  file->workers.emplace_back([done = std::move(done), completion = std::move(completion)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    done(std::move(completion));
  });
}

void UserCancel(UserFile* file, uint64_t requestId) {
  UserCompletionFn cancelled;
  {
    std::lock_guard guard(file->lock);
    // A read that has completed, or another id, is left alone, so a read's callback runs only
    // once.
    if (!file->readPending || file->readId != requestId) return;
    file->readPending = false;
    cancelled = std::move(file->readDone);
  }
  fake::Count(&fake::Stats::cancelled);
  cancelled({fake::kCancelled, 0, {}});
}

void UserClose(UserFile* file) {
  // With no read waiting this returns early and counts nothing, even though readId still holds an
  // old id.
  UserCancel(file, file->readId);
  // Slow controls finish and run their callbacks before the file goes; destroying a thread that
  // was not joined would end the program.
  for (auto& worker : file->workers) worker.join();
  fake::Count(&fake::Stats::closed);
  delete file;
}

}  // namespace qk
