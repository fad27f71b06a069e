/*
 * Lays out a firmware image in one buffer: a zero-filled header with text at the front and weights
 * near its end, then the COFF size, the COFF file and the file store. WriteImage checks that the
 * text and weights fit and seals last, since the checksums cover everything placed before. The
 * output vector is assigned only on success.
 */
#include <cstring>

#include "qmkimage/image.h"

namespace qmkimage {

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

std::string HeaderText(const ImageSpec& spec) {
  std::string text = spec.label + " " + spec.signalling + " simulated DSP firmware\n";
  text += "BUILD ";
  for (size_t i = 0; i < spec.version.size(); ++i) {
    text += std::to_string(spec.version[i]);
    text += i + 1 < spec.version.size() ? "." : "\n";
  }
  return text;
}

bool PutWeights(const ImageSpec& spec, std::vector<uint8_t>& image, std::string* error) {
  size_t at = kWeightTableOffset;
  for (const WeightRecord& r : spec.weights) {
    const size_t length = 4 + 4 * r.entries.size();
    // The last 2 bytes are kept for the end marker. A record of 31 entries takes 128 bytes, so
    // seven fit between 7168 and 8186, and an eighth would need space up to 8194.
    if (length > 0xFFFF || at + length + 2 > kHeaderCrcOffset) {
      *error = "the weight table does not fit the header";
      return false;
    }
    Put16(image, at, uint16_t(length));
    Put16(image, at + 2, r.dspKind);
    for (size_t i = 0; i < r.entries.size(); ++i) {
      Put16(image, at + 4 + 4 * i, r.entries[i][0]);
      Put16(image, at + 6 + 4 * i, r.entries[i][1]);
    }
    at += length;
  }
  // A zero length ends the table. With no weights it is the table's only word.
  Put16(image, at, 0);
  return true;
}

}  // namespace

const char* LabelOf(BoardKind kind) {
  switch (kind) {
    case BoardKind::MX: return "QUILLMX,";
    case BoardKind::MX64: return "QUILLMX64,";
    case BoardKind::NX: return "QUILLNX,";
  }
  return "";
}

const char* SignallingName(E1Signalling signalling) {
  return signalling == E1Signalling::SS7 ? "SS7" : "EDSS1";
}

bool WriteImage(const ImageSpec& spec, std::vector<uint8_t>* image, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  // A label of 64 characters puts its blank at offset 64, the last byte of the label area.
  if (spec.label.empty() || spec.label.find(' ') != std::string::npos || spec.label.size() >= kLabelArea) {
    *error = "the board label must be one word shorter than 65 characters";
    return false;
  }
  const std::string text = HeaderText(spec);
  if (text.size() > kVersionArea) {
    *error = "the header text is longer than 1024 bytes";
    return false;
  }
  std::vector<uint8_t> out(kHeaderSize, 0);
  std::memcpy(out.data(), text.data(), text.size());
  if (!PutWeights(spec, out, error)) return false;

  const std::vector<uint8_t> coff = WriteCoff(spec.out);
  out.resize(kOutFileOffset, 0);
  // Stores the COFF length before padding, so the file store begins at the next multiple of 4
  // after it.
  Put32(out, kOutSizeOffset, uint32_t(coff.size()));
  out.insert(out.end(), coff.begin(), coff.end());
  out.resize((out.size() + 3) & ~size_t(3), 0);
  out.insert(out.end(), spec.fileStore.begin(), spec.fileStore.end());
  SealImage(out);
  *image = std::move(out);
  return true;
}

void SealImage(std::vector<uint8_t>& image) {
  if (image.size() < kHeaderSize) return;
  // Covers bytes 0 to 8185, weights included. Both checksum fields lie outside the ranges summed,
  // so sealing again after an edit works.
  Put16(image, kHeaderCrcOffset, Crc16X25(std::span(image.data(), kHeaderCrcOffset)));
  const uint32_t body =
      image.size() == kHeaderSize ? 0 : Crc32(std::span(image.data() + kHeaderSize, image.size() - kHeaderSize));
  Put32(image, kBodyCrcOffset, body);
}

}  // namespace qmkimage
