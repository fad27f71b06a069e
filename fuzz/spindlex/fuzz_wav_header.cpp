// Any bytes as a WAVE file: the header is accepted or refused with a reason,
// and reads stay inside the data chunk, which lies inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <TWavFile.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/fuzz-wav-" + std::to_string(getpid()) + ".wav";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  TWavFile wav;
  DWORD result = wav.dwOpen(path.c_str());
  if (result != 0) {
    if (result == ERROR_BAD_FORMAT && wav.szError[0] == 0) std::abort();
    return 0;
  }
  if (wav.dwGetDataSize() > size || wav.wExtraSize > TWAV_MAX_EXTRA) std::abort();
  std::vector<BYTE> buffer(4096);
  DWORD total = 0, done = 0;
  while (wav.dwRead(buffer.data(), static_cast<DWORD>(buffer.size()), &done) == 0 && done > 0) total += done;
  if (total != wav.dwGetDataSize() || wav.dwGetDataPointer() != total) std::abort();
  return 0;
}
