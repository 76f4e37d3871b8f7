// AudioReaderPcm: a reader over a short clip already decoded to 48 kHz
// stereo 16-bit PCM (the short clip cache's copy). Each Decode hands out the
// next 20 ms. Owned by its player and used on the player's sequence.
#ifndef AUDIO_BGM_AUDIO_READER_PCM_H_
#define AUDIO_BGM_AUDIO_READER_PCM_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "audio/bgm/audio_file_reader_interface.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/buffer.h"

namespace mavel {
namespace audio {

class AudioReaderPcm : public AudioFileReaderInterface {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr size_t kFrameBytes = 3840;  // 20 ms

  explicit AudioReaderPcm(BufferT<uint8_t> pcm);
  ~AudioReaderPcm() override;

  bool Open(const std::string& path) override;
  void Close() override;
  bool SeekTo(int64_t ms) override;
  void SetOutputAudioParameters(int sample_rate, int channels) override;
  void SetDecodeDataCallback(AudioDecodeCallback* callback) override;
  void SetRawDataCallback(RawDataCallback* callback) override;
  void Decode() override;
  int64_t GetDuration() override;
  int64_t GetBitrate() override;

 private:
  const BufferT<uint8_t> pcm_;
  size_t read_offset_ = 0;
  AudioFrame work_frame_;
  AudioDecodeCallback* callback_ = nullptr;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_READER_PCM_H_
