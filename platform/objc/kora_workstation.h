// KoraWorkstation: the contact-centre workstation for Objective-C apps, a
// thin binding over the process-wide workstation core. Each operation
// converts its arguments, wraps the app's blocks in a one-shot result
// adapter and calls the core; results and events reach the app on the main
// thread, each result once. The singleton comes from sharedInstance and is
// given up with destroySharedIntance (both under the class object's lock);
// the methods may be called from any thread, also from inside the face's
// own blocks and delegate calls: destroySharedIntance takes the core away
// from later calls and waits for those running on other threads before it
// destroys the core. Manual reference counting.
#ifndef PLATFORM_OBJC_KORA_WORKSTATION_H_
#define PLATFORM_OBJC_KORA_WORKSTATION_H_

#import <Foundation/Foundation.h>

#import "platform/objc/kora_delegate.h"
#import "platform/objc/kora_device_manager.h"
#import "platform/objc/zy_value_classes.h"

@interface KoraWorkstation : NSObject {
 @private
  KoraDeviceManager* _deviceManager;
  NSMutableArray* _delegates;
}

+ (KoraWorkstation*)sharedInstance;
+ (void)destroySharedIntance;
+ (NSString*)getSDKVersion;

- (instancetype)init;
- (void)cleanup;
- (void)addKoraListener:(id<KoraDelegate>)delegate;
- (void)removeKoraListener:(id<KoraDelegate>)delegate;
- (void)login:(ZyLoginParams*)params
         succ:(void (^)(ZyLoginInfo* info))succ
         fail:(void (^)(int code, NSString* message))fail;
- (void)checkLogin:(void (^)(void))succ
              fail:(void (^)(int code, NSString* message))fail;
- (void)logout:(void (^)(void))succ
          fail:(void (^)(int code, NSString* message))fail;
- (void)call:(ZyStartCallParams*)params
        succ:(void (^)(void))succ
        fail:(void (^)(int code, NSString* message))fail;
- (void)terminate;
- (void)answer:(void (^)(void))succ
          fail:(void (^)(int code, NSString* message))fail;
- (void)sendDTMF:(char)digit
            succ:(void (^)(void))succ
            fail:(void (^)(int code, NSString* message))fail;
- (void)mute;
- (void)unmute;
- (void)enableAudioVolumeEvaluation:(unsigned int)interval
                         enable_vad:(uint8_t)enable_vad;
- (void)startPlayMusic:(NSString*)path loopCount:(NSInteger)loopCount;
- (void)stopPlayMusic;
- (KoraDeviceManager*)getDeviceManager;
- (void)callExperimentalAPI:(NSString*)api jsonStr:(NSString*)jsonStr;
- (void)setLogLevel:(NSInteger)level;
- (void)setConsoleEnabled:(BOOL)enabled;
- (void)setLogDirectory:(NSString*)path;
- (void)setEnableTimer:(BOOL)enable;
- (void)genTestTokenByUser:(NSString*)secretId
                 secretKey:(NSString*)secretKey
                    userId:(NSString*)userId
                  sdkAppId:(unsigned int)sdkAppId
                      succ:(void (^)(void))succ
                      fail:(void (^)(int code, NSString* message))fail;

@end

#endif  // PLATFORM_OBJC_KORA_WORKSTATION_H_
