#import "sdk/vexa/objc/testing/recording_vexa_delegate.h"

namespace {

NSString* Text(NSString* text) {
  return text ? [NSString stringWithFormat:@"\"%@\"", text] : @"nil";
}

NSString* Bytes(NSData* data) {
  if (!data)
    return @"nil";
  NSString* text =
      [[[NSString alloc] initWithData:data
                             encoding:NSUTF8StringEncoding] autorelease];
  return Text(text ? text : @"?");
}

NSString* Dict(NSDictionary* dict) {
  if (!dict)
    return @"nil";
  NSMutableArray* parts = [NSMutableArray array];
  for (id key in [[dict allKeys] sortedArrayUsingSelector:@selector(compare:)])
    [parts addObject:[NSString stringWithFormat:@"%@=%@", key,
                                                [dict objectForKey:key]]];
  return [NSString
      stringWithFormat:@"{%@}", [parts componentsJoinedByString:@","]];
}

// One part per element: a quality or volume as user:value, others by their
// description.
NSString* Item(id item) {
  if ([item isKindOfClass:[VexaVolumeInfo class]]) {
    VexaVolumeInfo* v = item;
    return [NSString
        stringWithFormat:@"%@:%lu:vad%ld:spectrum%lu",
                         v.userId ? v.userId : @"nil",
                         static_cast<unsigned long>(v.volume),
                         static_cast<long>(v.vad),
                         static_cast<unsigned long>(v.spectrumData.count)];
  }
  if ([item isKindOfClass:[VexaQualityInfo class]]) {
    VexaQualityInfo* q = item;
    return [NSString stringWithFormat:@"%@:%ld", q.userId ? q.userId : @"nil",
                                      static_cast<long>(q.quality)];
  }
  if ([item isKindOfClass:[VexaRemoteStatistics class]]) {
    VexaRemoteStatistics* r = item;
    return [NSString stringWithFormat:@"%@:finalLoss%u", r.userId,
                                      static_cast<unsigned>(r.finalLoss)];
  }
  if ([item isKindOfClass:[VexaLocalStatistics class]]) {
    VexaLocalStatistics* l = item;
    return [NSString stringWithFormat:@"%ux%u", static_cast<unsigned>(l.width),
                                      static_cast<unsigned>(l.height)];
  }
  return [item description];
}

NSString* List(NSArray* list) {
  if (!list)
    return @"nil";
  NSMutableArray* parts = [NSMutableArray array];
  for (id item in list)
    [parts addObject:Item(item)];
  return [NSString
      stringWithFormat:@"[%@]", [parts componentsJoinedByString:@","]];
}

NSString* Object(id object) {
  if (!object)
    return @"nil";
  if ([object isKindOfClass:[VexaStatistics class]]) {
    VexaStatistics* s = object;
    return [NSString stringWithFormat:@"rtt%u/local%@/remote%@",
                                      static_cast<unsigned>(s.rtt),
                                      List(s.localStatistics),
                                      List(s.remoteStatistics)];
  }
  return Item(object);
}

}  // namespace

@implementation RecordingVexaDelegate

- (instancetype)init {
  return [self initAnswering:nil];
}

- (instancetype)initAnswering:(NSArray*)selectors {
  if ((self = [super init])) {
    _lines = new std::vector<std::string>();
    if (selectors) {
      _answered = new std::set<std::string>();
      for (NSString* name in selectors)
        _answered->insert([name UTF8String]);
    }
  }
  return self;
}

- (void)dealloc {
  delete _lines;
  delete _answered;
  [super dealloc];
}

- (BOOL)respondsToSelector:(SEL)selector {
  if (_answered && ![NSStringFromSelector(selector) hasPrefix:@"record"]) {
    const std::string name = [NSStringFromSelector(selector) UTF8String];
    if (name.rfind("on", 0) == 0 && !_answered->count(name))
      return NO;
  }
  return [super respondsToSelector:selector];
}

- (const std::vector<std::string>&)lines {
  return *_lines;
}

- (void)clear {
  _lines->clear();
}

