/*
 * Takes video and audio frames through caches ordered by timestamp into one file writer. Public
 * calls check their input and post to one sequence, where the recording state is used. Nothing is
 * written until the wanted streams have arrived; StartMuxerIfNeeded then aligns the caches, opens
 * the file and starts the timers. Audio goes from audio_cache_, used while waiting or filling
 * gaps, through the AAC encoder if there is one, to audio_ready_, and DoProcess merges that with
 * video_cache_ by time. Stop or a fatal error closes the writer, reports completion and resets the
 * state for another Start.
 */
#include "sdk/common/local_recording/local_recording_impl.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "video/common/video_avc_parser.h"
#include "video/common/video_hevc_parser.h"

namespace mavel {
namespace recording {

namespace {

constexpr int kOutputSampleRate = 48000;
constexpr int kOutputChannels = 1;
// Limit for each stream while the file is not open yet; the 101st frame empties that stream's
// cache and its arrival is awaited anew.
constexpr size_t kMaxCachedFrames = 100;
// 1000 seconds. A larger step back is taken as a wrapped clock and ends the recording.
constexpr int64_t kMaxTimestampStepBackMs = 1000000;
constexpr int64_t kMaxAudioTimestampJumpMs = 5000;
// Failures in a row that are tolerated; the next one, the 31st, ends the recording.
constexpr int32_t kMaxWriteFailures = 30;
constexpr int64_t kProcessPeriodMs = 150;
constexpr int64_t kEncodePeriodMs = 100;
// Audio held back when silence is filled in, so that a late frame can still arrive before its
// place is given to a silent one. With 10 ms frames that is 20 frames.
constexpr int kFillWindowMs = 200;
constexpr size_t kEncodeBatchFrames = 30;
// One more than the 30 that CheckAndAddMutedFrame counts down from when it shortens a backlog.
constexpr size_t kCatchUpThreshold = 31;

bool IsRpsProfile(int32_t profile) {
  return profile >= 11 && profile <= 13;
}

// The caches own their frames, so the silent template has to be copied for each use.
std::unique_ptr<audio::AudioFrame> CloneFrame(const audio::AudioFrame& frame) {
  return std::make_unique<audio::AudioFrame>(frame.Clone());
}

}  // namespace

scoped_refptr<LocalRecording> LocalRecording::Create(Client* client) {
  return mav_base::MakeRefCounted<LocalRecordingImpl>(client);
}

LocalRecordingImpl::LocalRecordingImpl(Client* client)
    : client_(client),
      thread_(std::make_unique<mav_base::Thread>("recording")),
      tick_clock_(nullptr),
      writer_factory_(&MediaStreamWriter::Create),
      resampler_(audio::AudioResampleInterface::Create(1)) {
  thread_->Start();
  task_runner_ = thread_->task_runner();
}

// Runs on the given task runner and clock without a thread of its own; thread_ stays null, and the
// destructor goes by that. An empty writer_factory falls back to MediaStreamWriter::Create.
LocalRecordingImpl::LocalRecordingImpl(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
    const mav_base::TickClock* tick_clock,
    WriterFactory writer_factory)
    : client_(client),
      task_runner_(std::move(task_runner)),
      tick_clock_(tick_clock),
      writer_factory_(writer_factory
                          ? std::move(writer_factory)
                          : WriterFactory(&MediaStreamWriter::Create)),
      resampler_(audio::AudioResampleInterface::Create(1)) {}

LocalRecordingImpl::~LocalRecordingImpl() {
  if (thread_) {
    // Runs behind what is posted already; Stop lets it all run, then joins.
    task_runner_->PostTask(FROM_HERE,
                           mav_base::BindOnce(&LocalRecordingImpl::Shutdown,
                                              mav_base::Unretained(this)));
    thread_->Stop();
  } else {
    // Without an own thread the cleanup runs right here, on whichever thread drops the last
    // reference.
    Shutdown();
  }
}

// Completes a recording that is still open, so the client may be called from within the
// destructor. The timers go afterwards, since StopImpl still uses them through Reset.
void LocalRecordingImpl::Shutdown() {
  StopImpl();
  process_timer_.reset();
  progress_timer_.reset();
  audio_timer_.reset();
  audio_timer_delay_.reset();
}

void LocalRecordingImpl::Start(const LocalRecordingInitialParams& params) {
  // The parameters are bound by value, so the caller's struct need not outlive this call. A
  // refusal is reported through OnRecordingStart, not here.
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&LocalRecordingImpl::StartImpl,
                                    mav_base::Unretained(this), params));
}

void LocalRecordingImpl::Stop() {
  task_runner_->PostTask(FROM_HERE,
                         mav_base::BindOnce(&LocalRecordingImpl::StopImpl,
                                            mav_base::Unretained(this)));
}

void LocalRecordingImpl::WriteVideoFrame(
    std::unique_ptr<video::VideoFrame> frame) {
  if (!frame) {
    LOG(ERROR) << "invalid input params:"
               << "video_frame NULL";
    return;
  }
  if (!frame->data.cdata()) {
    LOG(ERROR) << "invalid input params:"
               << "video_frame data NULL";
    return;
  }
  // A 3-byte start code alone fills this much, which leaves no room for a unit behind it.
  if (frame->data.size() <= 3) {
    LOG(ERROR) << "invalid input params:"
               << "video_frame size:" << frame->data.size();
    return;
  }
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&LocalRecordingImpl::WriteVideoFrameImpl,
                         mav_base::Unretained(this), std::move(frame)));
}

