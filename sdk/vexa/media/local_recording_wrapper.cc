/*
 * Runs an audio-only recording and a local recording side by side, feeding captured frames to
 * recorder objects and relaying their reports to a client. A start picks the format from the file
 * extension, makes a recorder, then joins the feeds the recording needs; a stop or a completion
 * leaves them. Frame callbacks copy the recorder reference under lock_ and write to it unlocked.
 * Start and completion reports hop to the runner, where a local recorder is matched either as the
 * current one or as one kept in releasing_ after its stop. Both recordings share one local audio
 * observer, and local_stream_users_ tells who needs it.
 */
#include "sdk/vexa/media/local_recording_wrapper.h"

#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "audio/audio_engine.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_video_manager.h"

namespace mavel {
namespace vexa {
namespace {

constexpr char kLogPrefix[] = "LocalRecordingWrapper: ";

// Makes the path's folder when it is missing and creates (or truncates)
// the file, so that a bad path is refused before the recorder starts.
bool MakeFileExist(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A bare name such as a.wav has no folder to make, and in /a.wav the slash is at 0, so the root
  // is left alone. For /rec/x/a.wav the folder checked is /rec/x.
  if (slash != std::string::npos && slash > 0) {
    const mav_base::FilePath dir(path.substr(0, slash));
    mav_base::File::Error error = mav_base::File::kErrorOk;
    if (!mav_base::DirectoryExists(dir) &&
        !mav_base::CreateDirectoryAndGetError(dir, &error)) {
      LOG(ERROR) << kLogPrefix
                 << "create recording directory failed with code: "
                 << static_cast<int>(error) << " path:" << dir.value();
      return false;
    }
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  fclose(file);
  return true;
}

}  // namespace

LocalRecordingWrapper::Seams::Seams() = default;
LocalRecordingWrapper::Seams::Seams(const Seams&) = default;
LocalRecordingWrapper::Seams& LocalRecordingWrapper::Seams::operator=(
    const Seams&) = default;
LocalRecordingWrapper::Seams::~Seams() = default;

// static
std::shared_ptr<LocalRecordingWrapper> LocalRecordingWrapper::Create(
    Client* client,
    scoped_refptr<LocalVideoManager> local_video,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    const Seams& seams) {
  // Shared ownership is required: starting audio from another sequence and listening for encoded
  // video both call shared_from_this().
  return std::shared_ptr<LocalRecordingWrapper>(new LocalRecordingWrapper(
      client, std::move(local_video), std::move(runner), seams));
}

// static
recording::MediaFormat LocalRecordingWrapper::ToRecordingMediaFormat(
    const std::string& path) {
  if (path.empty())
    return recording::kMediaFormatUnsupported;
  const size_t dot = path.rfind('.');
  // Without a dot the whole path counts as the extension, so a file named just mp4 is taken as
  // MP4. /rec/a.Mp4 gives Mp4, which is upper-cased and matches; /rec.d/file gives D/FILE and is
  // unsupported.
  std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  // The unsigned char parameter matters: toupper is undefined for negative values other than EOF,
  // which bytes of non-ASCII names can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(std::toupper(c));
  });
  if (ext == "MP4")
    return recording::kMediaFormatMp4;
  if (ext == "WAV")
    return recording::kMediaFormatWav;
  if (ext == "PCM")
    return recording::kMediaFormatPcm;
  if (ext == "AAC")
    return recording::kMediaFormatAac;
  if (ext == "M4A")
    return recording::kMediaFormatM4a;
  return recording::kMediaFormatUnsupported;
}

// static
int32_t LocalRecordingWrapper::ToErrorCode(int32_t error) {
  // Indexed by error minus one: error 2 reads kCodes[1], which is -2, and error 8 reads kCodes[7],
  // which is -3. Error 4 maps to 0, as does a value outside 1 to 10, so a caller that must detect
  // an error tests the raw value.
  static constexpr int32_t kCodes[] = {-1, -2, -1, 0, -1, -2, -1, -3, -4, -5};
  if (error < 1 || error > 10)
    return 0;
  return kCodes[error - 1];
}

LocalRecordingWrapper::LocalRecordingWrapper(
    Client* client,
    scoped_refptr<LocalVideoManager> local_video,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    const Seams& seams)
    : client_(client),
      local_video_(std::move(local_video)),
      runner_(std::move(runner)),
      seams_(seams) {}

LocalRecordingWrapper::~LocalRecordingWrapper() {
  // A recorder may report its end while it goes: release it while every
  // member is still here and without the lock.
  scoped_refptr<recording::LocalRecording> audio;
  scoped_refptr<recording::LocalRecording> local;
  {
    mav_base::AutoLock hold(lock_);
    audio = std::move(audio_recording_);
    local = std::move(local_recording_);
  }
  client_ = nullptr;
  audio = nullptr;
  local = nullptr;
  releasing_.clear();
}

void LocalRecordingWrapper::SetLocalAudioManager(
    LocalAudioManager* local_audio) {
  local_audio_ = local_audio;
}

// The seam wins over the process's engine. The result may be null, so the feed code checks it
// before use.
audio::AudioCallbackInterface* LocalRecordingWrapper::AudioCallbacks() {
  if (seams_.audio_callbacks)
    return seams_.audio_callbacks;
  audio::AudioEngine* engine = audio::AudioEngine::GetInstance();
  return engine ? engine->GetAudioCallbackInterface() : nullptr;
}

// Returns 0 when the start was carried out, -1 when an audio recording is already on, -2 when the
// file cannot be created, -3 for an unsupported extension and -4 when the runner did not get to
// the start in time. A recorder error that comes later goes to the client through
// OnAudioRecordingFailed.
int LocalRecordingWrapper::StartAudioRecording(
    const internal::VexaAudioRecordingParams& params) {
  bool expected = false;
  // Testing and setting the flag in one step lets just one of two concurrent starts through. The
  // early returns below put it back, or later starts would be refused with -1.
  if (!audio_started_.compare_exchange_strong(expected, true)) {
    LOG(ERROR) << kLogPrefix << "audio recording had started";
    return -1;
  }
  const recording::MediaFormat format =
      ToRecordingMediaFormat(params.file_path);
  if (format == recording::kMediaFormatUnsupported) {
    audio_started_ = false;
    return -3;
  }
  // Comes after the format check, so an unsupported path neither creates a file nor truncates an
  // existing one.
  if (!MakeFileExist(params.file_path)) {
    audio_started_ = false;
    return -2;
  }
  recording::LocalRecordingInitialParams start;
  start.path = params.file_path;
  start.media_format = format;
  start.callback_interval = -1;
  start.need_add_mute_frame = false;
  start.record_type = 0;
  if (runner_->RunsTasksInCurrentSequence()) {
    // Waiting here would block the very task it waits for.
    DoStartAudioRecording(start, params.recording_content);
  } else {
    // One event per start: a late start of an earlier call cannot answer
    // this one.
    auto started = std::make_shared<mav_base::WaitableEvent>(
        mav_base::WaitableEvent::ResetPolicy::AUTOMATIC,
        mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
    // The task owns a reference to the wrapper and to the event, so both are still valid if it
    // runs after the caller has timed out and returned.
    runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::shared_ptr<LocalRecordingWrapper> self,
               recording::LocalRecordingInitialParams start, int32_t content,
               std::shared_ptr<mav_base::WaitableEvent> started) {
              self->DoStartAudioRecording(std::move(start), content);
              started->Signal();
            },
            shared_from_this(), start, params.recording_content, started));
    // After a timeout the start task may still be queued. StopAudioRecording posts its stop behind
    // it on the same sequence, so a late start is followed by its stop.
    if (!started->TimedWait(seams_.start_timeout)) {
      StopAudioRecording();
      audio_started_ = false;
      LOG(ERROR) << kLogPrefix << "start audio recording time out";
      return -4;
    }
  }
  LOG(INFO) << kLogPrefix
            << "audio recording start,filepath:" << params.file_path
            << ",content:" << params.recording_content;
  return 0;
}