- (void)record:(NSString*)selector fields:(NSString*)fields {
  std::string line = std::string("delegate ") + [selector UTF8String];
  if (fields.length)
    line += std::string(" ") + [fields UTF8String];
  _lines->push_back(line);
}

- (void)onEnterRoom:(NSInteger)result {
  [self record:@"onEnterRoom:"
        fields:[NSString
                   stringWithFormat:@"result=%ld", static_cast<long>(result)]];
}

- (void)onExitRoom:(NSInteger)reason {
  [self record:@"onExitRoom:"
        fields:[NSString
                   stringWithFormat:@"reason=%ld", static_cast<long>(reason)]];
}

- (void)onSwitchRoom:(ZyMavelError)errCode errMsg:(NSString*)errMsg {
  [self record:@"onSwitchRoom:errMsg:"
        fields:[NSString stringWithFormat:@"errCode=%d errMsg=%@",
                                          static_cast<int>(errCode),
                                          Text(errMsg)]];
}

- (void)onSwitchRole:(ZyMavelError)errCode errMsg:(NSString*)errMsg {
  [self record:@"onSwitchRole:errMsg:"
        fields:[NSString stringWithFormat:@"errCode=%d errMsg=%@",
                                          static_cast<int>(errCode),
                                          Text(errMsg)]];
}

- (void)onError:(ZyMavelError)errCode
         errMsg:(NSString*)errMsg
        extInfo:(NSDictionary*)extInfo {
  [self record:@"onError:errMsg:extInfo:"
        fields:[NSString stringWithFormat:@"errCode=%d errMsg=%@ extInfo=%@",
                                          static_cast<int>(errCode),
                                          Text(errMsg), Dict(extInfo)]];
}

- (void)onWarning:(ZyMavelWarning)warningCode
       warningMsg:(NSString*)warningMsg
          extInfo:(NSDictionary*)extInfo {
  [self record:@"onWarning:warningMsg:extInfo:"
        fields:[NSString
                   stringWithFormat:@"warningCode=%d warningMsg=%@ extInfo=%@",
                                    static_cast<int>(warningCode),
                                    Text(warningMsg), Dict(extInfo)]];
}

- (void)onRemoteUserEnterRoom:(NSString*)userId {
  [self record:@"onRemoteUserEnterRoom:"
        fields:[NSString stringWithFormat:@"userId=%@", Text(userId)]];
}

- (void)onRemoteUserLeaveRoom:(NSString*)userId reason:(NSInteger)reason {
  [self record:@"onRemoteUserLeaveRoom:reason:"
        fields:[NSString stringWithFormat:@"userId=%@ reason=%ld", Text(userId),
                                          static_cast<long>(reason)]];
}

- (void)onUserVideoAvailable:(NSString*)userId available:(BOOL)available {
  [self record:@"onUserVideoAvailable:available:"
        fields:[NSString stringWithFormat:@"userId=%@ available=%d",
                                          Text(userId), available ? 1 : 0]];
}

- (void)onUserSubStreamAvailable:(NSString*)userId available:(BOOL)available {
  [self record:@"onUserSubStreamAvailable:available:"
        fields:[NSString stringWithFormat:@"userId=%@ available=%d",
                                          Text(userId), available ? 1 : 0]];
}

- (void)onUserAudioAvailable:(NSString*)userId available:(BOOL)available {
  [self record:@"onUserAudioAvailable:available:"
        fields:[NSString stringWithFormat:@"userId=%@ available=%d",
                                          Text(userId), available ? 1 : 0]];
}

- (void)onConnectOtherRoom:(NSString*)userId
                   errCode:(ZyMavelError)errCode
                    errMsg:(NSString*)errMsg {
  [self
      record:@"onConnectOtherRoom:errCode:errMsg:"
      fields:[NSString stringWithFormat:@"userId=%@ errCode=%d errMsg=%@",
                                        Text(userId), static_cast<int>(errCode),
                                        Text(errMsg)]];
}

