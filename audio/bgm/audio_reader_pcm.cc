/*
 * Plays a clip from memory by handing its bytes, one slice per Decode, to the registered callback.
 * One byte offset is the whole playback state: SeekTo sets it, Decode advances it and Close
 * rewinds it while the samples stay.
 */
#include "audio/bgm/audio_reader_pcm.h"

#include <algorithm>
#include <utility>

namespace mavel {
namespace audio {

AudioReaderPcm::AudioReaderPcm(BufferT<uint8_t> pcm)
    : pcm_(std::move(pcm)), work_frame_(kFrameBytes) {
  work_frame_.SetSampleRate(kSampleRate);
  work_frame_.SetChannels(kChannels);
}

AudioReaderPcm::~AudioReaderPcm() = default;

bool AudioReaderPcm::Open(const std::string& /*path*/) {
  return true;
}

void AudioReaderPcm::Close() {
  read_offset_ = 0;
}

bool AudioReaderPcm::SeekTo(int64_t ms) {
  if (ms < 0)
    return false;
  // 48000 samples x 2 channels x 2 bytes make 192 bytes per millisecond, so 1000 ms is byte
  // 192000, the start of a sample frame.
  const uint64_t offset =
      static_cast<uint64_t>(static_cast<uint32_t>(ms)) * 192;
  if (offset > pcm_.size())
    return false;
  read_offset_ = static_cast<size_t>(offset);
  return true;
}

void AudioReaderPcm::SetOutputAudioParameters(int /*sample_rate*/,
                                              int /*channels*/) {}

void AudioReaderPcm::SetDecodeDataCallback(AudioDecodeCallback* callback) {
  callback_ = callback;
}

void AudioReaderPcm::SetRawDataCallback(RawDataCallback* /*callback*/) {}

void AudioReaderPcm::Decode() {
  work_frame_.Clear();
  if (read_offset_ >= pcm_.size()) {
    if (callback_)
      callback_->OnDecodeEndOfFile();
    return;
  }
  // The last slice may be short: 5000 bytes go out as 3840, then 1160, and the third call reports
  // the end.
  const size_t n = std::min(pcm_.size() - read_offset_, kFrameBytes);
  work_frame_.SetData(pcm_.data() + read_offset_, n);
  read_offset_ += n;
  if (callback_)
    callback_->OnDecodeData(&work_frame_);
}

int64_t AudioReaderPcm::GetDuration() {
  const float ms =
      static_cast<float>(pcm_.size() / 2 / 2) * 1000.0f / kSampleRate;
  return static_cast<int64_t>(ms);
}

int64_t AudioReaderPcm::GetBitrate() {
  return 0;
}

}  // namespace audio
}  // namespace mavel
