/*
 * Runs each side's frames through its own converter to one shared format and delivers, on the
 * writing thread, the blocks that are due by then. A write has two stages: under converter_lock_
 * it converts and collects blocks into that side's Delivery, then under callback_lock_ it hands
 * them out. The two locks are never held together, so a slow callback does not keep the other side
 * from converting. Either side's write can complete a pair, so callbacks may run on the capture or
 * the playout thread.
 */
#include "common_audio/data_callback/audio_mixed_all_data_callbacks_holder.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "common_audio/base/audio_util.h"

namespace mavel {
namespace audio {

namespace {

// A side further ahead than this (or two blocks) is delivered unpaired.
constexpr int kMaxPairingLagMs = 140;

}  // namespace

AudioMixedAllDataCallbacksHolder::AudioMixedAllDataCallbacksHolder() {
  format_.sample_rate = 48000;
  format_.channels = 2;
  format_.num_samples = 960;
  format_.read_only = true;
}

AudioMixedAllDataCallbacksHolder::~AudioMixedAllDataCallbacksHolder() = default;

void AudioMixedAllDataCallbacksHolder::AddCallback(
    AudioMixedAllDataCallback* callback) {
  if (!callback)
    return;
  mav_base::AutoLock lock(callback_lock_);
  if (callbacks_.HasObserver(callback))
    return;
  callbacks_.AddObserver(callback);
  ++count_;
  // Lets the audio threads skip conversion without a lock. Relaxed order is enough because the
  // flag is only a hint: Deliver walks the list itself under callback_lock_.
  has_callbacks_.store(true, std::memory_order_relaxed);
}

void AudioMixedAllDataCallbacksHolder::RemoveCallback(
    AudioMixedAllDataCallback* callback) {
  if (!callback)
    return;
  mav_base::AutoLock lock(callback_lock_);
  if (!callbacks_.HasObserver(callback))
    return;
  callbacks_.RemoveObserver(callback);
  if (--count_ == 0)
    has_callbacks_.store(false, std::memory_order_relaxed);
}

bool AudioMixedAllDataCallbacksHolder::SetCallbackFormat(
    const DataCallbackFormat& format) {
  // The audio threads read the format under this lock.
  mav_base::AutoLock lock(converter_lock_);
  if (IsCallbackFormatEqual(format, format_))
    return true;
  // IsSupportedCallbackFormat lets zero fields pass, so they have to be refused here separately.
  if (format.sample_rate == 0 || format.channels == 0 ||
      format.num_samples == 0 || !IsSupportedCallbackFormat(format)) {
    LOG(INFO) << "SetCallbackFormat invalid format. "
              << ConverterToPcmFormat(format).ToString();
    return false;
  }
  format_ = format;
  return true;
}

DataCallbackFormat AudioMixedAllDataCallbacksHolder::GetCallbackFormat() {
  mav_base::AutoLock lock(converter_lock_);
  return format_;
}

void AudioMixedAllDataCallbacksHolder::WriteCaptureData(
    const AudioFrame* frame) {
  Write(frame, true, &capture_delivery_);
}

void AudioMixedAllDataCallbacksHolder::WritePlayoutData(
    const AudioFrame* frame) {
  Write(frame, false, &playout_delivery_);
}

void AudioMixedAllDataCallbacksHolder::Write(const AudioFrame* frame,
                                             bool capture,
                                             Delivery* delivery) {
  if (!frame || !has_callbacks_.load(std::memory_order_relaxed))
    return;
  size_t count = 0;
  {
    mav_base::AutoLock lock(converter_lock_);
    const PcmFormat output = ConverterToPcmFormat(format_);
    // A reference to the member, so that after a rebuild below it names the new converter.
    std::unique_ptr<PcmFormatConverter>& side =
        capture ? capture_converter_ : playout_converter_;
    // Both sides are replaced together because CollectBlocks counts their blocks as equally long;
    // audio buffered in the old pair is dropped. A change of read_only alone keeps them, as
    // PcmFormat does not carry it.
    if (!side || side->GetOutputFormat() != output) {
      capture_converter_ = std::make_unique<PcmFormatConverter>(output);
      playout_converter_ = std::make_unique<PcmFormatConverter>(output);
    }
    side->Write(*frame);
    count = CollectBlocks(delivery);
  }
  Deliver(delivery, count);
}

size_t AudioMixedAllDataCallbacksHolder::CollectBlocks(Delivery* delivery) {
  // The fraction is cut off: 1024 samples at 44100 Hz last 23.2 ms and count as 23.
  const int block_ms =
      static_cast<int>(capture_converter_->GetOutputFormat().LengthInMs());
  const size_t c = capture_converter_->ReadableFrameCount();
  const size_t p = playout_converter_->ReadableFrameCount();
  const size_t most = std::max(c, p);
  const size_t least = std::min(c, p);
  const size_t lag_ms = (most - least) * static_cast<size_t>(block_ms);
  const size_t limit_ms =
      static_cast<size_t>(std::max(2 * block_ms, kMaxPairingLagMs));
  // With 20 ms blocks the limit is 140 ms. A lead of 7 blocks still waits for the other side; an
  // eighth makes 160 ms, and both sides are drained, paired as far as the shorter one reaches and
  // single after that.
  const size_t blocks = lag_ms > limit_ms ? most : least;

  if (delivery->blocks.size() < blocks)
    delivery->blocks.resize(blocks);
  size_t count = 0;
  for (size_t i = 0; i < blocks; ++i) {
    // Indexed by count, not i, so a round that reads nothing leaves no gap in the filled blocks.
    AudioFrame& kept = delivery->blocks[count];
    const bool have_playout = playout_converter_->Read(&kept);
    const bool have_capture = capture_converter_->Read(&delivery->other);
    if (have_playout && have_capture) {
      util::MixAudioData(delivery->other.GetData(),
                         std::min(delivery->other.GetSize(), kept.GetSize()),
                         kept.GetMutableData());
      paired_blocks_.fetch_add(1, std::memory_order_relaxed);
    } else if (have_capture) {
      // Swapping puts the capture block in the slot without copying samples and leaves the other
      // frame for the next read.
      std::swap(kept, delivery->other);
    } else if (!have_playout) {
      continue;
    }
    ++count;
  }
  return count;
}

void AudioMixedAllDataCallbacksHolder::Deliver(Delivery* delivery,
                                               size_t count) {
  if (count == 0)
    return;
  mav_base::AutoLock lock(callback_lock_);
  for (size_t i = 0; i < count; ++i) {
    AudioFrame* block = &delivery->blocks[i];
    block->SetTimestampInMs(0);
    // The callbacks get the same block in turn, so a change made by one is seen by the next.
    for (AudioMixedAllDataCallback& callback : callbacks_)
      callback.OnMixedAllData(block);
  }
}

}  // namespace audio
}  // namespace mavel
