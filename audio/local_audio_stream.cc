/*
 * Builds the local stream's 20 ms blocks from voice, published music, external tracks and system
 * loopback, and hands them to observers. Voice blocks set the pace once they arrive; until then
 * loopback, or else music, sends silent blocks into which the buffered sound is mixed. Every path
 * ends in ProcessSendFrame, which runs under send_lock_ and converts, mixes, passes the block to
 * the app's callback, mutes or measures it, and delivers it. Music and loopback wait in rings with
 * their own locks, while all sources share one send format.
 */
#include "audio/local_audio_stream.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "audio/common/audio_dump.h"
#include "base/logging.h"
#include "common_audio/base/audio_util.h"
#include "mavel_base/core/pts.h"

namespace mavel {
namespace audio {

namespace {

constexpr char kLogPrefix[] = "AudioEngine-LocalAudioStream: ";
// 20 ms of 48 kHz stereo.
constexpr size_t kMaxFrameBytes = 3840;
// At 48 kHz, 16-bit stereo, which is 192000 bytes a second, this holds 120 ms and the music ring
// below holds 600 ms.
constexpr size_t kLoopbackRingBytes = 23040;
constexpr size_t kBgmRingBytes = 115200;
constexpr int kFrameMs = 20;
constexpr int kPushResampler = 2;

// Missing data counts as silence, and an odd trailing byte is ignored: 5 bytes are checked as 2
// samples.
bool AllSamplesZero(const AudioFrame& frame) {
  const uint8_t* data = frame.GetData();
  if (!data)
    return true;
  const int16_t* samples = reinterpret_cast<const int16_t*>(data);
  const size_t count = frame.GetSize() / 2;
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] != 0)
      return false;
  }
  return true;
}

}  // namespace

// Forwards the capture chain's blocks to its stream until detached. The
// engine may hold it a little longer than the stream exists; the lock
// makes detaching wait for a block being delivered.
class LocalAudioStream::CaptureSource : public AudioPreprocessor::Observer {
 public:
  explicit CaptureSource(LocalAudioStream* stream) : stream_(stream) {}

  void Detach() {
    mav_base::AutoLock lock(lock_);
    stream_ = nullptr;
  }

  void OnPreprocessedFrame(std::unique_ptr<AudioFrame> frame) override {
    mav_base::AutoLock lock(lock_);
    // The lock stays held through SendFrame, so the stream cannot be detached and destroyed
    // halfway through a block. After Detach, blocks that still arrive are dropped here.
    if (stream_)
      stream_->SendFrame(std::move(frame));
  }

 private:
  ~CaptureSource() override = default;

  mav_base::Lock lock_;
  LocalAudioStream* stream_;  // guarded by lock_
};

LocalAudioStream::LocalAudioStream(Engine* engine,
                                   AudioBgmManagerInterface* bgm_manager)
    : engine_(engine),
      bgm_manager_(bgm_manager),
      resampled_(kMaxFrameBytes),
      mix_scratch_(kMaxFrameBytes),
      loopback_ring_(kLoopbackRingBytes),
      bgm_ring_(kBgmRingBytes),
      track_scratch_(kMaxFrameBytes) {
  loopback_ring_.SetOutputParams(quality_.sample_rate, quality_.channels);
  bgm_ring_.SetOutputParams(quality_.sample_rate, quality_.channels);
  engine_->ForbidReset();
  // Registered last, so both rings already have their output format when the first music frame
  // comes in.
  if (bgm_manager_)
    bgm_manager_->AddPublishObserver(this);
}

LocalAudioStream::~LocalAudioStream() {
  Stop();
  {
    // Stop has already asked the engine to let go of the source; detaching also covers a reference
    // the engine still holds, which would otherwise lead back to a destroyed stream.
    mav_base::AutoLock lock(source_lock_);
    if (capture_source_)
      capture_source_->Detach();
  }
  engine_->Reset();
  if (bgm_manager_)
    bgm_manager_->RemovePublishObserver(this);
  LOG(INFO) << kLogPrefix << "destructed.";
}

AudioQualityParams LocalAudioStream::quality_params() const {
  mav_base::AutoLock lock(quality_lock_);
  return quality_;
}

void LocalAudioStream::PublishBgm(const AudioQualityParams& params) {
  {
    mav_base::AutoLock lock(quality_lock_);
    // The format is shared by voice, music and loopback, so whichever source was published last
    // decides what is sent.
    quality_ = params;
  }
  bgm_published_ = true;
}

void LocalAudioStream::UnpublishBgm() {
  bgm_published_ = false;
}

