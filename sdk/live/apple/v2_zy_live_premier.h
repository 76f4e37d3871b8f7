// V2ZyLivePremier: the second-generation live API's process-wide settings
// (SDK version, the app's observer, log settings, server environment, SOCKS5
// proxy, audio data observers, user id), as class methods that may be
// called on any thread. zyf_log writes a line of the live API into the
// engine log.
#ifndef SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_H_
#define SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_H_

#import <Foundation/Foundation.h>

#import "sdk/live/apple/v2_zy_live_def.h"
#import "sdk/live/apple/v2_zy_live_premier_observer.h"

@protocol V2ZyLivePremier <NSObject>
+ (NSString*)getSDKVersionStr;
// Held without retaining, for log lines (while the log configuration's
// enableObserver is on) and audio frames.
+ (void)setObserver:(id<V2ZyLivePremierObserver>)observer;
// Always 0; nil changes nothing.
+ (NSInteger)setLogConfig:(V2ZyLiveLogConfig*)config;
// 0, or -1 when the environment was refused.
+ (NSInteger)setEnvironment:(const char*)env;
// 0, or -1 for a nil host, port 0 or a setting the proxy holder refused.
// The credentials never reach the log.
+ (NSInteger)setSocks5Proxy:(NSString*)host
                       port:(NSInteger)port
                   username:(NSString*)username
                   password:(NSString*)password;
// 0, or -2 for a format the engine does not deliver.
+ (NSInteger)enableAudioCaptureObserver:(BOOL)enable
                                 format:
                                     (V2ZyLiveAudioFrameObserverFormat*)format;
+ (NSInteger)enableAudioPlayoutObserver:(BOOL)enable
                                 format:
                                     (V2ZyLiveAudioFrameObserverFormat*)format;
+ (void)setUserId:(NSString*)userId;
@end

@interface V2ZyLivePremier : NSObject <V2ZyLivePremier>
@end

#ifdef __cplusplus
extern "C" {
#endif
// kind 2 info, 3 warning, 4 error; the message is cut at 1023 bytes.
void zyf_log(int kind,
             const char* file,
             int line,
             const char* function,
             const char* format,
             ...) __attribute__((format(printf, 5, 6)));
#ifdef __cplusplus
}
#endif

#endif  // SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_H_
