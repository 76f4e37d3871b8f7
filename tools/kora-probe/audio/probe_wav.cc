#include "tools/kora-probe/audio/probe_wav.h"

#include <stdio.h>
#include <string.h>

#include <memory>

namespace kora_probe {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool ReadWav(const std::string& path, WavData* out, std::string* error) {
  File f(fopen(path.c_str(), "rb"));
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  uint8_t riff[12];
  if (fread(riff, 1, 12, f.get()) != 12 || memcmp(riff, "RIFF", 4) != 0 ||
      memcmp(riff + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF/WAVE file";
    return false;
  }
  bool have_fmt = false;
  for (;;) {
    uint8_t head[8];
    if (fread(head, 1, 8, f.get()) != 8) {
      *error = "no data chunk";
      return false;
    }
    const uint32_t size = Le32(head + 4);
    if (memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || size > 64) {
        *error = "bad fmt chunk";
        return false;
      }
      uint8_t fmt[64];
      if (fread(fmt, 1, size, f.get()) != size) {
        *error = "short fmt chunk";
        return false;
      }
      uint16_t tag = Le16(fmt);
      if (tag == 0xFFFE && size >= 40)
        tag = Le16(fmt + 24);  // the sub-format's first two bytes
      const int channels = Le16(fmt + 2);
      const int bits = Le16(fmt + 14);
      if (tag != 1 || bits != 16 || channels <= 0) {
        *error = "not 16-bit PCM";
        return false;
      }
      out->channels = channels;
      out->sample_rate = static_cast<int>(Le32(fmt + 4));
      have_fmt = true;
      if (size & 1)
        fseek(f.get(), 1, SEEK_CUR);
    } else if (memcmp(head, "data", 4) == 0) {
      if (!have_fmt) {
        *error = "data before fmt";
        return false;
      }
      // A streamed file may say 0 or more than it holds: read what is there.
      std::vector<uint8_t> bytes;
      uint8_t buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), f.get())) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
      if (size != 0 && size < bytes.size())
        bytes.resize(size);
      const size_t frame_bytes = 2 * static_cast<size_t>(out->channels);
      bytes.resize(bytes.size() / frame_bytes * frame_bytes);
      out->samples.resize(bytes.size() / 2);
      memcpy(out->samples.data(), bytes.data(), bytes.size());
      return true;
    } else {
      if (fseek(f.get(), size + (size & 1), SEEK_CUR) != 0) {
        *error = "truncated chunk";
        return false;
      }
    }
  }
}

bool WriteWav(const std::string& path, const WavData& wav,
              std::string* error) {
  File f(fopen(path.c_str(), "wb"));
  if (!f) {
    *error = "cannot create " + path;
    return false;
  }
  const uint32_t data_bytes = static_cast<uint32_t>(wav.samples.size() * 2);
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  PutLe32(h + 4, 36 + data_bytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);
  PutLe16(h + 22, static_cast<uint16_t>(wav.channels));
  PutLe32(h + 24, static_cast<uint32_t>(wav.sample_rate));
  PutLe32(h + 28, static_cast<uint32_t>(wav.sample_rate * wav.channels * 2));
  PutLe16(h + 32, static_cast<uint16_t>(wav.channels * 2));
  PutLe16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  PutLe32(h + 40, data_bytes);
  if (fwrite(h, 1, 44, f.get()) != 44 ||
      (data_bytes != 0 &&
       fwrite(wav.samples.data(), 1, data_bytes, f.get()) != data_bytes)) {
    *error = "write failed: " + path;
    return false;
  }
  return true;
}

}  // namespace kora_probe
