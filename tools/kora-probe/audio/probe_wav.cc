#include "tools/kora-probe/audio/probe_wav.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "common_audio/wav_file.h"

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

bool WriteWav(const std::string& path, const WavData& wav, std::string* error) {
  mavel::audio::WavWriter writer(path, wav.sample_rate,
                                 static_cast<size_t>(wav.channels));
  if (!writer.is_open()) {
    *error = "cannot create " + path;
    return false;
  }
  writer.WriteSamples(wav.samples.data(), wav.samples.size());
  if (writer.num_samples() != wav.samples.size()) {
    *error = "write failed: " + path;
    return false;
  }
  return true;
}

}  // namespace kora_probe
