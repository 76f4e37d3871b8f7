#include "sdk/live/common/recording/live_recorder.h"

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"

namespace mavel {
namespace live {

namespace {

constexpr uint32_t kRecordAudioAndVideo = 2;
// How far a block's time may stray from where the previous block ended
// and still be taken as following it.
constexpr int64_t kAudioSnapMs = 200;

}  // namespace

// static
std::shared_ptr<LiveRecorder> LiveRecorder::Create(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  return Create(client, std::move(runner),
                [](recording::LocalRecording::Client* c) {
                  return recording::LocalRecording::Create(c);
                });
}

// static
std::shared_ptr<LiveRecorder> LiveRecorder::Create(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    RecordingFactory factory) {
  return std::shared_ptr<LiveRecorder>(
      new LiveRecorder(client, std::move(runner), std::move(factory)));
}

LiveRecorder::LiveRecorder(Client* client,
                           scoped_refptr<mav_base::SequencedTaskRunner> runner,
                           RecordingFactory factory)
    : client_(client),
      runner_(std::move(runner)),
      factory_(std::move(factory)) {}

LiveRecorder::~LiveRecorder() {
  scoped_refptr<recording::LocalRecording> current;
  {
    mav_base::AutoLock hold(lock_);
    client_ = nullptr;
    recording_ = false;
    current = std::move(local_recording_);
  }
  // Released outside the lock: a local recording may report its end while
  // it goes, and those reports take the lock.
  current = nullptr;
  auto finishing = std::move(finishing_);
  finishing.clear();
  runner_ = nullptr;
}

void LiveRecorder::StartRecord(const std::string& path,
                               int unused,
                               int interval) {
  scoped_refptr<recording::LocalRecording> recording;
  {
    mav_base::AutoLock hold(lock_);
    if (local_recording_) {
      LOG(ERROR) << "local_recording_ != nullptr";
      return;
    }
    recording = factory_(this);
    local_recording_ = recording;
    next_audio_ms_ = -1;
    key_frame_seen_ = false;
    first_video_pts_ = -1;
    key_frame_wait_ = KeyFrameWait();
    path_ = path;
    recording_ = true;
  }
  recording::LocalRecordingInitialParams params;
  params.path = path;
  params.media_format = recording::kMediaFormatMp4;
  params.callback_interval = interval;
  params.need_add_mute_frame = false;
  params.record_type = kRecordAudioAndVideo;
  recording->Start(params);
  LOG(INFO) << "local recording start,path:" << path;
}

void LiveRecorder::StopRecord() {
  scoped_refptr<recording::LocalRecording> recording;
  std::string path;
  {
    mav_base::AutoLock hold(lock_);
    if (!recording_ || !local_recording_)
      return;
    recording_ = false;
    recording = std::move(local_recording_);
    path = path_;
  }
  recording->Stop();
  // An entry of the same path is replaced; its recording goes here, outside
  // the lock.
  scoped_refptr<recording::LocalRecording> replaced =
      std::exchange(finishing_[path], recording);
  replaced = nullptr;
  LOG(INFO) << "local recording stop";
}

scoped_refptr<recording::LocalRecording> LiveRecorder::Current() {
  mav_base::AutoLock hold(lock_);
  return recording_ ? local_recording_ : nullptr;
}

LiveRecorder::KeyFrameWait LiveRecorder::key_frame_wait() {
  mav_base::AutoLock hold(lock_);
  return key_frame_wait_;
}

void LiveRecorder::OnEncodedFrame(std::unique_ptr<video::VideoFrame> frame) {
  if (!frame)
    return;
  scoped_refptr<recording::LocalRecording> recording;
  {
    mav_base::AutoLock hold(lock_);
    if (!recording_ || !local_recording_)
      return;
    if (!key_frame_seen_) {
      if (first_video_pts_ < 0)
        first_video_pts_ = frame->pts;
      // The file opens at an IDR picture only, as the local recorder does.
      if (frame->frame_type != video::kVideoFrameTypeIDR) {
        if (!key_frame_wait_.waiting) {
          LOG(INFO) << "recording waits for a key frame, first frame pts:"
                    << frame->pts;
        }
        key_frame_wait_.waiting = true;
        ++key_frame_wait_.dropped_frames;
        return;
      }
      key_frame_seen_ = true;
      key_frame_wait_.stream_ms = frame->pts - first_video_pts_;
      if (key_frame_wait_.waiting) {
        key_frame_wait_.waiting = false;
        LOG(INFO) << "recording starts at a key frame after "
                  << key_frame_wait_.stream_ms << " ms of stream, "
                  << key_frame_wait_.dropped_frames << " frames dropped";
      }
    }
    recording = local_recording_;
  }
  recording->WriteVideoFrame(std::move(frame));
}

void LiveRecorder::OnMixFrame(const audio::AudioFrame& frame) {
  scoped_refptr<recording::LocalRecording> recording;
  auto copy = std::make_unique<audio::AudioFrame>(frame.Clone());
  {
    mav_base::AutoLock hold(lock_);
    if (!recording_ || !local_recording_)
      return;
    recording = local_recording_;
    // The played blocks carry the time of the packet they were decoded
    // from, so consecutive blocks repeat or skip times; the file takes its
    // samples back to back. A jump of the stream's time is kept.
    int64_t ts = frame.GetTimestampInMs();
    if (next_audio_ms_ >= 0 && ts - next_audio_ms_ < kAudioSnapMs &&
        next_audio_ms_ - ts < kAudioSnapMs) {
      ts = next_audio_ms_;
    }
    next_audio_ms_ = ts + static_cast<int64_t>(frame.GetFrameSizeInMs());
    copy->SetTimestampInMs(static_cast<uint32_t>(ts));
  }
  recording->WriteAudioFrame(std::move(copy));
}

void LiveRecorder::OnRecordingStart(recording::LocalRecording* recording,
                                    recording::LocalRecording::Error error) {
  scoped_refptr<mav_base::SequencedTaskRunner> runner;
  {
    mav_base::AutoLock hold(lock_);
    if (recording != local_recording_.get() || !runner_)
      return;
    runner = runner_;
  }
  runner->PostTask(FROM_HERE,
                   mav_base::BindOnce(
                       [](std::weak_ptr<LiveRecorder> weak, int error) {
                         std::shared_ptr<LiveRecorder> self = weak.lock();
                         if (!self)
                           return;
                         Client* client;
                         std::string path;
                         {
                           mav_base::AutoLock hold(self->lock_);
                           client = self->client_;
                           path = self->path_;
                         }
                         if (client)
                           client->OnLiveRecordingStart(error, path);
                       },
                       weak_from_this(), static_cast<int>(error)));
}

void LiveRecorder::OnRecordingProgress(recording::LocalRecording* recording,
                                       uint64_t duration_ms) {
  Client* client;
  std::string path;
  {
    mav_base::AutoLock hold(lock_);
    if (recording != local_recording_.get() || !client_)
      return;
    client = client_;
    path = path_;
  }
  client->OnLiveRecordingProgress(static_cast<long long>(duration_ms), path);
}

void LiveRecorder::OnRecordingComplete(recording::LocalRecording* recording,
                                       recording::LocalRecording::Error error,
                                       uint64_t duration_ms,
                                       uint64_t size) {
  scoped_refptr<mav_base::SequencedTaskRunner> runner;
  {
    mav_base::AutoLock hold(lock_);
    if (!client_ || !runner_)
      return;
    runner = runner_;
  }
  runner->PostTask(FROM_HERE,
                   mav_base::BindOnce(
                       [](std::weak_ptr<LiveRecorder> weak,
                          recording::LocalRecording* recording, int error) {
                         if (std::shared_ptr<LiveRecorder> self = weak.lock())
                           self->RecordingCompleted(recording, error);
                       },
                       weak_from_this(), mav_base::Unretained(recording),
                       static_cast<int>(error)));
}

void LiveRecorder::RecordingCompleted(recording::LocalRecording* recording,
                                      int error) {
  bool ended_by_itself;
  {
    mav_base::AutoLock hold(lock_);
    ended_by_itself = recording_ && recording == local_recording_.get();
  }
  // A recording that ended by itself goes to the finishing entries first.
  // The end of an earlier one leaves the current recording running.
  if (ended_by_itself)
    StopRecord();
  for (auto it = finishing_.begin(); it != finishing_.end(); ++it) {
    if (it->second.get() != recording)
      continue;
    const std::string path = it->first;
    scoped_refptr<recording::LocalRecording> done = std::move(it->second);
    finishing_.erase(it);
    Client* client;
    {
      mav_base::AutoLock hold(lock_);
      client = client_;
    }
    if (client)
      client->OnLiveRecordingComplete(error, path);
    return;
  }
  LOG(ERROR) << "not found releasing local recording obj";
}

}  // namespace live
}  // namespace mavel
