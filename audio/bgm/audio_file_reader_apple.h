// AudioFileReaderApple: the engine's face of the platform music reader
// (ZyCAudioFileReaderApple), with the adapter that turns the platform
// reader's delegate calls into the player's AudioDecodeCallback. Owned by
// its player; every call on the player's sequence.
#ifndef AUDIO_BGM_AUDIO_FILE_READER_APPLE_H_
#define AUDIO_BGM_AUDIO_FILE_READER_APPLE_H_

#include <memory>
#include <string>

#include "audio/bgm/audio_file_reader_interface.h"
#include "audio/bgm/zyc_audio_file_reader_apple.h"

namespace mavel {
namespace audio {

// Forwards the platform reader's results to the callback (not owned).
class ZyCAudioFileReaderAppleDelegateAdapter
    : public ZyCAudioFileReaderAppleDelegate {
 public:
  ZyCAudioFileReaderAppleDelegateAdapter();
  ~ZyCAudioFileReaderAppleDelegateAdapter() override;

  void set_callback(AudioDecodeCallback* callback) { callback_ = callback; }

  void AudioFileReaderDidGetAudioData(ZyCAudioFileReaderApple* reader,
                                      const AudioFrame* frame) override;
  void AudioFileReaderOnError(ZyCAudioFileReaderApple* reader,
                              int code,
                              const std::string& description) override;
  void AudioFileReaderDidComplete(ZyCAudioFileReaderApple* reader) override;

 private:
  AudioDecodeCallback* callback_ = nullptr;
};

class AudioFileReaderApple : public AudioFileReaderInterface {
 public:
  AudioFileReaderApple();
  ~AudioFileReaderApple() override;

  // A leading "file://" (any case) is dropped.
  bool Open(const std::string& path) override;
  void Close() override;
  // True whatever happened: a failed seek shows in the next Decode.
  bool SeekTo(int64_t ms) override;
  void SetOutputAudioParameters(int sample_rate, int channels) override;
  void SetDecodeDataCallback(AudioDecodeCallback* callback) override;
  void SetRawDataCallback(RawDataCallback* callback) override;
  void Decode() override;
  int64_t GetDuration() override;
  int64_t GetBitrate() override;

  const ZyCAudioFileReaderApple* platform_reader() const {
    return reader_.get();
  }

 private:
  const std::unique_ptr<ZyCAudioFileReaderApple> reader_;
  const std::unique_ptr<ZyCAudioFileReaderAppleDelegateAdapter> adapter_;
};

class AudioFileReaderFactory {
 public:
  // An opened platform reader, or null when `path` cannot be opened.
  static std::unique_ptr<AudioFileReaderInterface> CreateAndOpen(
      const std::string& path);
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_FILE_READER_APPLE_H_
