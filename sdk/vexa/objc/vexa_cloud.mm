#import "sdk/vexa/objc/vexa_cloud.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/log/log_setting.h"
#import "sdk/vexa/objc/vexa_cloud_def_convert.h"
#import "sdk/vexa/objc/vexa_cloud_state.h"
#import "sdk/vexa/objc/vexa_pipeline_client.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "vexa/internal/room_records.h"

using mavel::NSStringToSTDString;
using mavel::vexa::Pipeline;
using mavel::vexa::VexaPipelineClient;
namespace internal = mavel::vexa::internal;

// The log delegate's message, declared for the compiler only.
@interface NSObject (VexaCloudLogDelegate)
- (void)onLog:(NSString*)log
       LogLevel:(NSInteger)level
    WhichModule:(NSString*)module;
@end

namespace {

// The main cloud and its lock: made, handed out and dropped under it.
VexaCloud* g_shared_instance = nil;
pthread_mutex_t g_shared_instance_lock = PTHREAD_MUTEX_INITIALIZER;

// Not retained, as the room delegates.
std::atomic<void*> g_log_delegate{nullptr};

void LogCallback(const std::string& line, mavel::LogSetting::LogLevel level) {
  id delegate = [static_cast<id>(g_log_delegate.load()) retain];
  if (!delegate)
    return;
  if ([delegate respondsToSelector:@selector(onLog:LogLevel:WhichModule:)]) {
    @autoreleasepool {
      NSString* text =
          [[[NSString alloc] initWithBytes:line.data()
                                    length:line.size()
                                  encoding:NSUTF8StringEncoding] autorelease];
      [delegate onLog:text
             LogLevel:mavel::ConvertLogLevel(level)
          WhichModule:@"VexaCloud"];
    }
  }
  [delegate release];
}

}  // namespace

@implementation VexaCloud

@synthesize delegateQueue = _delegateQueue;
@synthesize screenStreamType = _screenStreamType;
@synthesize vexaSubClouds = _vexaSubClouds;
// With the media operations.
@dynamic deviceManager, beautyManager, audioEffectManager;

+ (void)load {
  VexaCloudLinkMediaOperations();
  VexaCloudLinkDeprecated();
}

+ (instancetype)sharedInstance {
  // Handed out retained and autoreleased under the lock, so a racing
  // destroySharedIntance cannot free it before the caller holds it.
  pthread_mutex_lock(&g_shared_instance_lock);
  if (!g_shared_instance)
    g_shared_instance = [[VexaCloud alloc] initMainCloud];
  VexaCloud* cloud = [[g_shared_instance retain] autorelease];
  pthread_mutex_unlock(&g_shared_instance_lock);
  return cloud;
}

+ (void)destroySharedIntance {
  pthread_mutex_lock(&g_shared_instance_lock);
  VexaCloud* cloud = g_shared_instance;
  g_shared_instance = nil;
  [cloud.vexaSubClouds removeAllObjects];
  [cloud release];
  pthread_mutex_unlock(&g_shared_instance_lock);
}

+ (void)setNetEnv:(int32_t)env {
  NSString* json = [NSString
      stringWithFormat:
          @"{\"api\" : \"setNetEnv\", \"params\" : {\"env\" : %d}}", env];
  [[VexaCloud sharedInstance] callExperimentalAPI:json];
}

+ (NSString*)getSDKVersion {
  return mavel::vexa::STDStringToNSString(mavel::GetSDKVersion());
}

+ (uint64_t)generateCustomPTS {
  return mavel::PTS::NowMs();
}

+ (void)setLogLevel:(NSInteger)level {
  Pipeline::SetLogLevel(static_cast<internal::VexaLogLevel>(level));
}

+ (void)setConsoleEnabled:(BOOL)enabled {
  Pipeline::SetConsoleLogEnabled(enabled);
}

+ (void)setLogCompressEnabled:(BOOL)enabled {
  Pipeline::SetLogCompressEnabled(enabled);
}

+ (void)setLogDirPath:(NSString*)path {
  Pipeline::SetLogFilePath(NSStringToSTDString(path));
}

+ (void)setLogDelegate:(id)delegate {
  g_log_delegate.store(delegate);
  mavel::LogSetting::SetLogCallback(mav_base::BindRepeating(&LogCallback));
}

- (instancetype)init {
  if ((self = [super init]))
    [self doInit:NO];
  return self;
}

- (instancetype)initMainCloud {
  if ((self = [super init]))
    [self doInit:YES];
  return self;
}

- (void)doInit:(BOOL)main {
  Pipeline::Initialize(Pipeline::GlobalInitParams());
  _state = new VexaCloudState();
  _state->pipeline =
      main ? Pipeline::GetSingleton() : Pipeline::CreateNewPipeline();
  _state->client = std::make_shared<VexaPipelineClient>();
  _state->pipeline->AddClient(_state->client);
  _state->self_link = std::make_shared<VexaCloudLink>(self);
  _vexaSubClouds = [[NSMutableArray alloc] init];
}