void LocalRecordingWrapper::DoStartAudioRecording(
    recording::LocalRecordingInitialParams params,
    int32_t content) {
  scoped_refptr<recording::LocalRecording> recorder =
      seams_.make_recorder ? seams_.make_recorder.Run(this)
                           : recording::LocalRecording::Create(this);
  scoped_refptr<recording::LocalRecording> previous;
  {
    mav_base::AutoLock hold(lock_);
    previous = std::move(audio_recording_);
    audio_recording_ = recorder;
  }
  // Let go outside the lock: a recorder may report while it is released, and the report callbacks
  // take lock_.
  previous = nullptr;
  if (recorder)
    recorder->Start(params);
  // Kept so that the later unsubscribe leaves the same feed that is joined here. The feed is
  // joined after Start, so its first frame finds a recorder that was already told to start.
  audio_content_ = content;
  SubscribeAudioFeeds(content);
}

void LocalRecordingWrapper::StopAudioRecording() {
  bool expected = true;
  // A second stop finds the flag already false and does nothing. The posted task holds a weak
  // pointer, so a pending stop does not prolong the wrapper's life.
  if (!audio_started_.compare_exchange_strong(expected, false))
    return;
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(
                        [](std::weak_ptr<LocalRecordingWrapper> weak) {
                          if (auto self = weak.lock())
                            self->DoStopAudioRecording();
                        },
                        weak_from_this()));
  LOG(INFO) << kLogPrefix << "audio recording stop";
}