void LocalRecordingImpl::WriteAudioFrame(
    std::unique_ptr<audio::AudioFrame> frame) {
  if (!frame) {
    LOG(ERROR) << "invalid input params:"
               << "audio_frame NULL";
    return;
  }
  if (!frame->GetData()) {
    LOG(ERROR) << "invalid input params:"
               << "audio_frame data NULL";
    return;
  }
  if (frame->GetSize() == 0) {
    LOG(ERROR) << "invalid input params:"
               << "audio_frame size :" << frame->GetSize();
    return;
  }
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&LocalRecordingImpl::WriteAudioFrameImpl,
                         mav_base::Unretained(this), std::move(frame)));
}

void LocalRecordingImpl::StartImpl(const LocalRecordingInitialParams& params) {
  if (started_) {
    LOG(ERROR) << "has started record, must stop first";
    client_->OnRecordingStart(this, kErrorAlreadyStarted);
    return;
  }
  // No writer exists above 5 either: refused like 0.
  if (params.media_format <= kMediaFormatUnsupported ||
      params.media_format > kMediaFormatM4a) {
    LOG(ERROR) << "unsupported format, " << params.path;
    client_->OnRecordingStart(this, kErrorUnsupported);
    return;
  }
  // Only creates the writer. The file is opened in StartMuxerIfNeeded, once the streams are there
  // and their metadata is known.
  writer_ = writer_factory_(static_cast<MediaFormat>(params.media_format));
  path_ = params.path;
  need_add_mute_frame_ = params.need_add_mute_frame;
  media_format_ = params.media_format;
  record_type_ = params.record_type;
  callback_interval_ = params.callback_interval;
  // A video-only file has no audio track to fill.
  if (record_type_ == 1)
    need_add_mute_frame_ = false;
  started_ = true;
  file_created_ = false;
  LOG(INFO) << "start recording, needaddmuteframe:" << need_add_mute_frame_
            << ",mediaformat:" << media_format_
            << ",recordtype:" << record_type_
            << ",callbackinterval:" << callback_interval_;
  client_->OnRecordingStart(this, kErrorNone);
}

// Tells whether the streams the record type needs have delivered a usable first frame. It gates
// both the opening of the file and the normal path of StopImpl. A record type above 2 gives false
// forever, so such a recording ends with kErrorStreamsNotArrived.
bool LocalRecordingImpl::StreamHadArrived() const {
  switch (record_type_) {
    case 0:
      return audio_arrived_;
    case 1:
      return video_arrived_;
    case 2:
      return audio_arrived_ && video_arrived_;
    default:
      return false;
  }
}

void LocalRecordingImpl::WriteVideoFrameImpl(
    std::unique_ptr<video::VideoFrame> frame) {
  // Frames posted before Start or still queued after a stop or an error end here, since Reset
  // clears the flag.
  if (!started_)
    return;
  if (IsRpsProfile(frame->profile)) {
    LOG(ERROR) << "not support rps mode";
    ErrorHandling(kErrorUnsupported);
    return;
  }
  const bool key = frame->frame_type == video::kVideoFrameTypeIDR;
  const int64_t pts = frame->pts;
  if (!video_arrived_) {
    // The stream has to begin with a key frame: later frames can't be decoded without it, and
    // SendVideoMetaDataToMuxer reads the parameter sets from the first cached frame.
    if (!key)
      return;
    video_arrived_ = true;
    resolution_ = std::make_pair(frame->width, frame->height);
    LOG(INFO) << "receive first video frame, width:" << frame->width
              << ",height:" << frame->height << ",pts:" << pts;
    last_video_pts_ = pts;
    video_cache_[static_cast<uint64_t>(pts)] = std::move(frame);
    if (!muxer_started_ && StreamHadArrived())
      StartMuxerIfNeeded();
    return;
  }
  // The size was given to the writer once, with the metadata, so a change in the middle of the
  // file ends the recording.
  if (resolution_ && (frame->width != resolution_->first ||
                      frame->height != resolution_->second)) {
    LOG(ERROR) << "resolution changed to " << frame->width << ", "
               << frame->height;
    ErrorHandling(kErrorResolutionChanged);
    return;
  }
  if (pts >= last_video_pts_) {
    // Before the file opens, the cache starts at the newest key frame.
    if (!muxer_started_ && key)
      video_cache_.clear();
    video_cache_[static_cast<uint64_t>(pts)] = std::move(frame);
    last_video_pts_ = pts;
    // The other stream has kept this one waiting too long. Clearing the arrival flag makes the
    // next accepted frame a key frame again, as the rest of the dropped group would be useless.
    if (!muxer_started_ && video_cache_.size() > kMaxCachedFrames) {
      video_cache_.clear();
      video_arrived_ = false;
    }
    return;
  }
  if (key) {
    LOG(ERROR) << "time stamp invalid and is key frame, " << pts << ", "
               << last_video_pts_;
    ErrorHandling(kErrorInvalidTimestamp);
    return;
  }
  // A small step back on a frame that is not a key frame only costs that frame. With the last pts
  // at 5000, a frame at 4960 is dropped and the recording goes on.
  if (last_video_pts_ - pts <= kMaxTimestampStepBackMs)
    return;
  LOG(ERROR) << "video time stamp wrapped, " << pts << ", " << last_video_pts_;
  ErrorHandling(kErrorInvalidTimestamp);
}

