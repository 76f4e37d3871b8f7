// V2ZyLivePremierObserver: the app's receiver of the second-generation
// live API's process-wide reports: engine log lines and the processed
// capture and played audio. Every method is optional.
#ifndef SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_OBSERVER_H_
#define SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_OBSERVER_H_

#import <Foundation/Foundation.h>

#import "sdk/live/apple/v2_zy_live_def.h"

@protocol V2ZyLivePremierObserver <NSObject>
@optional
- (void)onLog:(NSInteger)level log:(NSString*)log;
// Frames are valid only during the call: copy the data to keep it.
- (void)onCaptureAudioFrame:(V2ZyLiveAudioFrame*)frame;
- (void)onPlayoutAudioFrame:(V2ZyLiveAudioFrame*)frame;
@end

#endif  // SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_OBSERVER_H_
