// A client program of the monitoring library for the soak: loads libtalvik.so, starts
// monitoring, and on SIGTERM or SIGINT stops it and unloads the library.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>

#include "Talvik.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TALVIK_LIBRARY_PATH;
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigprocmask(SIG_BLOCK, &ending, nullptr);  // before the library starts its threads
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "soak_talvik_client: %s\n", dlerror());
    return 1;
  }
  auto instance = reinterpret_cast<IMonitoring* (*)()>(dlsym(library, "InstanceMonitoring"));
  if (instance == nullptr) {
    std::fprintf(stderr, "soak_talvik_client: no InstanceMonitoring in %s\n", path);
    return 1;
  }
  IMonitoring* monitoring = instance();
  monitoring->start();
  std::printf("soak_talvik_client: monitoring\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&ending, &signal);
  monitoring->stop();
  return dlclose(library) == 0 ? 0 : 1;
}