// Brings the frame to 48 kHz mono in place and leaves its timestamp alone. Since this runs before
// anything else looks at the frame, the encoder, the silent template and the audio metadata see
// one fixed format even if the source changes its rate midway.
void LocalRecordingImpl::ResampleIfNeeded(audio::AudioFrame* frame) {
  if (frame->GetSampleRate() == kOutputSampleRate &&
      frame->GetChannels() == kOutputChannels)
    return;
  resampler_->Config(frame->GetSampleRate(), frame->GetChannels(),
                     kOutputSampleRate, kOutputChannels);
  audio::AudioFrame out;
  resampler_->Resample(frame, &out);
  frame->SetData(out.GetData(), out.GetSize());
  frame->SetSampleRate(kOutputSampleRate);
  frame->SetChannels(kOutputChannels);
}

void LocalRecordingImpl::WriteAudioFrameImpl(
    std::unique_ptr<audio::AudioFrame> frame) {
  if (!started_)
    return;
  ResampleIfNeeded(frame.get());
  // Taken for the first frame of a recording, and again after an overflow of the waiting cache has
  // cleared the flag.
  if (!audio_arrived_) {
    audio_arrived_ = true;
    LOG(INFO) << "receive first audio frame,samplerate:"
              << frame->GetSampleRate() << ",channels:" << frame->GetChannels()
              << ",timestamp:" << frame->GetTimestampInMs();
    // The first frame decides the audio path: AAC input is passed on as it is and can't be padded
    // with silence, while PCM gets an encoder if the file format holds AAC. Other PCM formats are
    // written unencoded. An encoder left from before an overflow is kept.
    const audio::AudioCodecFormat format = frame->GetAudioFrameFormat();
    if (format == audio::kAudioCodecFormatAACAlt) {
      if (need_add_mute_frame_)
        LOG(WARNING) << "aac format not support mute frame";
      need_add_mute_frame_ = false;
    } else if (format == audio::kAudioCodecFormatPCM &&
               (media_format_ == kMediaFormatMp4 ||
                media_format_ == kMediaFormatAac ||
                media_format_ == kMediaFormatM4a) &&
               !audio_encoder_) {
      pcm_buffer_ = std::make_unique<audio::AudioFrameRingBuffer>();
      audio_encoder_ = audio::DefaultAudioEncoderFactory().CreateEncoder(
          audio::kAudioCodecFormatAACAlt);
      audio::AudioEncodeParams params;
      params.num_channels = frame->GetChannels();
      params.sample_rate = frame->GetSampleRate();
      params.frame_length_ms = 20;
      params.bits_per_channel = 16;
      params.bitrate_bps = 51200;
      params.encode_mode = 0;
      params.bitrate_mode = 0;
      params.inbandfec_enabled = false;
      // Set when the first chunk has been given to the encoder; EncodeAudioFrame allows an empty
      // result only until then.
      encoder_primed_ = false;
      if (!audio_encoder_ || !audio_encoder_->Init(params)) {
        LOG(ERROR) << "init aac encoder failed, " << params.sample_rate << ", "
                   << params.bits_per_channel << ", " << params.num_channels;
        ErrorHandling(kErrorAudioEncoder);
        return;
      }
    }
    last_audio_ts_ = frame->GetTimestampInMs();
    audio_cache_[frame->GetTimestampInMs()] = std::move(frame);
    if (!muxer_started_ && StreamHadArrived())
      StartMuxerIfNeeded();
    return;
  }
  int64_t ts = frame->GetTimestampInMs();
  // A jump is checked only while audio_cache_ holds something, that is before the file opens or
  // when gaps are filled with silence. With the last time at 2000, a frame at 7001 ends the
  // recording and one at 7000 passes.
  if (!audio_cache_.empty() && ts > last_audio_ts_ + kMaxAudioTimestampJumpMs) {
    LOG(ERROR) << "audio time stamp increased too fast " << ts << ", "
               << last_audio_ts_;
    ErrorHandling(kErrorInvalidTimestamp);
    return;
  }
  // Zero stands for a missing time, so the frame is placed one frame length after the last: 500
  // and a 10 ms frame give 510. A repeated time is moved on by 1 ms, because the caches are keyed
  // by time and the later frame would replace the earlier one.
  if (ts == 0) {
    ts = static_cast<int64_t>(last_audio_ts_ + frame->GetFrameSizeInMs());
  } else if (ts == last_audio_ts_) {
    ts = ts + 1;
  }
  if (last_audio_ts_ - ts > kMaxTimestampStepBackMs) {
    LOG(ERROR) << "audio time stamp wrapped, " << ts << ", " << last_audio_ts_;
    ErrorHandling(kErrorInvalidTimestamp);
    return;
  }
  last_audio_ts_ = ts;
  frame->SetTimestampInMs(static_cast<uint32_t>(ts));
  // Where the frame goes depends on the stage. While waiting it is cached; with gap filling it
  // stays in audio_cache_ until the audio timer fetches it; otherwise it goes straight to the
  // encoder's buffer or to the queue for the writer.
  if (!muxer_started_) {
    audio_cache_[static_cast<uint64_t>(ts)] = std::move(frame);
    if (audio_cache_.size() > kMaxCachedFrames) {
      audio_cache_.clear();
      audio_arrived_ = false;
    }
  } else if (need_add_mute_frame_) {
    audio_cache_[static_cast<uint64_t>(ts)] = std::move(frame);
  } else if (encoding()) {
    pcm_buffer_->Write(std::move(frame));
  } else {
    audio_ready_[static_cast<uint64_t>(ts)] = std::move(frame);
  }
}