void LocalAudioStream::PublishSystemLoopback(const AudioQualityParams& params) {
  {
    mav_base::AutoLock lock(quality_lock_);
    quality_ = params;
  }
  loopback_published_ = true;
}

void LocalAudioStream::UnPublishSystemLoopback() {
  loopback_published_ = false;
}

// Prepares the send format, the silence tracking and the rings before the new source is
// registered, since blocks may arrive as soon as the engine knows it.
void LocalAudioStream::PublishVoice(AudioCaptureType capture_type,
                                    const AudioQualityParams& params) {
  {
    mav_base::AutoLock lock(quality_lock_);
    quality_ = params;
  }
  non_silent_seen_ = false;
  {
    mav_base::AutoLock lock(send_lock_);
    // Starts from the current volume, so the first block does not count as a volume change in
    // ProcessSendFrame.
    previous_volume_ = capture_volume_.GetVolume();
  }
  {
    mav_base::AutoLock lock(loopback_lock_);
    loopback_ring_.SetOutputParams(params.sample_rate, params.channels);
  }
  {
    mav_base::AutoLock lock(bgm_lock_);
    bgm_ring_.SetOutputParams(params.sample_rate, params.channels);
  }
  scoped_refptr<CaptureSource> source =
      mav_base::MakeRefCounted<CaptureSource>(this);
  {
    mav_base::AutoLock lock(source_lock_);
    if (capture_source_)
      capture_source_->Detach();
    capture_source_ = source;
  }
  // Only custom frames drive the stream then.
  if (custom_preprocessing_disabled_)
    return;
  engine_->AddPreprocessorObserver(source, capture_type, params);
}

// Returns the capture type that Stop got from the engine, or kAudioCaptureTypeNone if voice was
// never published.
AudioCaptureType LocalAudioStream::UnpublishVoice() {
  Stop();
  return last_stopped_;
}

void LocalAudioStream::Stop() {
  scoped_refptr<CaptureSource> source;
  {
    mav_base::AutoLock lock(source_lock_);
    // Copied under the lock and used after it is released, so the engine is not called with
    // source_lock_ held.
    source = capture_source_;
  }
  last_stopped_ = kAudioCaptureTypeNone;
  if (source)
    last_stopped_ = engine_->RemovePreprocessorObserver(source);
  {
    mav_base::AutoLock lock(loopback_lock_);
    loopback_ring_.Clear();
  }
  {
    mav_base::AutoLock lock(bgm_lock_);
    bgm_ring_.Clear();
  }
  // Cleared after the source is removed, because each voice block sets it again. From here
  // loopback or music can drive the stream once more.
  voice_flowing_ = false;
  muted_ = false;
  // The setting lasts for one publish only: it has to be made again after a stop and before the
  // next PublishVoice, which reads it.
  custom_preprocessing_disabled_ = false;
  mav_base::AutoLock lock(custom_lock_);
  custom_ring_.Clear();
}

// Takes effect at the end of ProcessSendFrame, on the finished mix. Music and loopback therefore
// keep draining while muted, and the app's callback still gets the audible block. Stop clears it.
void LocalAudioStream::Mute(bool mute) {
  muted_ = mute;
}

void LocalAudioStream::AddExternalTrack(
    const scoped_refptr<AudioTrack>& track) {
  if (!track)
    return;
  mav_base::AutoLock lock(track_lock_);
  // A track listed twice would be mixed twice into each block.
  if (std::find(tracks_.begin(), tracks_.end(), track) == tracks_.end())
    tracks_.push_back(track);
}

void LocalAudioStream::RemoveExternalTrack(
    const scoped_refptr<AudioTrack>& track) {
  mav_base::AutoLock lock(track_lock_);
  // A block in progress works on its own copy of the list, so the track may still be asked for
  // audio once after this returns.
  std::erase(tracks_, track);
}

void LocalAudioStream::AddObserver(Observer* observer) {
  mav_base::AutoLock lock(observer_lock_);
  if (std::find(observers_.begin(), observers_.end(), observer) ==
      observers_.end()) {
    // Order matters at delivery: the first observer receives the block itself, the later ones
    // receive clones.
    observers_.push_back(observer);
  }
}

void LocalAudioStream::RemoveObserver(Observer* observer) {
  // Delivery holds the same lock, so this waits until a block being handed out has reached all
  // observers.
  mav_base::AutoLock lock(observer_lock_);
  std::erase(observers_, observer);
}

void LocalAudioStream::SetCaptureVolume(int volume) {
  capture_volume_.SetVolume(volume);
}