- (instancetype)initSubCloudWithMainCloud:(VexaCloud*)mainCloud {
  if ((self = [super init])) {
    _state = new VexaCloudState();
    if (mainCloud)
      _state->main_link = mainCloud->_state->self_link;
    _state->pipeline = Pipeline::CreateNewPipeline();
    _state->client = std::make_shared<VexaPipelineClient>();
    _state->pipeline->AddClient(_state->client);
    _state->self_link = std::make_shared<VexaCloudLink>(self);
  }
  return self;
}

- (void)dealloc {
  if (_state) {
    // Sub clouds the app still holds see their main cloud go.
    _state->self_link->Clear();
    _state->pipeline->RemoveClient(_state->client);
    _state->client.reset();
    _state->pipeline.reset();
    delete _state;
  }
  [_vexaSubClouds release];
  [_deviceManager release];
  [_beautyManager release];
  [_audioEffectManager release];
  if (_delegateQueue)
    zy_shim::dispatch_release(_delegateQueue);
  [super dealloc];
}

- (VexaCloud*)mainCloud {
  std::shared_ptr<VexaCloudLink> link = _state->main_link.lock();
  return link ? link->cloud() : nil;
}

- (id<VexaCloudDelegate>)delegate {
  return static_cast<id<VexaCloudDelegate>>(_state->delegate.load());
}

- (void)setDelegate:(id<VexaCloudDelegate>)delegate {
  _state->delegate.store(delegate);
  _state->client->SetVexaCloudDelegate(delegate);
}

- (void)setDelegateQueue:(zy_shim::dispatch_queue_t)queue {
  _state->pipeline->AttachDispatchThread(queue);
  if (queue)
    zy_shim::dispatch_retain(queue);
  zy_shim::dispatch_queue_t old = nullptr;
  @synchronized(self) {
    old = _delegateQueue;
    _delegateQueue = queue;
  }
  if (old)
    zy_shim::dispatch_release(old);
}

- (VexaCloud*)createSubCloud {
  if (self.mainCloud) {
    LOG(ERROR) << "Sub cloud cannot be created from sub cloud.";
    return nil;
  }
  VexaCloud* sub = [[VexaCloud alloc] initSubCloudWithMainCloud:self];
  @synchronized(self) {
    [_vexaSubClouds addObject:sub];
  }
  return [sub autorelease];
}

- (void)destroySubCloud:(VexaCloud*)subCloud {
  VexaCloud* owner = self.mainCloud ? self.mainCloud : self;
  // The list may hold the last reference of the receiver itself.
  [[self retain] autorelease];
  @synchronized(owner) {
    [owner->_vexaSubClouds removeObjectIdenticalTo:subCloud];
  }
}

- (mavel::vexa::PipelineInterface*)pipeline {
  return _state->pipeline.get();
}

- (mavel::vexa::VexaPipelineClient*)pipelineClient {
  return _state->client.get();
}

- (void)apiLog:(NSString*)text {
  static const mav_logging::LogConfig kApiLogConfig;
  LOG_WITH_CONFIG(INFO, kApiLogConfig, nullptr)
      << "vexa_api " << NSStringToSTDString(text);
}

- (void)enterRoom:(VexaParams*)param appScene:(NSInteger)scene {
  internal::VexaParams params;
  params.sdk_app_id = param.sdkAppId;
  params.user_id = NSStringToSTDString(param.userId);
  params.user_sig = NSStringToSTDString(param.userSig);
  params.room_id = param.roomId;
  params.str_room_id = NSStringToSTDString(param.strRoomId);
  params.stream_id = NSStringToSTDString(param.streamId);
  params.role = static_cast<internal::VexaRoleType>(param.role);
  params.user_define_record_id = NSStringToSTDString(param.userDefineRecordId);
  params.private_map_key = NSStringToSTDString(param.privateMapKey);
  params.business_info = NSStringToSTDString(param.bussInfo);
  _state->pipeline->EnterRoom(params,
                              static_cast<internal::VexaAppScene>(scene));
}

- (void)exitRoom {
  _state->pipeline->ExitRoom(true);
}

- (void)switchRole:(NSInteger)role {
  _state->pipeline->SwitchRole(static_cast<internal::VexaRoleType>(role));
}

- (void)switchRole:(NSInteger)role privateMapKey:(NSString*)privateMapKey {
  _state->pipeline->SwitchRole(static_cast<internal::VexaRoleType>(role),
                               NSStringToSTDString(privateMapKey));
}