// Opens the file and starts the timers, once per recording. It is called when a first frame
// completes the set of wanted streams.
void LocalRecordingImpl::StartMuxerIfNeeded() {
  LOG(INFO) << "check muxer ready begin";
  // The template is copied from the oldest cached frame, so it has to be made before the alignment
  // below, which may empty the audio cache.
  if (need_add_mute_frame_)
    GenerateMutedFrame();
  // Also before the alignment: when every cached audio frame is older than the video, none is left
  // to read the format from. The writer needs its metadata before Start.
  SendMetaDataToMuxer();
  if (media_format_ == kMediaFormatMp4 && record_type_ == 2)
    FrameAlignByTimestamp();
  // Reads the first times left after the alignment, so that the file begins at 0.
  ComputeTimestampOffset();
  if (!writer_ || writer_->Start(path_) != 0) {
    ErrorHandling(kErrorStreamWriter);
    return;
  }
  file_created_ = true;
  muxer_started_ = true;
  // On failure the error path has already reported and reset the recording; going on would start
  // timers for a recording that is over.
  if (!FrameCachePreprocessing())
    return;
  process_timer_ = std::make_unique<mav_base::RepeatingTimer>(tick_clock_);
  process_timer_->SetTaskRunner(task_runner_);
  process_timer_->Start(FROM_HERE,
                        mav_base::TimeDelta::FromMilliseconds(kProcessPeriodMs),
                        this, &LocalRecordingImpl::Process);
  if (callback_interval_ > 0) {
    progress_timer_ = std::make_unique<mav_base::RepeatingTimer>(tick_clock_);
    progress_timer_->SetTaskRunner(task_runner_);
    progress_timer_->Start(
        FROM_HERE, mav_base::TimeDelta::FromMilliseconds(callback_interval_),
        this, &LocalRecordingImpl::ReportProgress);
  }
  if (need_add_mute_frame_ && muted_frame_) {
    // Waits until about 200 ms of audio are held. With 12 cached frames of 10 ms the delay is 80
    // ms; with 20 it is 0 and the timer starts at once.
    const int delay = static_cast<int>(
        kFillWindowMs -
        MutedFrameMs() * static_cast<float>(audio_cache_.size()));
    if (delay > 4) {
      audio_timer_delay_ =
          std::make_unique<mav_base::OneShotTimer>(tick_clock_);
      audio_timer_delay_->SetTaskRunner(task_runner_);
      audio_timer_delay_->Start(
          FROM_HERE, mav_base::TimeDelta::FromMilliseconds(delay), this,
          &LocalRecordingImpl::StartAudioProcessTimer);
    } else {
      StartAudioProcessTimer();
    }
  } else if (encoding()) {
    StartAudioProcessTimer();
  }
  LOG(INFO) << "start muxer";
}

float LocalRecordingImpl::MutedFrameMs() const {
  return muted_frame_ ? muted_frame_->GetFrameSizeInMs() : 0.0f;
}

// Makes the silent template from the first cached frame, which gives it the right length and
// format; zeroed 16-bit samples are silence. With an empty cache there is no template, and no
// silence is added.
void LocalRecordingImpl::GenerateMutedFrame() {
  if (audio_cache_.empty())
    return;
  muted_frame_ = CloneFrame(*audio_cache_.begin()->second);
  if (muted_frame_->GetSize() > 0)
    memset(muted_frame_->GetMutableData(), 0, muted_frame_->GetSize());
}

void LocalRecordingImpl::SendMetaDataToMuxer() {
  SendVideoMetaDataToMuxer();
  SendAudioMetaDataToMuxer();
}

// Only MP4 gets video metadata here. The first cached frame is a key frame and carries the
// parameter sets in band; if a set occurs more than once, the last one counts. A codec other than
// H.264 and H.265 sends nothing.
void LocalRecordingImpl::SendVideoMetaDataToMuxer() {
  if (media_format_ != kMediaFormatMp4 || video_cache_.empty())
    return;
  const video::VideoFrame& frame = *video_cache_.begin()->second;
  if (frame.codec == video::kVideoCodecH264) {
    video_parser_ = std::make_unique<video::VideoAVCParser>();
  } else if (frame.codec == video::kVideoCodecH265) {
    video_parser_ = std::make_unique<video::VideoHEVCParser>();
  } else {
    return;
  }
  // Encoders put 3-byte start codes between units too.
  video_parser_->set_accepts_three_byte_start_code(true);
  VideoMetadata metadata;
  for (const auto& unit :
       video_parser_->DoParse(frame.data.cdata(), frame.data.size())) {
    switch (unit->kind) {
      case video::VideoParser::NalUnit::kVps:
        metadata.vps = unit->data;
        break;
      case video::VideoParser::NalUnit::kSps:
        metadata.sps = unit->data;
        break;
      case video::VideoParser::NalUnit::kPps:
        metadata.pps = unit->data;
        break;
      default:
        break;
    }
  }
  metadata.codec = frame.codec;
  metadata.width = frame.width;
  metadata.height = frame.height;
  writer_->SetVideoMetaData(metadata);
}