void LocalRecordingWrapper::DoStopAudioRecording() {
  scoped_refptr<recording::LocalRecording> recorder;
  {
    mav_base::AutoLock hold(lock_);
    // Copied, not moved: audio_recording_ stays set after the stop so that the completion report
    // can still be recognised as the audio one.
    recorder = audio_recording_;
  }
  if (recorder)
    recorder->Stop();
  UnsubscribeAudioFeeds(audio_content_);
}

void LocalRecordingWrapper::SubscribeAudioFeeds(int32_t content) {
  audio_feeds_subscribed_ = true;
  audio::AudioCallbackInterface* callbacks = AudioCallbacks();
  // Content 0 takes the mixed data, 1 the local stream and 2 the playout data; another value joins
  // no feed.
  switch (content) {
    case 0:
      if (callbacks)
        callbacks->AddMixAllDataCallback(this);
      break;
    case 1:
      SubscribeLocalStream(kLocalStreamAudioRecording);
      break;
    case 2:
      if (callbacks)
        callbacks->AddPlayoutDataCallback(this);
      break;
    default:
      break;
  }
}

void LocalRecordingWrapper::UnsubscribeAudioFeeds(int32_t content) {
  // The stop and the recorder's completion both end the feeds: once.
  if (!audio_feeds_subscribed_)
    return;
  audio_feeds_subscribed_ = false;
  audio::AudioCallbackInterface* callbacks = AudioCallbacks();
  switch (content) {
    case 0:
      if (callbacks)
        callbacks->RemoveMixAllDataCallback(this);
      break;
    case 1:
      UnsubscribeLocalStream(kLocalStreamAudioRecording);
      break;
    case 2:
      if (callbacks)
        callbacks->RemovePlayoutDataCallback(this);
      break;
    default:
      break;
  }
}

// Type 0 needs the local audio stream, 1 the encoded video and 2 both. Unsubscribing must use the
// same type, or a feed would be left behind.
void LocalRecordingWrapper::SubscribeLocalRecordingFeeds(int32_t record_type) {
  if (record_type == 0 || record_type == 2)
    SubscribeLocalStream(kLocalStreamLocalRecording);
  if (record_type == 1 || record_type == 2)
    AddEncodedVideoListener(true);
}

