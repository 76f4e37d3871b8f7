// KoraDelegate: the app's delegate of the workstation's events, added with
// -[KoraWorkstation addKoraListener:]. Every method is optional and runs on
// the main thread.
#ifndef PLATFORM_OBJC_KORA_DELEGATE_H_
#define PLATFORM_OBJC_KORA_DELEGATE_H_

#import <Foundation/Foundation.h>

#import "platform/objc/zy_value_classes.h"

@protocol KoraDelegate <NSObject>
@optional
- (void)onError:(NSInteger)errCode
         errMsg:(NSString*)errMsg
        extInfo:(NSDictionary*)extInfo;
- (void)onWarning:(NSInteger)warningCode
       warningMsg:(NSString*)warningMsg
          extInfo:(NSDictionary*)extInfo;
- (void)onNewSession:(ZySessionInfo*)info;
- (void)onEnded:(int)reason
    reasonMessage:(NSString*)reasonMessage
        sessionId:(NSString*)sessionId;
- (void)onAccepted:(NSString*)sessionId;
- (void)onNetworkQuality:(ZyQualityInfo*)localQuality
           remoteQuality:(NSArray*)remoteQuality;
- (void)onStatistics:(ZyStatistics*)statistics;
- (void)onConnectionLost:(int)serverType;
- (void)onTryToReconnect:(int)serverType;
- (void)onConnectionRecovery:(int)serverType;
- (void)onRemoteUserJoin:(NSString*)userId;
- (void)onRemoteUserLeave:(NSString*)userId reason:(int)reason;
@end

#endif  // PLATFORM_OBJC_KORA_DELEGATE_H_
