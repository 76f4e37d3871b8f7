// VexaAudioVodTrack: audio an app decodes itself (an on-demand player's
// PCM), played through the audio engine's mixer beside the room's audio.
// It needs no room: it owns one engine track while playout is enabled and
// adds it to, and removes it from, the process-wide audio engine.
//
// The app's decoding thread may write while the mixer pulls (the track
// guards its buffer); the other methods are for one controlling thread.
#ifndef SDK_VEXA_OBJC_VEXA_AUDIO_VOD_TRACK_H_
#define SDK_VEXA_OBJC_VEXA_AUDIO_VOD_TRACK_H_

#import <Foundation/Foundation.h>

#include "base/memory/scoped_refptr.h"
#import "sdk/vexa/objc/vexa_cloud_def.h"

namespace mavel {
namespace audio {
class AudioEngine;
}  // namespace audio
namespace vexa {
class AudioVodTrack;
}  // namespace vexa
}  // namespace mavel

struct VexaAudioVodTrackState;

@interface VexaAudioVodTrack : NSObject {
 @private
  NSInteger _playout_volume;
  mavel::audio::AudioEngine* _audio_engine;
  VexaAudioVodTrackState* _state;
}
// YES starts afresh with a new, empty track; NO drops the track.
- (void)enablePlayout:(BOOL)enable;
// The track's result; 0 (the frame dropped) while playout is off.
- (int)writeData:(VexaAudioFrame*)frame;
// Kept for the tracks made later too.
- (void)setPlayoutVolume:(NSInteger)volume;
- (void)pause;
- (void)resume;
- (void)seek;
- (void)clean;
// The current track, null while playout is off; for tools and tests.
- (scoped_refptr<mavel::vexa::AudioVodTrack>)internalTrack;
@end

#endif  // SDK_VEXA_OBJC_VEXA_AUDIO_VOD_TRACK_H_