- (void)onDisconnectOtherRoom:(ZyMavelError)errCode errMsg:(NSString*)errMsg {
  [self record:@"onDisconnectOtherRoom:errMsg:"
        fields:[NSString stringWithFormat:@"errCode=%d errMsg=%@",
                                          static_cast<int>(errCode),
                                          Text(errMsg)]];
}

- (void)onStartPublishing:(int)err errMsg:(NSString*)errMsg {
  [self record:@"onStartPublishing:errMsg:"
        fields:[NSString stringWithFormat:@"err=%d errMsg=%@",
                                          static_cast<int>(err), Text(errMsg)]];
}

- (void)onStopPublishing:(int)err errMsg:(NSString*)errMsg {
  [self record:@"onStopPublishing:errMsg:"
        fields:[NSString stringWithFormat:@"err=%d errMsg=%@",
                                          static_cast<int>(err), Text(errMsg)]];
}

- (void)onStartPublishCDNStream:(int)err errMsg:(NSString*)errMsg {
  [self record:@"onStartPublishCDNStream:errMsg:"
        fields:[NSString stringWithFormat:@"err=%d errMsg=%@",
                                          static_cast<int>(err), Text(errMsg)]];
}

- (void)onStopPublishCDNStream:(int)err errMsg:(NSString*)errMsg {
  [self record:@"onStopPublishCDNStream:errMsg:"
        fields:[NSString stringWithFormat:@"err=%d errMsg=%@",
                                          static_cast<int>(err), Text(errMsg)]];
}

- (void)onSetMixTranscodingConfig:(int)err errMsg:(NSString*)errMsg {
  [self record:@"onSetMixTranscodingConfig:errMsg:"
        fields:[NSString stringWithFormat:@"err=%d errMsg=%@",
                                          static_cast<int>(err), Text(errMsg)]];
}

- (void)onFirstAudioFrame:(NSString*)userId {
  [self record:@"onFirstAudioFrame:"
        fields:[NSString stringWithFormat:@"userId=%@", Text(userId)]];
}

- (void)onSendFirstLocalAudioFrame {
  [self record:@"onSendFirstLocalAudioFrame" fields:@""];
}

- (void)onFirstVideoFrame:(NSString*)userId
               streamType:(NSInteger)streamType
                    width:(int)width
                   height:(int)height {
  [self
      record:@"onFirstVideoFrame:streamType:width:height:"
      fields:[NSString stringWithFormat:
                           @"userId=%@ streamType=%ld width=%d height=%d",
                           Text(userId), static_cast<long>(streamType),
                           static_cast<int>(width), static_cast<int>(height)]];
}

- (void)onSendFirstLocalVideoFrame:(NSInteger)streamType {
  [self record:@"onSendFirstLocalVideoFrame:"
        fields:[NSString stringWithFormat:@"streamType=%ld",
                                          static_cast<long>(streamType)]];
}

- (void)onConnectionLost {
  [self record:@"onConnectionLost" fields:@""];
}

- (void)onTryToReconnect {
  [self record:@"onTryToReconnect" fields:@""];
}

- (void)onConnectionRecovery {
  [self record:@"onConnectionRecovery" fields:@""];
}

- (void)onCameraDidReady {
  [self record:@"onCameraDidReady" fields:@""];
}

- (void)onScreenCaptureStarted {
  [self record:@"onScreenCaptureStarted" fields:@""];
}

- (void)onScreenCaptureStoped:(int)reason {
  [self record:@"onScreenCaptureStoped:"
        fields:[NSString
                   stringWithFormat:@"reason=%d", static_cast<int>(reason)]];
}

- (void)onScreenCapturePaused:(int)reason {
  [self record:@"onScreenCapturePaused:"
        fields:[NSString
                   stringWithFormat:@"reason=%d", static_cast<int>(reason)]];
}

- (void)onScreenCaptureResumed:(int)reason {
  [self record:@"onScreenCaptureResumed:"
        fields:[NSString
                   stringWithFormat:@"reason=%d", static_cast<int>(reason)]];
}

- (void)onMicDidReady {
  [self record:@"onMicDidReady" fields:@""];
}