void LocalAudioStream::SetSystemLoopbackVolume(int volume) {
  loopback_volume_.SetVolume(volume);
}

int LocalAudioStream::GetVolumeLevel() {
  // The energy is unsigned 16-bit; without the cap, 32768 would turn into -32768 in the cast.
  return EnergyToLevel(
      static_cast<int16_t>(std::min<uint16_t>(energy_.GetEnergy(), 32767)));
}

int32_t LocalAudioStream::GetVadValue() {
  return vad_.load();
}

void LocalAudioStream::EnableAudioSpectrumCalculate(bool enable) {
  spectrum_.EnableCalculate(enable);
}

std::span<const float> LocalAudioStream::GetAudioSpectrumData() {
  return spectrum_.GetAudioSpectrumData();
}

void LocalAudioStream::SetLocalProcessedDataCallback(
    LocalAudioStreamDataCallback* callback) {
  callback_holder_.SetDataCallback(callback);
}

bool LocalAudioStream::SetLocalProcessedDataCallbackFormat(
    const DataCallbackFormat& format) {
  return callback_holder_.SetDataCallbackFormat(format);
}

void LocalAudioStream::SetAudioQualityParams(const AudioQualityParams& params) {
  {
    mav_base::AutoLock lock(quality_lock_);
    quality_ = params;
  }
  {
    mav_base::AutoLock lock(loopback_lock_);
    // Drops what was buffered before the switch, so sound queued for the old format is not read
    // out as the new one.
    loopback_ring_.Clear();
    loopback_ring_.SetOutputParams(params.sample_rate, params.channels);
  }
  {
    mav_base::AutoLock lock(bgm_lock_);
    bgm_ring_.Clear();
    bgm_ring_.SetOutputParams(params.sample_rate, params.channels);
  }
  engine_->SetAudioQualityParams(params);
}

void LocalAudioStream::SendCustomAudioData(std::unique_ptr<AudioFrame> frame) {
  if (!frame)
    return;
  if (!custom_preprocessing_disabled_) {
    // Through custom capture and the capture chain; back as a voice frame.
    engine_->SendCustomAudioData(frame.get());
    return;
  }
  // A timestamp of 0 is taken as not set and replaced by the current time.
  if (frame->GetTimestampInMs() == 0)
    frame->SetTimestampInMs(PTS::NowMs());
  std::vector<std::unique_ptr<AudioFrame>> ready;
  {
    mav_base::AutoLock lock(custom_lock_);
    custom_ring_.Write(std::move(frame));
    // Cuts pieces of any length into 20 ms blocks: 50 ms gives two blocks and leaves 10 ms for the
    // next call. The break on null keeps a failed read from looping forever.
    while (custom_ring_.buffered_ms() >= kFrameMs) {
      std::unique_ptr<AudioFrame> block = custom_ring_.ReadInMs(kFrameMs);
      if (!block)
        break;
      ready.push_back(std::move(block));
    }
  }
  // Sent after custom_lock_ is released, so mixing, callbacks and observers do not run under it.
  for (auto& block : ready)
    SendFrame(std::move(block));
}

void LocalAudioStream::DisableCustomDataPreprocessing(bool disable) {
  custom_preprocessing_disabled_ = disable;
}

void LocalAudioStream::SetBgmPublishDelay(int delay_ms) {
  // Negative values become 0, meaning no delay. With 200, music is held until 200 ms are buffered;
  // the first read then takes 20 ms, and the remaining 180 ms keep the music that far behind.
  bgm_publish_delay_ms_ = std::clamp(delay_ms, 0, kMaxBgmPublishDelayMs);
}

void LocalAudioStream::OnLoopbackDataAvailable(AudioFrame* frame) {
  if (!frame)
    return;
  // Voice blocks pick up the buffered loopback themselves, so it is only stored here.
  if (voice_flowing_) {
    mav_base::AutoLock lock(loopback_lock_);
    loopback_ring_.SetInputParams(frame->GetSampleRate(), frame->GetChannels());
    loopback_ring_.Write(frame);
    return;
  }
  if (!loopback_published_)
    return;
  int buffered_ms;
  {
    mav_base::AutoLock lock(loopback_lock_);
    loopback_ring_.SetInputParams(frame->GetSampleRate(), frame->GetChannels());
    loopback_ring_.Write(frame);
    buffered_ms = loopback_ring_.GetSizeInMS();
  }
  // No voice drives the stream: loopback sends on its own.
  SendWithoutVoice(buffered_ms / kFrameMs);
}

