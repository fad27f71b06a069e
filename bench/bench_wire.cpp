// A DeviceIoControl round trip through the wire (Win32 layer, socket, host, kernel, test
// driver and back) beside a bare SOCK_SEQPACKET echo round trip of the same sizes.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/protocol.h"
#include "qhdrv.h"
#include "quillhost/host.h"

namespace {

// The host of this run, started once.
class BenchHost {
 public:
  BenchHost() {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable array; the unique
    // folder keeps parallel runs off each other's socket.
    char pattern[] = "/tmp/quill-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    const std::string socket = folder_ + "/host.sock";
    setenv("QUILL_HOST_SOCKET", socket.c_str(), 1);
    quillhost::HostOptions options;
    options.driver = {.entry = QhDriverEntry, .service = u"QhDrv"};
    options.socketPath = socket;
    options.controlSocket = false;
    options.log = [](const std::string&) {};
    host_ = std::make_unique<quillhost::Host>(std::move(options));
    std::string error;
    if (!host_->Start(&error)) {
      fprintf(stderr, "bench_wire: %s\n", error.c_str());
      std::abort();
    }
  }
  ~BenchHost() {
    // Stop comes first because the host's socket lives in the folder removed next.
    host_->Stop();
    std::filesystem::remove_all(folder_);
  }

 private:
  std::string folder_;
  std::unique_ptr<quillhost::Host> host_;
};

void BM_DeviceIoControlRoundTrip(benchmark::State& state) {
  // Static, so the library's repeated calls and both sizes share one host, built on the first call
  // and destroyed at exit.
  static BenchHost host;
  HANDLE device = CreateFileA(kQhUserName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the test device");
    return;
  }
  const auto size = static_cast<DWORD>(state.range(0));
  std::vector<char> input(size, 'q'), output(size);
  for (auto _ : state) {
    DWORD returned = 0;
    DeviceIoControl(device, IOCTL_QH_ECHO, input.data(), size, output.data(), size, &returned, nullptr);
    benchmark::DoNotOptimize(returned);
  }
  // Counts the payload once per round trip, though it travels both ways: 4096 bytes per iteration
  // for Arg(4096).
  state.SetBytesProcessed(state.iterations() * size);
  CloseHandle(device);
}

// The same bytes a control request and its completion put on the wire, echoed by a thread.
void BM_SeqpacketEchoRoundTrip(benchmark::State& state) {
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv takes one whole request and no reassembly
  // loop is needed.
  socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
  std::thread echo([fd = fds[1]] {
    std::vector<char> buffer(hostlink::kPacketSize);
    for (;;) {
      ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      // recv returns 0 after the shutdown below, which ends the thread; MSG_NOSIGNAL turns a send
      // to a closed peer into an error instead of SIGPIPE.
      if (n <= 0 || send(fd, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  });
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t request = sizeof(hostlink::MessageHeader) + sizeof(hostlink::ControlBody) + size;
  std::vector<char> out(request, 'q'), in(hostlink::kPacketSize);
  for (auto _ : state) {
    send(fds[0], out.data(), out.size(), MSG_NOSIGNAL);
    benchmark::DoNotOptimize(recv(fds[0], in.data(), in.size(), 0));
  }
  // Headers are left out, so the rate compares directly with the DeviceIoControl one.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  // Shutdown must precede join, or the echo thread stays blocked in recv; the descriptors close
  // only once it has finished with them.
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
}

// Wall time, because much of each round trip is spent waiting on other threads, which this
// thread's CPU time would miss.
BENCHMARK(BM_DeviceIoControlRoundTrip)->Arg(4)->Arg(4096)->UseRealTime();
BENCHMARK(BM_SeqpacketEchoRoundTrip)->Arg(4)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