// Describes the audio after resampling. The format says PCM even when an encoder sits in between,
// so the rate and channel count are what a writer can take from it.
void LocalRecordingImpl::SendAudioMetaDataToMuxer() {
  if (audio_cache_.empty())
    return;
  const audio::AudioFrame& frame = *audio_cache_.begin()->second;
  audio::AudioMetadata metadata;
  metadata.sample_rate = frame.GetSampleRate();
  metadata.channels = frame.GetChannels();
  metadata.format = audio::kAudioCodecFormatPCM;
  writer_->SetAudioMetaData(metadata);
}

// Makes both streams of an MP4 begin at about the same time. Audio older than the first video
// frame is dropped; audio that begins later is preceded by silence if gaps are to be filled.
void LocalRecordingImpl::FrameAlignByTimestamp() {
  if (video_cache_.empty() || audio_cache_.empty())
    return;
  const int64_t v = static_cast<int64_t>(video_cache_.begin()->first);
  const int64_t a = static_cast<int64_t>(audio_cache_.begin()->first);
  if (v > a) {
    audio_cache_.erase(audio_cache_.begin(),
                       audio_cache_.lower_bound(static_cast<uint64_t>(v)));
    return;
  }
  const int64_t first_ms = static_cast<int64_t>(
      5 * audio_cache_.begin()->second->GetFrameSizeInMs());
  // A gap below five frames is left alone, 50 ms for 10 ms frames.
  if (!need_add_mute_frame_ || a - v < first_ms)
    return;
  if (!muted_frame_)
    GenerateMutedFrame();
  const int64_t step = static_cast<int64_t>(MutedFrameMs());
  if (step <= 0)
    return;
  // Works backwards from the first real frame. With video at 1000, audio at 1060 and 10 ms frames,
  // silence is put at 1050 down to 1010; 1000 itself stays free.
  for (int64_t t = a - step; t > v; t -= step) {
    std::unique_ptr<audio::AudioFrame> silent = CloneFrame(*muted_frame_);
    silent->SetTimestampInMs(static_cast<uint32_t>(t));
    audio_cache_[static_cast<uint64_t>(t)] = std::move(silent);
  }
}

// The earlier of the two first times becomes 0 in the file: video at 1000 and audio at 1020 give
// an offset of 1000, and the audio starts at 20. With one stream its own first time is used, with
// none 0.
void LocalRecordingImpl::ComputeTimestampOffset() {
  const int64_t a = audio_cache_.empty()
                        ? -1
                        : static_cast<int64_t>(audio_cache_.begin()->first);
  const int64_t v = video_cache_.empty()
                        ? -1
                        : static_cast<int64_t>(video_cache_.begin()->first);
  if (a >= 0 && v >= 0)
    timestamp_offset_ = std::min(a, v);
  else
    timestamp_offset_ = a >= 0 ? a : (v >= 0 ? v : 0);
}

// Hands a frame on from audio_cache_ towards the writer: as raw samples for the encoder, or
// straight into audio_ready_.
void LocalRecordingImpl::MoveAudioOn(std::unique_ptr<audio::AudioFrame> frame) {
  if (encoding()) {
    pcm_buffer_->Write(std::move(frame));
  } else {
    const uint64_t ts = frame->GetTimestampInMs();
    audio_ready_[ts] = std::move(frame);
  }
}

// Moves the audio gathered while waiting on towards the writer. With gap filling the newest 200 ms
// stay behind as a reserve: of 25 frames of 10 ms, 5 are moved. Returns false when encoding
// failed, and then the recording has already been ended.
bool LocalRecordingImpl::FrameCachePreprocessing() {
  if (audio_cache_.empty())
    return true;
  const size_t keep = need_add_mute_frame_ && MutedFrameMs() > 0
                          ? static_cast<size_t>(kFillWindowMs / MutedFrameMs())
                          : 0;
  const size_t count = audio_cache_.size();
  if (keep >= count)
    return true;
  size_t moved = 0;
  while (audio_cache_.size() > keep) {
    std::unique_ptr<audio::AudioFrame> frame =
        std::move(audio_cache_.begin()->second);
    audio_cache_.erase(audio_cache_.begin());
    MoveAudioOn(std::move(frame));
    // Encodes after every 30 frames, so the PCM buffer needn't hold the whole backlog at once.
    if (encoding() && ++moved % kEncodeBatchFrames == 0 && !EncodeAudioFrame())
      return false;
  }
  return !encoding() || EncodeAudioFrame();
}

