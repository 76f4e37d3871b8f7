// AudioFileReaderInterface: a music source opened by path or address and
// decoded one step at a time into 16-bit interleaved PCM. Owned by its
// player; Open, SeekTo, Decode and Close run on the player's sequence and
// the callbacks run synchronously inside Decode.
#ifndef AUDIO_BGM_AUDIO_FILE_READER_INTERFACE_H_
#define AUDIO_BGM_AUDIO_FILE_READER_INTERFACE_H_

#include <stdint.h>

#include <string>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

// Receives the results of AudioFileReaderInterface::Decode.
class AudioDecodeCallback {
 public:
  virtual void OnDecodeData(const AudioFrame* frame) = 0;
  virtual void OnDecodeError(int code, const std::string& message) = 0;
  virtual void OnDecodeEndOfFile() = 0;

 protected:
  virtual ~AudioDecodeCallback() = default;
};

class AudioFileReaderInterface {
 public:
  // The undecoded bytes; no reader of this build delivers them.
  class RawDataCallback {
   public:
    virtual void OnRawData(const void* data, uint32_t size) = 0;

   protected:
    virtual ~RawDataCallback() = default;
  };

  virtual ~AudioFileReaderInterface() = default;

  virtual bool Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool SeekTo(int64_t ms) = 0;
  virtual void SetOutputAudioParameters(int sample_rate, int channels) = 0;
  // Not owned; must outlive the reader's use of it.
  virtual void SetDecodeDataCallback(AudioDecodeCallback* callback) = 0;
  virtual void SetRawDataCallback(RawDataCallback* callback) = 0;
  // One decode step; its frames, error or end arrive through the callback
  // before it returns.
  virtual void Decode() = 0;
  virtual int64_t GetDuration() = 0;
  virtual int64_t GetBitrate() = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_FILE_READER_INTERFACE_H_