void LocalRecordingWrapper::UnsubscribeLocalRecordingFeeds(
    int32_t record_type) {
  if (record_type == 0 || record_type == 2)
    UnsubscribeLocalStream(kLocalStreamLocalRecording);
  if (record_type == 1 || record_type == 2)
    AddEncodedVideoListener(false);
}

// The first user adds the observer, a second one just turns the state into both, and a repeat by
// the same user changes nothing. For example, audio recording starts (observer added), local
// recording starts (both), audio stops (local recording remains), local stops (observer removed).
void LocalRecordingWrapper::SubscribeLocalStream(int user) {
  bool add = false;
  {
    mav_base::AutoLock hold(lock_);
    if (local_stream_users_ == kLocalStreamNobody) {
      local_stream_users_ = user;
      add = true;
    } else if (local_stream_users_ != user) {
      local_stream_users_ = kLocalStreamBoth;
    }
  }
  // Done after lock_ is released, because OnLocalAudioFrame takes the same lock; holding it here
  // could deadlock with a frame being delivered.
  if (add)
    AddLocalStreamObserver(true);
}

void LocalRecordingWrapper::UnsubscribeLocalStream(int user) {
  bool remove = false;
  {
    mav_base::AutoLock hold(lock_);
    // One of two users leaves: the state passes to the other one and the observer stays. A user
    // that is not registered falls through both branches and changes nothing.
    if (local_stream_users_ == kLocalStreamBoth) {
      local_stream_users_ = user == kLocalStreamAudioRecording
                                ? kLocalStreamLocalRecording
                                : kLocalStreamAudioRecording;
    } else if (local_stream_users_ == user) {
      local_stream_users_ = kLocalStreamNobody;
      remove = true;
    }
  }
  if (remove)
    AddLocalStreamObserver(false);
}

void LocalRecordingWrapper::AddLocalStreamObserver(bool add) {
  // The seam replaces the audio manager altogether. With neither of them set, the local stream
  // feed is simply absent.
  if (seams_.local_stream) {
    seams_.local_stream.Run(this, add);
    return;
  }
  if (!local_audio_)
    return;
  if (add)
    local_audio_->AddLocalAudioObserver(this);
  else
    local_audio_->RemoveLocalAudioObserver(this);
}

void LocalRecordingWrapper::AddEncodedVideoListener(bool add) {
  // Throws if no shared_ptr owns the wrapper any more, so the video feed has to be left before
  // destruction begins; the destructor cannot do it.
  std::shared_ptr<EncodedVideoFrameCallback> self = shared_from_this();
  if (seams_.encoded_video) {
    seams_.encoded_video.Run(std::move(self), add);
    return;
  }
  if (!local_video_)
    return;
  if (add) {
    local_video_->AddEncodedVideoFrameCallback(
        internal::kVexaVideoStreamTypeBig, std::move(self));
  } else {
    local_video_->RemoveEncodedVideoFrameCallback(
        internal::kVexaVideoStreamTypeBig, std::move(self));
  }
}