void LocalRecordingImpl::StartAudioProcessTimer() {
  audio_timer_ = std::make_unique<mav_base::RepeatingTimer>(tick_clock_);
  audio_timer_->SetTaskRunner(task_runner_);
  if (need_add_mute_frame_ && muted_frame_) {
    // One tick for each frame length: every tick passes on one real or silent frame, so audio
    // advances at the speed of the clock.
    const int64_t period = static_cast<int64_t>(MutedFrameMs());
    if (period <= 0)
      return;
    audio_timer_->Start(FROM_HERE,
                        mav_base::TimeDelta::FromMilliseconds(period), this,
                        &LocalRecordingImpl::CheckAndAddMutedFrame);
  } else if (encoding()) {
    audio_timer_->Start(FROM_HERE,
                        mav_base::TimeDelta::FromMilliseconds(kEncodePeriodMs),
                        this, &LocalRecordingImpl::EncodeAudioFrameOnTimer);
  }
}

void LocalRecordingImpl::Process() {
  DoProcess(false);
}

void LocalRecordingImpl::ReportProgress() {
  client_->OnRecordingProgress(this, RecordedDuration());
}

// Passes on one frame per tick and shortens a backlog. If 31 or more frames are still cached
// afterwards, more are moved in the same tick: with 10 ms frames 30 - 20 = 10, with 20 ms frames
// 30 - 10 = 20. The loop ends early if encoding fails and resets the recording.
void LocalRecordingImpl::CheckAndAddMutedFrame() {
  if (!DoCheckAndAddMutedFrame() || !started_)
    return;
  if (audio_cache_.size() < kCatchUpThreshold)
    return;
  const int extra =
      static_cast<int>(30 - static_cast<int>(kFillWindowMs / MutedFrameMs()));
  for (int i = 0; i < extra && started_; ++i) {
    if (!DoCheckAndAddMutedFrame())
      return;
  }
}

// Passes on the next cached frame, or a silent one if the cache is empty or the next frame is too
// far ahead. Returns false only after an encoder error, which has ended the recording.
bool LocalRecordingImpl::DoCheckAndAddMutedFrame() {
  if (!muted_frame_)
    return true;
  const float period = MutedFrameMs();
  if (!audio_cache_.empty()) {
    const audio::AudioFrame& first = *audio_cache_.begin()->second;
    const int64_t ts = first.GetTimestampInMs();
    // Zero means that no audio has been passed on by the timer yet, so counting begins at the
    // first frame found.
    if (next_audio_ts_ == 0)
      next_audio_ts_ = ts;
    // With 10 ms frames and 1000 expected, a frame at 1040 is taken and the next is expected at
    // 1050. A frame at 1060 waits: silence goes out at 1000 and 1010, then the distance is 40 and
    // the frame is taken. Late frames give a negative distance and pass too.
    if (static_cast<float>(ts - next_audio_ts_) < 5 * period) {
      next_audio_ts_ = static_cast<int64_t>(ts + first.GetFrameSizeInMs());
      std::unique_ptr<audio::AudioFrame> frame =
          std::move(audio_cache_.begin()->second);
      audio_cache_.erase(audio_cache_.begin());
      MoveAudioOn(std::move(frame));
      return !encoding() || EncodeAudioFrame();
    }
  }
  muted_frame_->SetTimestampInMs(static_cast<uint32_t>(next_audio_ts_));
  MoveAudioOn(CloneFrame(*muted_frame_));
  next_audio_ts_ = static_cast<int64_t>(next_audio_ts_ + period);
  return !encoding() || EncodeAudioFrame();
}

void LocalRecordingImpl::EncodeAudioFrameOnTimer() {
  EncodeAudioFrame();
}

// Turns the buffered PCM into AAC packets in chunks of the encoder's own frame length; a shorter
// rest stays for the next call. When the first chunk gives nothing, times shift by one: for chunks
// at 0, 21 and 42 the second call yields the packet for 0 and the third the one for 21. Returns
// false after ErrorHandling has reset everything, so callers must stop at once.
bool LocalRecordingImpl::EncodeAudioFrame() {
  if (!audio_encoder_ || !pcm_buffer_)
    return true;
  const int length = static_cast<int>(audio_encoder_->GetFrameLengthInBytes());
  while (length > 0 &&
         pcm_buffer_->buffered_bytes() >= static_cast<uint32_t>(length)) {
    std::unique_ptr<audio::AudioFrame> chunk = pcm_buffer_->ReadInBytes(length);
    if (!chunk)
      break;
    const uint32_t chunk_ts = chunk->GetTimestampInMs();
    mav_base::Optional<audio::AudioFrame> encoded =
        audio_encoder_->Encode(*chunk);
    if (!encoded) {
      // Only the first frame may give nothing: the encoder keeps it back.
      if (!encoder_primed_) {
        encoder_primed_ = true;
        previous_chunk_ts_ = chunk_ts;
        continue;
      }
      ErrorHandling(kErrorAudioEncoder);
      return false;
    }
    // Each packet holds the frame before the one just given: it takes that
    // frame's time.
    if (encoder_primed_)
      encoded->SetTimestampInMs(previous_chunk_ts_);
    // Every chunk is as long: the packet lasts as long as the one given.
    if (encoded->GetFrameSizeInMs() <= 0) {
      encoded->SetEncodedFrameDurationInMs(
          static_cast<int32_t>(chunk->GetFrameSizeInMs()));
    }
    encoder_primed_ = true;
    previous_chunk_ts_ = chunk_ts;
    const uint64_t ts = encoded->GetTimestampInMs();
    audio_ready_[ts] = std::make_unique<audio::AudioFrame>(std::move(*encoded));
  }
  return true;
}

