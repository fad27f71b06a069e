// quill_mkimage: writes a firmware load image for the simulated Quill boards.
#include <cstdio>
#include <cstring>
#include <string>

#include "qmkimage/image.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: quill_mkimage [-b mx|mx64|nx] [-s EDSS1|SS7] [-v A.B.C.D] [--no-weights] -o FILE\n");
}

bool ParseVersion(const char* text, std::array<uint32_t, 4>& version) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  version = {a, b, c, d};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qmkimage::BoardKind kind = qmkimage::BoardKind::MX;
  qmkimage::E1Signalling signalling = qmkimage::E1Signalling::EDSS1;
  std::array<uint32_t, 4> version{};
  bool setVersion = false, weights = true;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--no-weights") {
      weights = false;
      continue;
    }
    // The options other than --no-weights take a value, so a last word without one is a usage
    // error with exit status 2.
    if (!value) {
      Usage();
      return 2;
    }
    // Consumes the value whatever it looks like, so "-o -v" names a file "-v". Repeated options
    // override earlier ones.
    ++i;
    if (arg == "-b" && !std::strcmp(value, "mx")) {
      kind = qmkimage::BoardKind::MX;
    } else if (arg == "-b" && !std::strcmp(value, "mx64")) {
      kind = qmkimage::BoardKind::MX64;
    } else if (arg == "-b" && !std::strcmp(value, "nx")) {
      kind = qmkimage::BoardKind::NX;
    } else if (arg == "-s" && !std::strcmp(value, "EDSS1")) {
      signalling = qmkimage::E1Signalling::EDSS1;
    } else if (arg == "-s" && !std::strcmp(value, "SS7")) {
      signalling = qmkimage::E1Signalling::SS7;
    } else if (arg == "-v" && ParseVersion(value, version)) {
      setVersion = true;
    } else if (arg == "-o") {
      output = value;
    } else {
      Usage();
      return 2;
    }
  }
  if (!output) {
    Usage();
    return 2;
  }
  qmkimage::ImageSpec spec = qmkimage::DefaultImage(kind, signalling);
  // Without -v the default image's own version stays.
  if (setVersion) spec.version = version;
  // The weight table then holds only its end marker.
  if (!weights) spec.weights.clear();
  std::vector<uint8_t> image;
  std::string error;
  if (!qmkimage::WriteImage(spec, &image, &error)) {
    std::fprintf(stderr, "quill_mkimage: %s\n", error.c_str());
    return 1;
  }
  FILE* f = std::fopen(output, "wb");
  // The order matters: a failed open stops before the write. The close is checked too, because
  // buffered bytes may reach the disk only then, and a full disk would otherwise go unnoticed.
  if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "quill_mkimage: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