- (void)onUserVoiceVolume:(NSArray*)userVolumes
              totalVolume:(NSInteger)totalVolume {
  [self record:@"onUserVoiceVolume:totalVolume:"
        fields:[NSString stringWithFormat:@"userVolumes=%@ totalVolume=%ld",
                                          List(userVolumes),
                                          static_cast<long>(totalVolume)]];
}

- (void)onStatistics:(VexaStatistics*)statistics {
  [self
      record:@"onStatistics:"
      fields:[NSString stringWithFormat:@"statistics=%@", Object(statistics)]];
}

- (void)onNetworkQuality:(VexaQualityInfo*)localQuality
           remoteQuality:(NSArray*)remoteQuality {
  [self record:@"onNetworkQuality:remoteQuality:"
        fields:[NSString stringWithFormat:@"localQuality=%@ remoteQuality=%@",
                                          Object(localQuality),
                                          List(remoteQuality)]];
}

- (void)onAudioRouteChanged:(NSInteger)route fromRoute:(NSInteger)fromRoute {
  [self record:@"onAudioRouteChanged:fromRoute:"
        fields:[NSString stringWithFormat:@"route=%ld fromRoute=%ld",
                                          static_cast<long>(route),
                                          static_cast<long>(fromRoute)]];
}

- (void)onRecvCustomCmdMsgUserId:(NSString*)userId
                           cmdID:(NSInteger)cmdID
                             seq:(UInt32)seq
                         message:(NSData*)message {
  [self
      record:@"onRecvCustomCmdMsgUserId:cmdID:seq:message:"
      fields:[NSString
                 stringWithFormat:@"userId=%@ cmdID=%ld seq=%u message=%@",
                                  Text(userId), static_cast<long>(cmdID),
                                  static_cast<unsigned>(seq), Bytes(message)]];
}

- (void)onMissCustomCmdMsgUserId:(NSString*)userId
                           cmdID:(NSInteger)cmdID
                         errCode:(NSInteger)errCode
                          missed:(NSInteger)missed {
  [self
      record:@"onMissCustomCmdMsgUserId:cmdID:errCode:missed:"
      fields:[NSString
                 stringWithFormat:@"userId=%@ cmdID=%ld errCode=%ld missed=%ld",
                                  Text(userId), static_cast<long>(cmdID),
                                  static_cast<long>(errCode),
                                  static_cast<long>(missed)]];
}

- (void)onRecvSEIMsg:(NSString*)userId message:(NSData*)message {
  [self record:@"onRecvSEIMsg:message:"
        fields:[NSString stringWithFormat:@"userId=%@ message=%@", Text(userId),
                                          Bytes(message)]];
}

- (void)onLocalRecordBegin:(NSInteger)errCode storagePath:(NSString*)path {
  [self record:@"onLocalRecordBegin:storagePath:"
        fields:[NSString stringWithFormat:@"errCode=%ld path=%@",
                                          static_cast<long>(errCode),
                                          Text(path)]];
}

- (void)onLocalRecording:(NSInteger)duration storagePath:(NSString*)path {
  [self record:@"onLocalRecording:storagePath:"
        fields:[NSString stringWithFormat:@"duration=%ld path=%@",
                                          static_cast<long>(duration),
                                          Text(path)]];
}

- (void)onLocalRecordComplete:(NSInteger)errCode storagePath:(NSString*)path {
  [self record:@"onLocalRecordComplete:storagePath:"
        fields:[NSString stringWithFormat:@"errCode=%ld path=%@",
                                          static_cast<long>(errCode),
                                          Text(path)]];
}

- (void)onSpeedTestResult:(VexaSpeedTestResult*)result {
  [self record:@"onSpeedTestResult:"
        fields:[NSString stringWithFormat:@"result=%@", Object(result)]];
}