// Returns nothing; refusals go to the client at once as OnLocalRecordBegin, with -1 and the
// running path when a recording is on, or -2 for the wrong format. The outcome of an accepted
// start arrives later through OnRecordingStart.
void LocalRecordingWrapper::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {
  Client* client = client_;
  std::string running_path;
  bool running = false;
  {
    mav_base::AutoLock hold(lock_);
    running = local_recording_ != nullptr;
    running_path = local_path_;
  }
  if (running) {
    if (client)
      client->OnLocalRecordBegin(-1, running_path);
    return;
  }
  const recording::MediaFormat format =
      ToRecordingMediaFormat(params.file_path);
  // Narrower than audio recording: WAV, PCM and AAC are refused here, and just MP4 and M4A pass.
  if (format != recording::kMediaFormatMp4 &&
      format != recording::kMediaFormatM4a) {
    if (client)
      client->OnLocalRecordBegin(-2, params.file_path);
    return;
  }
  scoped_refptr<recording::LocalRecording> recorder =
      seams_.make_recorder ? seams_.make_recorder.Run(this)
                           : recording::LocalRecording::Create(this);
  if (!recorder)
    return;
  // A type outside 0 to 2 becomes 2, so 5 or -1 records both audio and video.
  const int32_t type = params.record_type >= 0 && params.record_type <= 2
                           ? params.record_type
                           : 2;
  recording::LocalRecordingInitialParams start;
  start.path = params.file_path;
  start.media_format = format;
  start.callback_interval = params.interval;
  start.record_type = static_cast<uint32_t>(type);
  // True just for an MP4 that carries audio, that is type 0 or 2; an M4A or a video-only MP4 gets
  // false.
  start.need_add_mute_frame = format == recording::kMediaFormatMp4 && type != 1;
  {
    mav_base::AutoLock hold(lock_);
    // Stored before Start because OnRecordingStart ignores a recorder that is not
    // local_recording_, and a report made from inside Start would be lost. The lock is released
    // first, since that callback takes it.
    local_recording_ = recorder;
    local_path_ = params.file_path;
  }
  recorder->Start(start);
  local_record_type_ = type;
  SubscribeLocalRecordingFeeds(type);
  LOG(INFO) << kLogPrefix << "local recording start,path:" << params.file_path
            << ",recordtype:" << type << ",interval:" << params.interval;
}

void LocalRecordingWrapper::StopLocalRecording() {
  scoped_refptr<recording::LocalRecording> recorder;
  std::string path;
  {
    mav_base::AutoLock hold(lock_);
    // Moving the reference out empties the slot, so frame callbacks stop writing to this recorder
    // and a new local recording may start while this one finishes.
    recorder = std::move(local_recording_);
    path = local_path_;
  }
  if (!recorder)
    return;
  UnsubscribeLocalRecordingFeeds(local_record_type_);
  // The recorder may complete during this call. OnRecordingComplete only posts the handling, so
  // with the stop running on the runner, the recorder is in releasing_ before its completion is
  // looked up.
  recorder->Stop();
  // Kept until its completion, which reports its own path.
  scoped_refptr<recording::LocalRecording> replaced =
      std::move(releasing_[path]);
  // Keyed by path: if an earlier recording to the same path is still finishing, it is replaced
  // here, and its late completion matches no entry and is just logged.
  releasing_[path] = std::move(recorder);
  replaced = nullptr;
  LOG(INFO) << kLogPrefix << "local recording stop";
}

// Call this before the last reference goes: the feeds are left here, not in the destructor. The
// client is cleared first, so reports handled afterwards reach nobody.
void LocalRecordingWrapper::Destroy() {
  client_ = nullptr;
  scoped_refptr<recording::LocalRecording> audio;
  scoped_refptr<recording::LocalRecording> local;
  {
    mav_base::AutoLock hold(lock_);
    audio = audio_recording_;
    local = local_recording_;
  }
  // After an earlier stop the recorder may still be set, but its feeds are already gone; the
  // subscribed flag makes this call harmless then.
  if (audio)
    UnsubscribeAudioFeeds(audio_content_);
  if (local)
    UnsubscribeLocalRecordingFeeds(local_record_type_);
  {
    mav_base::AutoLock hold(lock_);
    audio_recording_ = nullptr;
    local_recording_ = nullptr;
  }
  audio_started_ = false;
  audio = nullptr;
  local = nullptr;
  std::map<std::string, scoped_refptr<recording::LocalRecording>> releasing;
  // Swapped into a local so that releasing_ is already empty when the recorders are let go at the
  // end of the scope.
  releasing.swap(releasing_);
}

void LocalRecordingWrapper::OnEncodedFrame(
    internal::VexaVideoStreamType type,
    std::unique_ptr<video::VideoFrame> frame) {
  scoped_refptr<recording::LocalRecording> local;
  {
    mav_base::AutoLock hold(lock_);
    // The copied reference keeps the recorder alive if a stop empties the slot in the meantime,
    // and the write does not hold up other users of lock_.
    local = local_recording_;
  }
  if (local)
    local->WriteVideoFrame(std::move(frame));
}

