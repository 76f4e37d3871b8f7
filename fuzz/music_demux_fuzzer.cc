// The music reader's demux and decode entry on outside files: the first
// byte picks the name's extension (and with it the demuxer), the rest is
// the file. The reader opens it as a player would and decodes a bounded
// number of steps at 48 kHz stereo; nothing may crash or read past a buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "audio/bgm/audio_file_reader_apple.h"

namespace {

class Sink : public mavel::audio::AudioDecodeCallback {
 public:
  void OnDecodeData(const mavel::audio::AudioFrame* frame) override {
    // Touch every byte handed out.
    const uint8_t* p = frame->GetData();
    for (size_t i = 0; i < frame->GetSize(); ++i)
      sum += p[i];
  }
  void OnDecodeError(int, const std::string&) override { done = true; }
  void OnDecodeEndOfFile() override { done = true; }
  bool done = false;
  unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {"mp3", "aac", "m4a", "wav"};
  if (size < 1)
    return 0;
  static const std::string base =
      "/tmp/music_demux_fuzzer_" + std::to_string(getpid());
  const std::string path = base + "." + kExtensions[data[0] % 4];
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  {
    mavel::audio::AudioFileReaderApple reader;
    if (reader.Open(path)) {
      reader.SetOutputAudioParameters(48000, 2);
      Sink sink;
      reader.SetDecodeDataCallback(&sink);
      for (int i = 0; i < 2000 && !sink.done; ++i)
        reader.Decode();
      reader.SeekTo(10);
      reader.Decode();
    }
  }
  unlink(path.c_str());
  return 0;
}
