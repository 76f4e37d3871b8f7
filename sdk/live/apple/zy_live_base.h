// ZyLiveBase: the first-generation live API's process-wide settings:
// environment, log level and console, app and user ids, the audio session
// forwarder, SDK version, network time, custom HTTP-DNS and an external
// HEVC decoder factory, as class methods that may be called on any thread;
// the shared instance's delegate hears log lines, network-time results and
// HTTP-DNS requests (held without retaining; called on the thread of the
// report).
#ifndef SDK_LIVE_APPLE_ZY_LIVE_BASE_H_
#define SDK_LIVE_APPLE_ZY_LIVE_BASE_H_

#import <Foundation/Foundation.h>

#import "sdk/live/apple/zy_live_base_delegate.h"

namespace mavel {
class IZyMavelVideoDecoder;
}

// The app's takeover of the audio session calls; each answers whether the
// call succeeded. A method the delegate lacks goes to the system session.
@protocol ZyLiveAudioSessionDelegate <NSObject>
@optional
- (BOOL)setActive:(BOOL)active error:(NSError**)outError;
- (BOOL)setActive:(BOOL)active
      withOptions:(NSUInteger)options
            error:(NSError**)outError;
- (BOOL)setMode:(NSString*)mode error:(NSError**)outError;
- (BOOL)setCategory:(NSString*)category error:(NSError**)outError;
- (BOOL)setCategory:(NSString*)category
        withOptions:(NSUInteger)options
              error:(NSError**)outError;
- (BOOL)setCategory:(NSString*)category
               mode:(NSString*)mode
            options:(NSUInteger)options
              error:(NSError**)outError;
- (BOOL)setPreferredIOBufferDuration:(double)duration error:(NSError**)outError;
- (BOOL)setPreferredSampleRate:(double)sampleRate error:(NSError**)outError;
- (BOOL)setPreferredOutputNumberOfChannels:(NSInteger)count
                                     error:(NSError**)outError;
- (BOOL)overrideOutputAudioPort:(NSUInteger)portOverride
                          error:(NSError**)outError;
- (BOOL)setPreferredInput:(NSString*)portType error:(NSError**)outError;
@end

// The app's HEVC decoders; both optional.
@protocol ZyLiveExternalDecoderFactory <NSObject>
@optional
- (mavel::IZyMavelVideoDecoder*)createHEVCDecoder;
- (void)destroyHEVCDecoder:(mavel::IZyMavelVideoDecoder*)decoder;
@end

struct ZyLiveBaseState;

@interface ZyLiveBase : NSObject {
 @private
  ZyLiveBaseState* _state;
}
@property(nonatomic, assign) id<ZyLiveBaseDelegate> delegate;

+ (instancetype)sharedInstance;
+ (int)setGlobalEnv:(const char*)env_config;
// 0 to 6 (verbose to none); other values change nothing.
+ (void)setLogLevel:(NSInteger)level;
+ (void)setConsoleEnabled:(BOOL)enabled;
+ (void)setAppVersion:(NSString*)verNum;
+ (void)setAudioSessionDelegate:(id<ZyLiveAudioSessionDelegate>)delegate;
+ (NSString*)getSDKVersionStr;
+ (void)setAppID:(NSString*)appId;
+ (void)setUserId:(NSString*)userId;
// The measurement's start result; -1 when there is nothing to start. One
// onUpdateNetworkTime:message: follows per call.
+ (NSInteger)updateNetworkTime;
// Milliseconds since 1970 by network time; 0 while there is none.
+ (NSInteger)getNetworkTimestamp;
+ (void)enableCustomHttpDNS:(BOOL)enable;
// Nil removes the factory installed before.
+ (void)setExternalDecoderFactory:(id<ZyLiveExternalDecoderFactory>)factory;
// The network-time observer's report, passed on to the delegate.
- (void)onUpdateNetworkTime:(int)errCode message:(NSString*)errMsg;
@end

#endif  // SDK_LIVE_APPLE_ZY_LIVE_BASE_H_