void LocalRecordingWrapper::OnLocalAudioFrame(
    std::unique_ptr<audio::AudioFrame> frame) {
  int users;
  scoped_refptr<recording::LocalRecording> audio;
  scoped_refptr<recording::LocalRecording> local;
  {
    mav_base::AutoLock hold(lock_);
    // Users and recorders are read under one lock, so the switch works on one consistent snapshot
    // even if a recording starts or stops during the delivery.
    users = local_stream_users_;
    audio = audio_recording_;
    local = local_recording_;
  }
  switch (users) {
    case kLocalStreamAudioRecording:
      if (audio)
        audio->WriteAudioFrame(std::move(frame));
      break;
    case kLocalStreamBoth:
      // The frame has a single owner, so the audio recorder gets a clone and the local recorder
      // the original. The null check is needed here because Clone() dereferences the frame. With
      // one user nothing is copied.
      if (audio && frame)
        audio->WriteAudioFrame(
            std::make_unique<audio::AudioFrame>(frame->Clone()));
      if (local)
        local->WriteAudioFrame(std::move(frame));
      break;
    case kLocalStreamLocalRecording:
      if (local)
        local->WriteAudioFrame(std::move(frame));
      break;
    default:
      break;
  }
}

void LocalRecordingWrapper::OnMixedAllData(audio::AudioFrame* frame) {
  scoped_refptr<recording::LocalRecording> audio;
  {
    mav_base::AutoLock hold(lock_);
    audio = audio_recording_;
  }
  // The caller keeps its frame, while the recorder wants one it owns, hence the clone.
  if (audio && frame)
    audio->WriteAudioFrame(std::make_unique<audio::AudioFrame>(frame->Clone()));
}

void LocalRecordingWrapper::OnPlayoutData(audio::AudioFrame* frame) {
  // Playout data goes to the same audio recorder. The recording's content picks one of the two
  // feeds, so they are not mixed in one file.
  OnMixedAllData(frame);
}

void LocalRecordingWrapper::OnRecordingStart(
    recording::LocalRecording* recording,
    recording::LocalRecording::Error error) {
  {
    mav_base::AutoLock hold(lock_);
    // Drops the start report of an audio recorder, which the client is not told about, and of a
    // local recorder that was stopped before it reported.
    if (recording != local_recording_.get())
      return;
  }
  // The task keeps the recorder alive until it is handled, but holds the wrapper weakly, so a
  // report that outlives the wrapper is discarded.
  runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::weak_ptr<LocalRecordingWrapper> weak,
             scoped_refptr<recording::LocalRecording> recording,
             int32_t error) {
            if (auto self = weak.lock())
              self->RecordingStart(std::move(recording), error);
          },
          weak_from_this(), scoped_refptr<recording::LocalRecording>(recording),
          static_cast<int32_t>(error)));
}

void LocalRecordingWrapper::RecordingStart(
    scoped_refptr<recording::LocalRecording> recording,
    int32_t error) {
  Client* client = client_;
  bool current = false;
  std::string path;
  {
    mav_base::AutoLock hold(lock_);
    // Compared again, because StopLocalRecording may have run since the task was posted; the
    // recorder is then found in releasing_ below.
    current = recording == local_recording_;
    path = local_path_;
  }
  if (current) {
    if (client)
      client->OnLocalRecordBegin(ToErrorCode(error), path);
    // A failed start leaves the feeds and empties the slot, so the next StartLocalRecording is not
    // refused as already running. dropped is declared outside the locked block, so the recorder is
    // released after lock_.
    if (error != 0) {
      UnsubscribeLocalRecordingFeeds(local_record_type_);
      scoped_refptr<recording::LocalRecording> dropped;
      {
        mav_base::AutoLock hold(lock_);
        dropped = std::move(local_recording_);
      }
    }
    return;
  }
  for (auto it = releasing_.begin(); it != releasing_.end(); ++it) {
    if (it->second != recording)
      continue;
    // The path comes from the map key because local_path_ may belong to a newer recording: with
    // a.mp4 stopped and b.mp4 started, a report for the first must still say a.mp4. After a
    // successful start the entry stays until completion.
    if (client)
      client->OnLocalRecordBegin(ToErrorCode(error), it->first);
    if (error != 0)
      releasing_.erase(it);
    return;
  }
  LOG(ERROR) << kLogPrefix << "not found releasing local recording obj";
}