// Writes what is cached in order of time, video first on equal times. Callers must not go on after
// false, because ErrorHandling has then cleared the caches and released the writer.
bool LocalRecordingImpl::DoProcess(bool flush) {
  while (!video_cache_.empty() && !audio_ready_.empty()) {
    int32_t result = 0;
    if (video_cache_.begin()->first <= audio_ready_.begin()->first) {
      std::unique_ptr<video::VideoFrame> frame =
          std::move(video_cache_.begin()->second);
      video_cache_.erase(video_cache_.begin());
      result = ProcessVideoFrame(std::move(frame));
    } else {
      std::unique_ptr<audio::AudioFrame> frame =
          std::move(audio_ready_.begin()->second);
      audio_ready_.erase(audio_ready_.begin());
      result = ProcessAudioFrame(std::move(frame));
    }
    if (!CheckStreamWriteFailed(result))
      return false;
  }
  // With two streams, the one left over has to wait, as the other may still deliver an earlier
  // frame. A single stream, or the last flush, has nothing to wait for and is written out below.
  if (!flush && record_type_ == 2)
    return WriteAlonePastTheWait();
  while (!video_cache_.empty()) {
    std::unique_ptr<video::VideoFrame> frame =
        std::move(video_cache_.begin()->second);
    video_cache_.erase(video_cache_.begin());
    if (!CheckStreamWriteFailed(ProcessVideoFrame(std::move(frame))))
      return false;
  }
  while (!audio_ready_.empty()) {
    std::unique_ptr<audio::AudioFrame> frame =
        std::move(audio_ready_.begin()->second);
    audio_ready_.erase(audio_ready_.begin());
    if (!CheckStreamWriteFailed(ProcessAudioFrame(std::move(frame))))
      return false;
  }
  return true;
}

// Keeps a recording of two streams going when one of them stops, so that the other doesn't pile up
// without end. The wait is measured by the time between the oldest and the newest cached frame,
// not by the clock.
bool LocalRecordingImpl::WriteAlonePastTheWait() {
  auto span = [](const auto& cache) {
    return cache.empty() ? int64_t{0}
                         : static_cast<int64_t>(cache.rbegin()->first -
                                                cache.begin()->first);
  };
  const bool video_alone =
      audio_ready_.empty() && span(video_cache_) > kMaxInterleaveWaitMs;
  const bool audio_alone =
      video_cache_.empty() && span(audio_ready_) > kMaxInterleaveWaitMs;
  if (!video_alone && !audio_alone) {
    if (!video_cache_.empty() && !audio_ready_.empty())
      writing_alone_ = false;
    return true;
  }
  // Gives one warning instead of one for every 150 ms tick.
  if (!writing_alone_) {
    writing_alone_ = true;
    LOG(WARNING) << (video_alone ? "audio" : "video") << " stopped for "
                 << kMaxInterleaveWaitMs << " ms, writing "
                 << (video_alone ? "video" : "audio") << " alone";
  }
  // Stops as soon as the rest spans no more than the wait, so the newest frames stay cached and
  // can still be interleaved if the other stream returns.
  while (video_alone && span(video_cache_) > kMaxInterleaveWaitMs) {
    std::unique_ptr<video::VideoFrame> frame =
        std::move(video_cache_.begin()->second);
    video_cache_.erase(video_cache_.begin());
    if (!CheckStreamWriteFailed(ProcessVideoFrame(std::move(frame))))
      return false;
  }
  while (audio_alone && span(audio_ready_) > kMaxInterleaveWaitMs) {
    std::unique_ptr<audio::AudioFrame> frame =
        std::move(audio_ready_.begin()->second);
    audio_ready_.erase(audio_ready_.begin());
    if (!CheckStreamWriteFailed(ProcessAudioFrame(std::move(frame))))
      return false;
  }
  return true;
}

int32_t LocalRecordingImpl::ProcessVideoFrame(
    std::unique_ptr<video::VideoFrame> frame) {
  frame->pts -= timestamp_offset_;
  // A dts of 0 means that none was given, and the rebased pts takes its place.
  frame->dts = frame->dts != 0 ? frame->dts - timestamp_offset_ : frame->pts;
  last_video_written_ = frame->pts;
  return writer_->WriteVideoPacket(std::move(frame));
}

