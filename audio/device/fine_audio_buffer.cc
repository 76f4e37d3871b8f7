/*
 * Converts between the block sizes of the device and those of the preprocessor. Capture goes
 * through DeliverRecordedData into record_processing_, which calls OnAudioFrame back with blocks
 * of the chosen format. Playout pulls chunks until the request is covered and keeps the surplus at
 * the front of playout_buffer_. Clears and format changes from other threads are only noted, and
 * the audio thread that owns the buffers applies them at its next call.
 */
#include "audio/device/fine_audio_buffer.h"

#include <string.h>

#include <algorithm>

#include "audio/common/audio_dump.h"

namespace mavel {
namespace audio {

FineAudioBuffer::FineAudioBuffer(AudioPreprocessor* preprocessor)
    : preprocessor_(preprocessor), record_processing_(this) {}

FineAudioBuffer::~FineAudioBuffer() = default;

// static
int FineAudioBuffer::FineSampleRate(int sample_rate) {
  // The list must stay in ascending order, as the first match wins: 8000 gives 16000, 22050 gives
  // 32000 and 96000 falls through to 48000.
  for (int rate : {16000, 32000, 44100, 48000}) {
    if (rate >= sample_rate)
      return rate;
  }
  return 48000;
}

void FineAudioBuffer::SetOutputRecordDataParams(int sample_rate,
                                                int channels,
                                                bool writable) {
  const int fine_rate = FineSampleRate(sample_rate);
  DataCallbackFormat format;
  format.sample_rate = fine_rate;
  format.channels = channels;
  // A fiftieth of a second is 20 ms: 960 samples per channel at 48000 Hz, 882 at 44100 Hz.
  format.num_samples = fine_rate / 50;
  format.read_only = !writable;
  // Only stored here, since record_processing_ belongs to the recording thread. A second call
  // before the next delivery replaces the first.
  mav_base::AutoLock lock(record_lock_);
  pending_record_format_ = format;
}

bool FineAudioBuffer::DeliverRecordedData(int sample_rate,
                                          int channels,
                                          const uint8_t* bytes,
                                          size_t length,
                                          uint32_t timestamp_ms) {
  AudioDump::Get()->Write(AudioDumpPoint::kRawCapture, sample_rate, channels,
                          bytes, length);
  // Whole frames are required: stereo needs a multiple of 4 bytes, so 1922 bytes are refused.
  if (!bytes || length == 0 || sample_rate <= 0 || channels <= 0 ||
      length % (static_cast<size_t>(channels) * 2) != 0) {
    return false;
  }

  bool clear = false;
  std::optional<DataCallbackFormat> format;
  {
    mav_base::AutoLock lock(record_lock_);
    clear = clear_record_;
    clear_record_ = false;
    format.swap(pending_record_format_);
  }
  if (clear) {
    record_frame_.SetSize(0);
    record_processing_.Clear();
  }
  if (format && !record_processing_.SetCallbackFormat(*format))
    return false;

  record_frame_.SetSampleRate(sample_rate);
  record_frame_.SetChannels(channels);
  record_frame_.SetTimestampInMs(timestamp_ms);
  record_frame_.SetData(bytes, length);
  record_processing_.RequestProcessing(&record_frame_);
  return true;
}

bool FineAudioBuffer::DeliverRecordedDataAndWriteBack(int sample_rate,
                                                      int channels,
                                                      uint8_t* bytes,
                                                      size_t length,
                                                      uint32_t timestamp_ms) {
  if (!DeliverRecordedData(sample_rate, channels, bytes, length, timestamp_ms))
    return false;
  // When the frame ends up shorter than the delivery, the tail of `bytes` keeps its recorded
  // audio; when longer, the surplus is not copied.
  const size_t back = std::min(length, record_frame_.GetSize());
  if (back > 0)
    memcpy(bytes, record_frame_.GetData(), back);
  return true;
}

void FineAudioBuffer::ClearRecord() {
  mav_base::AutoLock lock(record_lock_);
  clear_record_ = true;
}

void FineAudioBuffer::OnAudioFrame(AudioFrame* frame) {
  preprocessor_->RecordedFrameIsAvailable(frame);
}

void FineAudioBuffer::GetPlayoutData(int sample_rate,
                                     int channels,
                                     uint8_t* out,
                                     size_t out_bytes,
                                     bool low_latency) {
  if (!out || out_bytes == 0)
    return;
  if (clear_playout_.exchange(false, std::memory_order_acq_rel))
    playout_buffer_.Clear();

  const int chunk_ms = low_latency ? 10 : 20;
  // At 48000 Hz stereo, a 20 ms chunk is 960 frames of 4 bytes, or 3840 bytes. The 64-bit type
  // keeps the product from overflowing before the range check.
  const int64_t chunk_bytes_wide =
      sample_rate > 0 && channels > 0
          ? (static_cast<int64_t>(chunk_ms) * sample_rate / 1000) * channels * 2
          : 0;
  // A chunk of nothing (or more than one call can name) would never fill
  // the request.
  if (chunk_bytes_wide <= 0 || chunk_bytes_wide > INT32_MAX) {
    memset(out, 0, out_bytes);
    return;
  }
  const size_t chunk_bytes = static_cast<size_t>(chunk_bytes_wide);

  if (playout_scratch_.size() < chunk_bytes)
    playout_scratch_.SetSize(chunk_bytes);
  // A request of 4096 bytes with 3840-byte chunks and an empty buffer takes two chunks, 7680
  // bytes, and leaves 3584 for the next call.
  while (playout_buffer_.size() < out_bytes) {
    const int got = preprocessor_->NeedMoreDataToPlay(
        channels, sample_rate, chunk_ms, playout_scratch_.data());
    if (got != static_cast<int>(chunk_bytes)) {
      memset(out, 0, out_bytes);
      return;
    }
    // Reserving twice the request plus a chunk lets the buffer settle after the first calls, so
    // that later ones need not allocate.
    if (playout_buffer_.capacity() < playout_buffer_.size() + chunk_bytes)
      playout_buffer_.EnsureCapacity(2 * (out_bytes + chunk_bytes));
    playout_buffer_.AppendData(playout_scratch_.cdata(), chunk_bytes);
  }

  uint8_t* buffered = playout_buffer_.data();
  memcpy(out, buffered, out_bytes);
  const size_t remaining = playout_buffer_.size() - out_bytes;
  memmove(buffered, buffered + out_bytes, remaining);
  playout_buffer_.SetSize(remaining);

  // 3584 bytes left over in stereo are 896 frames, or 18.67 ms at 48000 Hz, stored as 18.
  const float delay_ms =
      static_cast<float>((remaining / static_cast<size_t>(channels)) / 2) *
      1000.0f / static_cast<float>(sample_rate);
  playout_delay_ms_.store(static_cast<int32_t>(delay_ms),
                          std::memory_order_relaxed);
}

void FineAudioBuffer::ClearPlayout() {
  clear_playout_.store(true, std::memory_order_release);
  playout_delay_ms_.store(0, std::memory_order_relaxed);
}

int FineAudioBuffer::GetPlayoutBufferDelayMs() const {
  return playout_delay_ms_.load(std::memory_order_relaxed);
}

}  // namespace audio
}  // namespace mavel