void LocalRecordingWrapper::OnRecordingProgress(
    recording::LocalRecording* recording,
    uint64_t duration_ms) {
  std::string path;
  {
    mav_base::AutoLock hold(lock_);
    // Progress is given for the current local recording alone, so it ends as soon as that
    // recording is stopped. Unlike start and completion, it is passed on directly on the
    // recorder's calling thread.
    if (recording != local_recording_.get())
      return;
    path = local_path_;
  }
  if (Client* client = client_)
    client->OnLocalRecording(static_cast<int64_t>(duration_ms), path);
}

void LocalRecordingWrapper::OnRecordingComplete(
    recording::LocalRecording* recording,
    recording::LocalRecording::Error error,
    uint64_t duration_ms,
    uint64_t size) {
  // Posted before audio_started_ is cleared below: a start from another sequence that sees the
  // cleared flag queues behind this task, so the old feeds are left before the new ones are
  // joined.
  runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::weak_ptr<LocalRecordingWrapper> weak,
             scoped_refptr<recording::LocalRecording> recording,
             int32_t error) {
            if (auto self = weak.lock())
              self->RecordingCompleted(std::move(recording), error);
          },
          weak_from_this(), scoped_refptr<recording::LocalRecording>(recording),
          static_cast<int32_t>(error)));
  bool is_audio = false;
  {
    mav_base::AutoLock hold(lock_);
    is_audio = recording == audio_recording_.get();
  }
  // Cleared here and not in the posted task, so a recorder that ends by itself frees the audio
  // slot without waiting for the runner.
  if (is_audio)
    audio_started_ = false;
}

void LocalRecordingWrapper::RecordingCompleted(
    scoped_refptr<recording::LocalRecording> recording,
    int32_t error) {
  Client* client = client_;
  bool is_audio = false;
  bool is_local = false;
  std::string path;
  {
    mav_base::AutoLock hold(lock_);
    is_audio = recording == audio_recording_;
    is_local = recording == local_recording_;
    path = local_path_;
  }
  if (is_audio) {
    // Audio completion is reported just on error, and with the raw code, not the one from
    // ToErrorCode.
    if (error != 0 && client)
      client->OnAudioRecordingFailed(error);
    UnsubscribeAudioFeeds(audio_content_);
    return;
  }
  if (is_local) {
    // Still current means the recorder ended without StopLocalRecording, so its feeds are still
    // joined and must be left here.
    UnsubscribeLocalRecordingFeeds(local_record_type_);
    if (client)
      client->OnLocalRecordComplete(ToErrorCode(error), path);
    scoped_refptr<recording::LocalRecording> dropped;
    {
      mav_base::AutoLock hold(lock_);
      // The slot is emptied under the lock, but the recorder itself goes when dropped leaves the
      // outer scope, after the lock.
      dropped = std::move(local_recording_);
    }
    return;
  }
  for (auto it = releasing_.begin(); it != releasing_.end(); ++it) {
    if (it->second != recording)
      continue;
    if (client)
      client->OnLocalRecordComplete(ToErrorCode(error), it->first);
    // Erased after the report, because the path passed to the client is the entry's key. The loop
    // must end here, as the iterator is no longer valid.
    releasing_.erase(it);
    return;
  }
  LOG(ERROR) << kLogPrefix << "not found releasing local recording obj";
}

}  // namespace vexa
}  // namespace mavel