void LocalAudioStream::OnBgmPublishFrame(const AudioFrame* frame) {
  if (!frame)
    return;
  // Another source sets the pace, so music only waits in its ring to be mixed in. It drives the
  // stream itself only when neither voice nor loopback does.
  if (voice_flowing_ || loopback_published_) {
    mav_base::AutoLock lock(bgm_lock_);
    bgm_ring_.SetInputParams(frame->GetSampleRate(), frame->GetChannels());
    bgm_ring_.Write(frame);
    return;
  }
  if (!bgm_published_)
    return;
  int buffered_ms;
  {
    mav_base::AutoLock lock(bgm_lock_);
    bgm_ring_.SetInputParams(frame->GetSampleRate(), frame->GetChannels());
    bgm_ring_.Write(frame);
    buffered_ms = bgm_ring_.GetSizeInMS();
  }
  if (buffered_ms >= kFrameMs)
    SendWithoutVoice(1);
}

void LocalAudioStream::SendWithoutVoice(int count) {
  if (count <= 0)
    return;
  mav_base::AutoLock lock(send_lock_);
  // The flag is read again before each block under send_lock_, the lock SendFrame holds when it
  // sets it. Once voice has started, no further silent block slips in between.
  for (int i = 0; i < count && !voice_flowing_; ++i)
    ProcessSendFrame(MakeSilentFrame());
}

// Gives the mixer an empty 20 ms block in the send format; at 48 kHz stereo that is 960 * 2 * 2 =
// 3840 bytes.
std::unique_ptr<AudioFrame> LocalAudioStream::MakeSilentFrame() const {
  const AudioQualityParams params = quality_params();
  const size_t bytes = static_cast<size_t>(params.sample_rate / 50) *
                       static_cast<size_t>(params.channels) * 2;
  auto frame = std::make_unique<AudioFrame>(bytes);
  frame->SetSize(bytes);
  memset(frame->GetMutableData(), 0, bytes);
  frame->SetSampleRate(params.sample_rate);
  frame->SetChannels(params.channels);
  frame->SetEnergy(0);
  const uint32_t now = PTS::NowMs();
  frame->SetTimestampInMs(now);
  frame->SetTimestampForLocalDelay(now);
  return frame;
}

void LocalAudioStream::SendFrame(std::unique_ptr<AudioFrame> frame) {
  // Taken before the quality, ring, track and observer locks, which ProcessSendFrame acquires
  // inside it. Taking send_lock_ while holding one of those would reverse the order and could
  // deadlock.
  mav_base::AutoLock lock(send_lock_);
  voice_flowing_ = true;
  ProcessSendFrame(std::move(frame));
}