- (void)switchRoom:(VexaSwitchRoomConfig*)config {
  internal::VexaSwitchRoomConfig record;
  record.room_id = config.roomId;
  record.str_room_id = NSStringToSTDString(config.strRoomId);
  record.private_map_key = NSStringToSTDString(config.privateMapKey);
  record.user_sig = NSStringToSTDString(config.userSig);
  _state->pipeline->SwitchRoom(record);
}

- (void)connectOtherRoom:(NSString*)param {
  _state->pipeline->ConnectOtherRoom(NSStringToSTDString(param));
}

- (void)disconnectOtherRoom {
  _state->pipeline->DisconnectOtherRoom();
}

- (void)setDefaultStreamRecvMode:(BOOL)autoRecvAudio video:(BOOL)autoRecvVideo {
  _state->pipeline->SetDefaultStreamRecvMode(autoRecvAudio, autoRecvVideo);
}

- (void)startPublishing:(NSString*)streamId type:(NSInteger)type {
  _state->pipeline->StartPublishing(NSStringToSTDString(streamId),
                                    mavel::ConvertStreamType(type));
}

- (void)stopPublishing {
  _state->pipeline->StopPublishing();
}

- (void)startPublishCDNStream:(VexaPublishCDNParam*)param {
  _state->pipeline->StartPublishCDNStream(param ? [param convertToCppParams]
                                                : vexa::ThirdPartyCdnConfig());
}

- (void)stopPublishCDNStream {
  _state->pipeline->StopPublishCDNStream();
}

- (void)setMixTranscodingConfig:(VexaTranscodingConfig*)config {
  std::unique_ptr<vexa::MixedTranscodingConfig> record;
  if (config) {
    record = std::make_unique<vexa::MixedTranscodingConfig>(
        [config convertToCppParams]);
  }
  _state->pipeline->SetMixTranscodingConfig(std::move(record));
}

- (void)startPublishMediaStream:(VexaPublishTarget*)target
                   encoderParam:(VexaStreamEncoderParam*)params
                   mixingConfig:(VexaStreamMixingConfig*)config {
  _state->pipeline->StartPublishMediaStream(
      target ? [target convertToCppParams] : vexa::PublishTarget(),
      params ? [params convertToCppParams] : nullptr,
      config ? [config convertToCppParams] : nullptr);
}

- (void)updatePublishMediaStream:(NSString*)taskId
                   publishTarget:(VexaPublishTarget*)target
                    encoderParam:(VexaStreamEncoderParam*)params
                    mixingConfig:(VexaStreamMixingConfig*)config {
  _state->pipeline->UpdatePublishMediaStream(
      NSStringToSTDString(taskId),
      target ? [target convertToCppParams] : vexa::PublishTarget(),
      params ? [params convertToCppParams] : nullptr,
      config ? [config convertToCppParams] : nullptr);
}

- (void)stopPublishMediaStream:(NSString*)taskId {
  _state->pipeline->StopPublishMediaStream(NSStringToSTDString(taskId));
}

- (BOOL)sendCustomCmdMsg:(NSInteger)cmdID
                    data:(NSData*)data
                reliable:(BOOL)reliable
                 ordered:(BOOL)ordered {
  if (data.length == 0)
    return NO;
  std::string bytes(static_cast<const char*>(data.bytes), data.length);
  return _state->pipeline->SendCustomCmdMsg(static_cast<uint32_t>(cmdID), bytes,
                                            reliable, ordered)
             ? YES
             : NO;
}

- (BOOL)sendSEIMsg:(NSData*)data repeatCount:(int)repeatCount {
  if (repeatCount > 0 && data.length == 0)
    return NO;
  mavel::CopyOnWriteBuffer buffer;
  if (data.length > 0) {
    buffer = mavel::CopyOnWriteBuffer(static_cast<const uint8_t*>(data.bytes),
                                      data.length);
  }
  return _state->pipeline->SendSEIMsg(buffer, repeatCount) ? YES : NO;
}

- (int)startSpeedTest:(VexaSpeedTestParams*)params {
  vexa::SpeedTestParams record =
      params ? [params convertToCppParams] : vexa::SpeedTestParams();
  record.has_expected_bandwidth = true;
  _state->pipeline->StartSpeedTest(record);
  return 0;
}

- (void)stopSpeedTest {
  _state->pipeline->StopSpeedTest();
  _state->client->SetLegacySpeedTestCallback(nil);
}

- (void)showDebugView:(NSInteger)showType {
  _state->pipeline->ShowDebugView(showType > 0);
}

- (void)setDebugViewMargin:(NSString*)userId margin:(NSInteger)margin {
}

- (NSString*)callExperimentalAPI:(NSString*)jsonStr {
  std::string answer =
      _state->pipeline->CallExperimentalAPI(NSStringToSTDString(jsonStr));
  if (answer.empty())
    return nil;
  return [NSString stringWithCString:answer.c_str()
                            encoding:[NSString defaultCStringEncoding]];
}

@end