int32_t LocalRecordingImpl::ProcessAudioFrame(
    std::unique_ptr<audio::AudioFrame> frame) {
  int64_t ts =
      static_cast<int64_t>(frame->GetTimestampInMs()) - timestamp_offset_;
  if (ts < 0)
    return 1;  // before the first frame kept: not a failed write
  // Capture stamps frames by the wall clock, late and bunched under load,
  // and silence may already cover a late frame's time: in a file that
  // keeps packet times, the samples follow on from the last packet's end,
  // as it takes no time that goes back.
  const bool timed = media_format_ == kMediaFormatMp4 ||
                     media_format_ == kMediaFormatAac ||
                     media_format_ == kMediaFormatM4a;
  // If the last packet ended at 120, a 10 ms frame stamped 113 is written at 120 and the end moves
  // to 130. A frame after the end keeps its own time, so a real gap remains a gap.
  if (timed && audio_written_ && ts < last_audio_written_end_)
    ts = last_audio_written_end_;
  audio_written_ = true;
  last_audio_written_end_ =
      static_cast<int64_t>(ts + frame->GetFrameSizeInMs());
  frame->SetTimestampInMs(static_cast<uint32_t>(ts));
  return writer_->WriteAudioPacket(std::move(frame));
}

// Counts failed writes in a row, where 0 counts as failed just like a negative result. One good
// write starts the count again. False means that the recording has been ended here.
bool LocalRecordingImpl::CheckStreamWriteFailed(int32_t result) {
  if (result >= 1) {
    write_failures_ = 0;
    return true;
  }
  if (++write_failures_ <= kMaxWriteFailures)
    return true;
  LOG(ERROR) << "multiple stream writer failures";
  ErrorHandling(kErrorStreamWriter);
  return false;
}

// Empties the stages in the order audio flows through them: the reserve kept for gap filling, then
// the encoder, then the merge without waiting. In another order, audio from an earlier stage would
// miss the file.
bool LocalRecordingImpl::FlushRemainingData() {
  while (!audio_cache_.empty()) {
    std::unique_ptr<audio::AudioFrame> frame =
        std::move(audio_cache_.begin()->second);
    audio_cache_.erase(audio_cache_.begin());
    MoveAudioOn(std::move(frame));
  }
  if (encoding() && !EncodeAudioFrame())
    return false;
  return DoProcess(true);
}

void LocalRecordingImpl::StopImpl() {
  if (!started_)
    return;
  LOG(INFO) << "stop recording";
  if (StreamHadArrived()) {
    // A failure in the flush has already reported completion through ErrorHandling; a second
    // report must not follow.
    if (!FlushRemainingData())
      return;
    const int64_t size = writer_ ? writer_->Stop() : -1;
    // Reported before Reset, which clears the times the duration comes from. A Start called by the
    // client in this callback is only posted, so it runs after the reset.
    client_->OnRecordingComplete(
        this, size < 0 ? kErrorStreamWriter : kErrorNone, RecordedDuration(),
        static_cast<uint64_t>(size));
    Reset();
    return;
  }
  // The writer opens the file only once the streams are there: a file at
  // the path is then the app's own, not this recording's.
  if (file_created_ &&
      !mav_base::DeleteFile(mav_base::FilePath::FromUTF8Unsafe(path_), false)) {
    LOG(ERROR) << "remove file " << path_ << "failed";
  }
  client_->OnRecordingComplete(this, kErrorStreamsNotArrived,
                               RecordedDuration(), 0);
  Reset();
}

// Ends the recording on a fatal error: closes the writer, reports completion once and resets. The
// check of started_ makes a further error in the same recording do nothing. Callers have to return
// afterwards without touching the caches or the writer.
void LocalRecordingImpl::ErrorHandling(Error error) {
  if (!started_)
    return;
  const int64_t size = writer_ ? writer_->Stop() : -1;
  client_->OnRecordingComplete(this, error, RecordedDuration(),
                               static_cast<uint64_t>(size));
  Reset();
  LOG(ERROR) << "recording failed: " << error;
}

// The later end of the two tracks in file time: video last written at 4960 and audio ending at
// 5010 give 5010. Video counts up to the start of its last frame, and 0 is returned while nothing
// has been written.
uint64_t LocalRecordingImpl::RecordedDuration() const {
  return static_cast<uint64_t>(std::max<int64_t>(
      0, std::max(last_video_written_, last_audio_written_end_)));
}

// Brings the state back for another Start on the same object. The settings copied from the
// parameters stay, as StartImpl sets them anew.
void LocalRecordingImpl::Reset() {
  writer_ = nullptr;
  audio_encoder_.reset();
  encoder_primed_ = false;
  // Stopped but kept; StartMuxerIfNeeded replaces it with a new timer in the next recording.
  if (process_timer_)
    process_timer_->Stop();
  if (progress_timer_)
    progress_timer_->Stop();
  if (audio_timer_delay_)
    audio_timer_delay_->Stop();
  audio_timer_.reset();
  video_cache_.clear();
  audio_cache_.clear();
  audio_ready_.clear();
  pcm_buffer_.reset();
  muted_frame_.reset();
  started_ = false;
  video_arrived_ = false;
  audio_arrived_ = false;
  muxer_started_ = false;
  file_created_ = false;
  resolution_.reset();
  // -1 lies before any valid time, while the file times below start at 0.
  last_video_pts_ = -1;
  last_audio_ts_ = -1;
  write_failures_ = 0;
  timestamp_offset_ = 0;
  next_audio_ts_ = 0;
  last_video_written_ = 0;
  last_audio_written_end_ = 0;
  audio_written_ = false;
}

}  // namespace recording
}  // namespace mavel