void LocalAudioStream::ProcessSendFrame(std::unique_ptr<AudioFrame> frame) {
  send_lock_.AssertAcquired();
  if (!frame || frame->GetSampleRate() <= 0 || frame->GetChannels() <= 0)
    return;
  bool is_voice = false;
  frame->GetVadValue(&is_voice);
  vad_ = is_voice ? 1 : 0;

  const AudioQualityParams params = quality_params();
  if (frame->GetSampleRate() != params.sample_rate ||
      frame->GetChannels() != params.channels) {
    // Created at the first block whose format differs and kept for later ones.
    if (!resampler_)
      resampler_ = AudioResampleInterface::Create(kPushResampler);
    // Without a converter the frame cannot be sent in the send format.
    if (!resampler_)
      return;
    resampler_->Config(frame->GetSampleRate(), frame->GetChannels(),
                       params.sample_rate, params.channels);
    resampler_->Resample(frame.get(), &resampled_);
    // resampled_ keeps the storage it was made with (the largest block);
    // the converted payload is copied into the frame, whose buffer the
    // capture chain makes large enough, so nothing is allocated.
    frame->SetSampleRate(params.sample_rate);
    frame->SetChannels(params.channels);
    frame->SetData(resampled_.GetData(), resampled_.GetSize());
  }

  const int volume_used = capture_volume_.GetVolume();
  capture_volume_.Process(frame.get());
  AudioDump* dump = AudioDump::Get();
  dump->Write(AudioDumpPoint::kResampledForSend, frame.get());

  // The scratch buffers are made for kMaxFrameBytes, so in a larger block only the first 3840
  // bytes receive mixed sound.
  const size_t frame_bytes = std::min(frame->GetSize(), kMaxFrameBytes);
  bool mixed = false;
  {
    mav_base::AutoLock lock(bgm_lock_);
    const int buffered_ms = bgm_ring_.GetSizeInMS();
    const int delay_ms = bgm_publish_delay_ms_.load();
    if (buffered_ms >= kFrameMs && buffered_ms >= delay_ms) {
      // The delay holds back only the first music after it was set.
      if (delay_ms > 0)
        bgm_publish_delay_ms_ = 0;
      mix_scratch_.SetSize(frame_bytes);
      const size_t read =
          bgm_ring_.Read(mix_scratch_.GetMutableData(), frame_bytes);
      if (read > 0) {
        // Mixes only the bytes actually read; the rest of the scratch buffer may hold an earlier
        // block.
        util::MixAudioData(mix_scratch_.GetData(), read,
                           frame->GetMutableData());
        mixed = true;
      }
    }
  }
  dump->Write(AudioDumpPoint::kMixedBgm, frame.get());

  {
    mav_base::AutoLock lock(track_lock_);
    // Assignment reuses the copy's storage once it has grown.
    tracks_copy_.assign(tracks_.begin(), tracks_.end());
  }
  for (const scoped_refptr<AudioTrack>& track : tracks_copy_) {
    track_scratch_.SetSampleRate(frame->GetSampleRate());
    track_scratch_.SetChannels(frame->GetChannels());
    if (track->GetAudioFrameWithInfo(frame->GetSampleRate(), kFrameMs,
                                     &track_scratch_) !=
        AudioMixer::Source::AudioFrameInfo::kNormal) {
      continue;
    }
    // A track may return more than was asked for; the limit keeps the mix inside the voice block.
    const size_t bytes = std::min(track_scratch_.GetSize(), frame_bytes);
    if (bytes == 0 || !track_scratch_.GetData())
      continue;
    util::MixAudioData(track_scratch_.GetData(), bytes,
                       frame->GetMutableData());
    mixed = true;
  }
  // Released here, not on the control thread's next call.
  tracks_copy_.clear();
  dump->Write(AudioDumpPoint::kMixedCustomTrack, frame.get());

  {
    mav_base::AutoLock lock(loopback_lock_);
    mix_scratch_.SetSize(frame_bytes);
    const size_t read =
        loopback_ring_.Read(mix_scratch_.GetMutableData(), frame_bytes);
    if (read > 0) {
      // The volume stage gets a frame whose format matches the data just read, as the ring's read
      // fills in bytes only.
      mix_scratch_.SetSampleRate(frame->GetSampleRate());
      mix_scratch_.SetChannels(frame->GetChannels());
      loopback_volume_.Process(&mix_scratch_);
      util::MixAudioData(mix_scratch_.GetData(), read, frame->GetMutableData());
      mixed = true;
    }
  }
  dump->Write(AudioDumpPoint::kMixedLoopback, frame.get());

  const bool silent_and_unmixed = volume_used == 0 && !mixed;
  if ((volume_used != previous_volume_ || mixed != previous_mixed_) &&
      silent_and_unmixed) {
    // Runs once on entering silence: when the volume goes from 100 to 0 with nothing mixed, this
    // block clears the callback's buffer, and the next one sees no change.
    callback_holder_.ZeroBuffer();
  }
  previous_volume_ = volume_used;
  previous_mixed_ = mixed;

  // Called after all mixing and before muting, so the app can read and alter the full mix,
  // including filling a silent block with its own sound.
  callback_holder_.ForwardAudioFrameToProcess(frame.get());
  dump->Write(AudioDumpPoint::kUserSendStreamProcessed, frame.get());

  // What the app's callback wrote into a zeroed frame counts as sound.
  if (!non_silent_seen_ && silent_and_unmixed && !AllSamplesZero(*frame))
    non_silent_seen_ = true;

  // Once the callback has produced sound in a silent block, later all-zero blocks take the normal
  // path until the next PublishVoice resets the flag.
  if (muted_ ||
      (silent_and_unmixed && !non_silent_seen_ && AllSamplesZero(*frame))) {
    frame->Mute();
    frame->SetEnergy(0);
  } else {
    const uint16_t peak = energy_.Calculate(frame->GetData(), frame->GetSize());
    frame->SetEnergy(static_cast<int16_t>(std::min<uint16_t>(peak, 32767)));
  }
  // Measured after muting, so the spectrum reflects what is sent.
  spectrum_.Calculate(frame.get());

  mav_base::AutoLock lock(observer_lock_);
  if (observers_.empty())
    return;
  // The clones are made first, because moving the block to the first observer leaves nothing to
  // copy.
  for (size_t i = 1; i < observers_.size(); ++i)
    observers_[i]->OnLocalAudioFrame(
        std::make_unique<AudioFrame>(frame->Clone()));
  observers_[0]->OnLocalAudioFrame(std::move(frame));
}

}  // namespace audio
}  // namespace mavel
