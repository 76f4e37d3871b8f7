// ZyLiveBaseDelegate: what the first-generation live base class tells the
// app (engine log lines, network-time results, custom HTTP-DNS requests).
// Every method is optional and called only when the delegate answers it.
#ifndef SDK_LIVE_APPLE_ZY_LIVE_BASE_DELEGATE_H_
#define SDK_LIVE_APPLE_ZY_LIVE_BASE_DELEGATE_H_

#import <Foundation/Foundation.h>

@protocol ZyLiveBaseDelegate <NSObject>
@optional
// level 0 verbose, 2 debug, 3 info, 4 warning, 5 error, 6 fatal.
- (void)onLog:(NSString*)log LogLevel:(int)level WhichModule:(NSString*)module;
- (void)onUpdateNetworkTime:(int)errCode message:(NSString*)errMsg;
- (void)onCustomHttpDNS:(NSString*)domain ipList:(NSMutableArray*)list;
@end

#endif  // SDK_LIVE_APPLE_ZY_LIVE_BASE_DELEGATE_H_
