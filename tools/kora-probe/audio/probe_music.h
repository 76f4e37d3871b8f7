// What the music subcommands share: a decode callback that counts and keeps
// the PCM it is given, and whole-file decoding to 48 kHz stereo.
#ifndef TOOLS_KORA_PROBE_AUDIO_PROBE_MUSIC_H_
#define TOOLS_KORA_PROBE_AUDIO_PROBE_MUSIC_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "audio/bgm/audio_file_reader_interface.h"
#include "mavel_base/core/buffer.h"

namespace kora_probe {

class MusicSink : public mavel::audio::AudioDecodeCallback {
 public:
  void OnDecodeData(const mavel::audio::AudioFrame* frame) override;
  void OnDecodeError(int code, const std::string& message) override;
  void OnDecodeEndOfFile() override;
  bool done() const { return eof || error; }

  // Called with each frame after it was counted.
  std::function<void(const mavel::audio::AudioFrame*)> on_frame;
  // Keeps the bytes when set.
  bool keep = false;
  mavel::BufferT<uint8_t> pcm;
  size_t frames = 0;
  size_t bytes = 0;
  bool eof = false;
  bool error = false;
  int code = 0;
};

// Decodes `reader` (set to 48 kHz stereo first) until its end or an error.
void DecodeToEnd(mavel::audio::AudioFileReaderInterface* reader,
                 MusicSink* sink);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_AUDIO_PROBE_MUSIC_H_
