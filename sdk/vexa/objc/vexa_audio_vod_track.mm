#import "sdk/vexa/objc/vexa_audio_vod_track.h"

#include <utility>

#include "audio/audio_engine.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/mav_base.h"
#include "sdk/vexa/media/audio_vod_track.h"

namespace {

// The most bytes a track buffers, and how much it buffers before playing
// after a seek or a resume.
constexpr size_t kAudioTrackMaxSize = 102400;
constexpr int kRefillThresholdMs = 100;

}  // namespace

struct VexaAudioVodTrackState {
  scoped_refptr<mavel::vexa::AudioVodTrack> track;
};

@implementation VexaAudioVodTrack

- (instancetype)init {
  if ((self = [super init])) {
    _state = new VexaAudioVodTrackState();
    mavel::MavBase::InitParams params;
    params.server_config_address = "default";
    params.server_config_key = "default";
    mavel::MavBase::Initialize(params);
    _playout_volume = 100;
    _audio_engine = mavel::audio::AudioEngine::GetInstance();
    _audio_engine->Initialize();
  }
  return self;
}

- (void)dealloc {
  if (_state) {
    [self dropTrack];
    delete _state;
  }
  [super dealloc];
}

- (void)dropTrack {
  if (!_state->track)
    return;
  _audio_engine->RemoveTrack(_state->track);
  _state->track = nullptr;
}

- (void)enablePlayout:(BOOL)enable {
  [self dropTrack];
  if (!enable)
    return;
  auto track = mav_base::MakeRefCounted<mavel::vexa::AudioVodTrack>(
      kRefillThresholdMs, kAudioTrackMaxSize);
  track->SetVolume(static_cast<int>(_playout_volume));
  _state->track = track;
  _audio_engine->AddTrack(track);
}

- (int)writeData:(VexaAudioFrame*)frame {
  scoped_refptr<mavel::vexa::AudioVodTrack> track = _state->track;
  if (!track)
    return 0;
  mavel::audio::AudioFrame pcm;
  pcm.SetSampleRate(static_cast<int32_t>(frame.sampleRate));
  pcm.SetChannels(frame.channels);
  pcm.SetTimestampInMs(static_cast<uint32_t>(frame.timestamp));
  if (frame.data.length > 0) {
    pcm.SetData(static_cast<const uint8_t*>(frame.data.bytes),
                frame.data.length);
  }
  return track->WriteData(pcm);
}

- (void)setPlayoutVolume:(NSInteger)volume {
  _playout_volume = volume;
  if (_state->track)
    _state->track->SetVolume(static_cast<int>(volume));
}

- (void)pause {
  if (_state->track)
    _state->track->Pause();
}

- (void)resume {
  if (_state->track)
    _state->track->Resume();
}

- (void)seek {
  if (_state->track)
    _state->track->Seek();
}

- (void)clean {
  if (_state->track)
    _state->track->Clean();
}

- (scoped_refptr<mavel::vexa::AudioVodTrack>)internalTrack {
  return _state->track;
}

@end
