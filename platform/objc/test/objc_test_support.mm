#import "platform/objc/test/objc_test_support.h"

#include <chrono>

#include "shims/dispatch/dispatch.h"

namespace kora_objc_test {

bool DrainUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    zy_shim::DispatchMainQueueDrainWait(10 * 1000 * 1000);
  }
  return true;
}

void DrainAll() {
  for (int i = 0; i < 100; ++i) {
    if (zy_shim::DispatchMainQueueDrainWait(10 * 1000 * 1000) == 0)
      return;
  }
}

std::string Str(NSString* text) {
  return text ? std::string([text UTF8String]) : std::string("nil");
}

}  // namespace kora_objc_test

using kora_objc_test::Str;

@implementation RecordingDelegate

- (instancetype)init {
  self = [super init];
  if (self)
    _lines = new std::vector<std::string>;
  return self;
}

- (void)dealloc {
  delete _lines;
  [super dealloc];
}

- (const std::vector<std::string>&)lines {
  return *_lines;
}

- (void)clear {
  _lines->clear();
}

- (void)add:(const std::string&)line {
  _lines->push_back(line +
                    " main=" + std::to_string([NSThread isMainThread] ? 1 : 0));
}

- (void)onError:(NSInteger)errCode
         errMsg:(NSString*)errMsg
        extInfo:(NSDictionary*)extInfo {
  [self add:"onError: code=" + std::to_string(errCode) + " msg=" + Str(errMsg) +
            " ext=" + (extInfo ? "set" : "nil")];
}

- (void)onWarning:(NSInteger)warningCode
       warningMsg:(NSString*)warningMsg
          extInfo:(NSDictionary*)extInfo {
  [self add:"onWarning: code=" + std::to_string(warningCode) +
            " msg=" + Str(warningMsg) + " ext=" + (extInfo ? "set" : "nil")];
}

- (void)onNewSession:(ZySessionInfo*)info {
  [self add:"onNewSession: sessionID=" + Str(info.sessionID) +
            " toUserID=" + Str(info.toUserID) + " toAor=" + Str(info.toAor) +
            " fromUserID=" + Str(info.fromUserID) +
            " fromAor=" + Str(info.fromAor) +
            " customHeaderJson=" + Str(info.customHeaderJson) +
            " sessionDirection=" + std::to_string(info.sessionDirection)];
}

- (void)onEnded:(int)reason
    reasonMessage:(NSString*)reasonMessage
        sessionId:(NSString*)sessionId {
  [self add:"onEnded: reason=" + std::to_string(reason) + " reasonMessage=" +
            Str(reasonMessage) + " sessionId=" + Str(sessionId)];
}

- (void)onAccepted:(NSString*)sessionId {
  [self add:"onAccepted: sessionId=" + Str(sessionId)];
}

- (void)onNetworkQuality:(ZyQualityInfo*)localQuality
           remoteQuality:(NSArray*)remoteQuality {
  std::string line = "onNetworkQuality: local=" + Str(localQuality.userId) +
                     "/" + std::to_string(localQuality.quality) + " remote=[";
  for (ZyQualityInfo* q in remoteQuality)
    line += Str(q.userId) + "/" + std::to_string(q.quality) + ",";
  line += "]";
  line +=
      [remoteQuality isKindOfClass:[NSMutableArray class]] ? " mutable" : "";
  [self add:line];
}

- (void)onStatistics:(ZyStatistics*)s {
  std::string line =
      "onStatistics: rtt=" + std::to_string(s.rtt) +
      " local=" + std::to_string([s.localStatisticsArray count]) + " remote=[";
  for (ZyRemoteStatistics* r in s.remoteStatisticsArray)
    line += Str(r.userId) + ",";
  [self add:line + "]"];
}

- (void)onConnectionLost:(int)serverType {
  [self add:"onConnectionLost: " + std::to_string(serverType)];
}

- (void)onTryToReconnect:(int)serverType {
  [self add:"onTryToReconnect: " + std::to_string(serverType)];
}

- (void)onConnectionRecovery:(int)serverType {
  [self add:"onConnectionRecovery: " + std::to_string(serverType)];
}

- (void)onRemoteUserJoin:(NSString*)userId {
  [self add:"onRemoteUserJoin: " + Str(userId)];
}

- (void)onRemoteUserLeave:(NSString*)userId reason:(int)reason {
  [self add:"onRemoteUserLeave: " + Str(userId) +
            " reason=" + std::to_string(reason)];
}

@end

@implementation AcceptedOnlyDelegate

- (void)onAccepted:(NSString*)sessionId {
  ++_accepted;
}

- (int)accepted {
  return _accepted;
}

@end