- (void)onRemoteVideoStatusUpdated:(NSString*)userId
                        streamType:(NSInteger)streamType
                      streamStatus:(NSInteger)status
                            reason:(NSInteger)reason
                         extrainfo:(NSDictionary*)info {
  [self
      record:@"onRemoteVideoStatusUpdated:streamType:streamStatus:reason:"
             @"extrainfo:"
      fields:[NSString
                 stringWithFormat:
                     @"userId=%@ streamType=%ld status=%ld reason=%ld info=%@",
                     Text(userId), static_cast<long>(streamType),
                     static_cast<long>(status), static_cast<long>(reason),
                     Dict(info)]];
}

- (void)onRemoteAudioStatusUpdated:(NSString*)userId
                      streamStatus:(NSInteger)status
                            reason:(NSInteger)reason
                         extrainfo:(NSDictionary*)info {
  [self record:@"onRemoteAudioStatusUpdated:streamStatus:reason:extrainfo:"
        fields:[NSString
                   stringWithFormat:@"userId=%@ status=%ld reason=%ld info=%@",
                                    Text(userId), static_cast<long>(status),
                                    static_cast<long>(reason), Dict(info)]];
}

- (void)onUserVideoSizeChanged:(NSString*)userId
                    streamType:(NSInteger)streamType
                      newWidth:(int)newWidth
                     newHeight:(int)newHeight {
  [self
      record:@"onUserVideoSizeChanged:streamType:newWidth:newHeight:"
      fields:[NSString stringWithFormat:
                           @"userId=%@ streamType=%ld newWidth=%d newHeight=%d",
                           Text(userId), static_cast<long>(streamType),
                           static_cast<int>(newWidth),
                           static_cast<int>(newHeight)]];
}

- (void)onUserEnter:(NSString*)userId {
  [self record:@"onUserEnter:"
        fields:[NSString stringWithFormat:@"userId=%@", Text(userId)]];
}

- (void)onUserExit:(NSString*)userId reason:(NSInteger)reason {
  [self record:@"onUserExit:reason:"
        fields:[NSString stringWithFormat:@"userId=%@ reason=%ld", Text(userId),
                                          static_cast<long>(reason)]];
}

- (void)onStartPublishMediaStream:(NSString*)taskId
                             code:(int)code
                          message:(NSString*)message
                        extraInfo:(NSDictionary*)extraInfo {
  [self
      record:@"onStartPublishMediaStream:code:message:extraInfo:"
      fields:[NSString
                 stringWithFormat:@"taskId=%@ code=%d message=%@ extraInfo=%@",
                                  Text(taskId), static_cast<int>(code),
                                  Text(message), Dict(extraInfo)]];
}

- (void)onUpdatePublishMediaStream:(NSString*)taskId
                              code:(int)code
                           message:(NSString*)message
                         extraInfo:(NSDictionary*)extraInfo {
  [self
      record:@"onUpdatePublishMediaStream:code:message:extraInfo:"
      fields:[NSString
                 stringWithFormat:@"taskId=%@ code=%d message=%@ extraInfo=%@",
                                  Text(taskId), static_cast<int>(code),
                                  Text(message), Dict(extraInfo)]];
}

- (void)onStopPublishMediaStream:(NSString*)taskId
                            code:(int)code
                         message:(NSString*)message
                       extraInfo:(NSDictionary*)extraInfo {
  [self
      record:@"onStopPublishMediaStream:code:message:extraInfo:"
      fields:[NSString
                 stringWithFormat:@"taskId=%@ code=%d message=%@ extraInfo=%@",
                                  Text(taskId), static_cast<int>(code),
                                  Text(message), Dict(extraInfo)]];
}

- (void)onCdnStreamStateChanged:(NSString*)cdnUrl
                         status:(int)status
                           code:(int)code
                            msg:(NSString*)msg
                      extraInfo:(NSDictionary*)extraInfo {
  [self
      record:@"onCdnStreamStateChanged:status:code:msg:extraInfo:"
      fields:[NSString stringWithFormat:
                           @"cdnUrl=%@ status=%d code=%d msg=%@ extraInfo=%@",
                           Text(cdnUrl), static_cast<int>(status),
                           static_cast<int>(code), Text(msg), Dict(extraInfo)]];
}

@end
