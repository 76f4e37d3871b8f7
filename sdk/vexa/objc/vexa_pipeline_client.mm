#import "sdk/vexa/objc/vexa_pipeline_client.h"

#include <functional>
#include <utility>

#include "base/logging.h"
#import "sdk/vexa/objc/vexa_cloud_def_convert.h"
#import "sdk/vexa/objc/vexa_pipeline_client_delegates.h"
#include "sdk/vexa/pipeline_conversions.h"

namespace mavel {
namespace vexa {

namespace {

using pipeline_client_internal::Answers;
using pipeline_client_internal::Load;
using pipeline_client_internal::Retained;

// The warning whose extra value names the kind of a device fault.
constexpr int32_t kWarningWithType = 1104;

}  // namespace

size_t ChannelIdHash::operator()(const ::vexa::ChannelId& id) const {
  return std::hash<std::string>()(id.ToString());
}

NSString* STDStringToNSString(const std::string& text) {
  return [NSString stringWithUTF8String:text.c_str()];
}

VexaAudioFrame* ToVexaAudioFrame(audio::AudioFrame* frame) {
  VexaAudioFrame* out = [[[VexaAudioFrame alloc] init] autorelease];
  out.data = [NSData dataWithBytesNoCopy:const_cast<uint8_t*>(frame->GetData())
                                  length:frame->GetSize()
                            freeWhenDone:NO];
  out.sampleRate = frame->GetSampleRate();
  out.channels = frame->GetChannels();
  out.timestamp = frame->GetTimestampInMs();
  return out;
}

NSDictionary* ToDictionary(const std::string& text) {
  if (text.empty())
    return nil;
  NSString* string = STDStringToNSString(text);
  NSData* bytes = [string dataUsingEncoding:NSUTF8StringEncoding];
  if (!bytes)
    return nil;
  NSError* error = nil;
  id object =
      [NSJSONSerialization JSONObjectWithData:bytes
                                      options:NSJSONReadingMutableContainers
                                        error:&error];
  if (error || ![object isKindOfClass:[NSDictionary class]])
    return nil;
  return object;
}

VexaPipelineClient::VexaPipelineClient() = default;

VexaPipelineClient::~VexaPipelineClient() {
  [preprocess_source_ release];
  [preprocess_destination_ release];
  Block_release(legacy_speed_test_block_);
}

void VexaPipelineClient::SetVexaCloudDelegate(id<VexaCloudDelegate> delegate) {
  room_delegate_.store(static_cast<void*>(delegate));
}

void VexaPipelineClient::SetVideoPreprocessDelegate(
    id<VexaVideoFrameDelegate> delegate) {
  preprocess_delegate_.store(static_cast<void*>(delegate));
}

void VexaPipelineClient::SetVideoRenderDelegate(
    const ::vexa::ChannelId& channel,
    id<VexaVideoRenderDelegate> delegate) {
  mav_base::AutoLock hold(lock_);
  if (delegate)
    render_delegates_[channel] = delegate;
  else
    render_delegates_.erase(channel);
}

void VexaPipelineClient::SetAudioFrameDelegate(
    id<VexaAudioFrameDelegate> delegate) {
  audio_frame_delegate_.store(static_cast<void*>(delegate));
}

void VexaPipelineClient::SetDeviceTestDelegate(
    id<ZyDeviceTestDelegate> delegate) {
  device_test_delegate_.store(static_cast<void*>(delegate));
}

void VexaPipelineClient::SetLegacySpeedTestCallback(
    VexaLegacySpeedTestBlock block) {
  VexaLegacySpeedTestBlock copy = nullptr;
  if (block)
    copy = Block_copy(block);
  VexaLegacySpeedTestBlock old;
  {
    mav_base::AutoLock hold(lock_);
    old = legacy_speed_test_block_;
    legacy_speed_test_block_ = copy;
  }
  // The old block may hold objects whose release calls back in.
  if (old)
    Block_release(old);
}

bool VexaPipelineClient::RoomAnswers(SEL selector) const {
  return Answers(Load(room_delegate_), selector);
}

bool VexaPipelineClient::AudioAnswers(SEL selector) const {
  return Answers(Load(audio_frame_delegate_), selector);
}

void VexaPipelineClient::OnEnterRoom(int result, const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onEnterRoom:)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onEnterRoom:static_cast<NSInteger>(result)];
  }
}

void VexaPipelineClient::OnExitRoom(int code, const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onExitRoom:)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onExitRoom:static_cast<NSInteger>(code)];
  }
}

void VexaPipelineClient::OnSwitchRoom(ZyMavelError error,
                                      const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onSwitchRoom:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onSwitchRoom:error errMsg:text];
  }
}

void VexaPipelineClient::OnSwitchRole(ZyMavelError error,
                                      const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onSwitchRole:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onSwitchRole:error errMsg:text];
  }
}

void VexaPipelineClient::OnError(ZyMavelError error,
                                 const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onError:errMsg:extInfo:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onError:error errMsg:text extInfo:nil];
  }
}

void VexaPipelineClient::OnWarning(ZyMavelWarning warning,
                                   const std::string& message,
                                   const mav_base::Value& extra) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onWarning:warningMsg:extInfo:)))
      return;
    NSString* text = STDStringToNSString(message);
    NSDictionary* info = nil;
    if (warning == kWarningWithType && extra.is_dict()) {
      if (mav_base::Optional<int> type = extra.FindIntKey("type");
          type.has_value()) {
        info = @{@"type" : @(type.value())};
      }
    }
    Retained d(Load(room_delegate_));
    [d.get() onWarning:warning warningMsg:text extInfo:info];
  }
}

void VexaPipelineClient::OnUserOnline(const std::string& user_id) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onRemoteUserEnterRoom:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onRemoteUserEnterRoom:user];
  }
}

void VexaPipelineClient::OnUserOffline(const std::string& user_id,
                                       uint32_t reason) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onRemoteUserLeaveRoom:reason:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onRemoteUserLeaveRoom:user reason:reason];
  }
}

void VexaPipelineClient::OnUserVideoAvailable(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    bool available) {
  @autoreleasepool {
    if (type == internal::kVexaVideoStreamTypeBig) {
      if (!RoomAnswers(@selector(onUserVideoAvailable:available:)))
        return;
      NSString* user = STDStringToNSString(user_id);
      Retained d(Load(room_delegate_));
      [d.get() onUserVideoAvailable:user available:available ? YES : NO];
    } else if (type == internal::kVexaVideoStreamTypeSub) {
      if (!RoomAnswers(@selector(onUserSubStreamAvailable:available:)))
        return;
      NSString* user = STDStringToNSString(user_id);
      Retained d(Load(room_delegate_));
      [d.get() onUserSubStreamAvailable:user available:available ? YES : NO];
    }
  }
}

void VexaPipelineClient::OnUserAudioAvailable(const std::string& user_id,
                                              bool available) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onUserAudioAvailable:available:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onUserAudioAvailable:user available:available ? YES : NO];
  }
}

void VexaPipelineClient::OnConnectOtherRoom(const std::string& room_id,
                                            const std::string& user_id,
                                            ZyMavelError error,
                                            const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onConnectOtherRoom:errCode:errMsg:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onConnectOtherRoom:user errCode:error errMsg:text];
  }
}

void VexaPipelineClient::OnDisconnectOtherRoom(ZyMavelError error,
                                               const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onDisconnectOtherRoom:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onDisconnectOtherRoom:error errMsg:text];
  }
}

void VexaPipelineClient::OnStartPublishing(ZyMavelError error,
                                           const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onStartPublishing:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onStartPublishing:error errMsg:text];
  }
}

void VexaPipelineClient::OnStopPublishing(ZyMavelError error,
                                          const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onStopPublishing:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onStopPublishing:error errMsg:text];
  }
}

void VexaPipelineClient::OnStartPublishCDNStream(ZyMavelError error,
                                                 const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onStartPublishCDNStream:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onStartPublishCDNStream:error errMsg:text];
  }
}

void VexaPipelineClient::OnStopPublishCDNStream(ZyMavelError error,
                                                const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onStopPublishCDNStream:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onStopPublishCDNStream:error errMsg:text];
  }
}

void VexaPipelineClient::OnSetMixTranscodingConfig(ZyMavelError error,
                                                   const std::string& message) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onSetMixTranscodingConfig:errMsg:)))
      return;
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onSetMixTranscodingConfig:error errMsg:text];
  }
}

void VexaPipelineClient::OnFirstAudioFrame(const std::string& user_id) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onFirstAudioFrame:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onFirstAudioFrame:user];
  }
}

void VexaPipelineClient::OnSendFirstLocalAudioFrame() {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onSendFirstLocalAudioFrame)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onSendFirstLocalAudioFrame];
  }
}

void VexaPipelineClient::OnFirstVideoFrame(const std::string& user_id,
                                           internal::VexaVideoStreamType type,
                                           uint32_t width,
                                           uint32_t height) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onFirstVideoFrame:streamType:width:height:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onFirstVideoFrame:user
                    streamType:static_cast<NSInteger>(type)
                         width:static_cast<int>(width)
                        height:static_cast<int>(height)];
  }
}

void VexaPipelineClient::OnSendFirstLocalVideoFrame(
    internal::VexaVideoStreamType type) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onSendFirstLocalVideoFrame:)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onSendFirstLocalVideoFrame:static_cast<NSInteger>(type)];
  }
}

void VexaPipelineClient::OnConnectionLost() {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onConnectionLost)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onConnectionLost];
  }
}

void VexaPipelineClient::OnTryToReconnect() {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onTryToReconnect)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onTryToReconnect];
  }
}

void VexaPipelineClient::OnConnectionRecovery() {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onConnectionRecovery)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onConnectionRecovery];
  }
}

void VexaPipelineClient::OnCameraDidReady() {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onCameraDidReady)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onCameraDidReady];
  }
}

void VexaPipelineClient::OnScreenCaptureStarted() {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onScreenCaptureStarted)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onScreenCaptureStarted];
  }
}

void VexaPipelineClient::OnScreenCaptureStopped(int reason) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onScreenCaptureStoped:)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onScreenCaptureStoped:reason];
  }
}

void VexaPipelineClient::OnScreenCapturePaused(int reason) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onScreenCapturePaused:)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onScreenCapturePaused:reason];
  }
}

void VexaPipelineClient::OnScreenCaptureResumed(int reason) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onScreenCaptureResumed:)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onScreenCaptureResumed:reason];
  }
}

void VexaPipelineClient::OnMicDidReady() {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onMicDidReady)))
      return;
    Retained d(Load(room_delegate_));
    [d.get() onMicDidReady];
  }
}

void VexaPipelineClient::OnAudioRouteChanged(
    manager::internal::AudioRoute route,
    manager::internal::AudioRoute previous) {
  @autoreleasepool {
    if (route == previous || !RoomAnswers(@selector(onAudioRouteChanged:
                                                              fromRoute:))) {
      return;
    }
    Retained d(Load(room_delegate_));
    [d.get() onAudioRouteChanged:static_cast<NSInteger>(route)
                       fromRoute:static_cast<NSInteger>(previous)];
  }
}

void VexaPipelineClient::OnCustomMessageReceived(const std::string& user_id,
                                                 uint32_t cmd_id,
                                                 uint32_t seq,
                                                 const std::string& message,
                                                 uint32_t message_size) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onRecvCustomCmdMsgUserId:cmdID:seq:message:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    // The text's own length; the size argument is not trusted.
    NSData* data = [NSData dataWithBytes:message.data() length:message.size()];
    Retained d(Load(room_delegate_));
    [d.get() onRecvCustomCmdMsgUserId:user cmdID:cmd_id seq:seq message:data];
  }
}

void VexaPipelineClient::OnCustomMessageMissed(const std::string& user_id,
                                               uint32_t cmd_id,
                                               int32_t error_code,
                                               uint32_t missed) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onMissCustomCmdMsgUserId:
                                                  cmdID:errCode:missed:))) {
      return;
    }
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onMissCustomCmdMsgUserId:user
                                cmdID:cmd_id
                              errCode:error_code
                               missed:missed];
  }
}

void VexaPipelineClient::OnSEIMessageReceived(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    const CopyOnWriteBuffer& data,
    unsigned char payload_type) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onRecvSEIMsg:message:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    NSData* bytes = [NSData dataWithBytes:data.cdata() length:data.size()];
    Retained d(Load(room_delegate_));
    [d.get() onRecvSEIMsg:user message:bytes];
  }
}

void VexaPipelineClient::OnLocalRecordBegin(int32_t error_code,
                                            const std::string& storage_path) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onLocalRecordBegin:storagePath:)))
      return;
    NSString* path = STDStringToNSString(storage_path);
    Retained d(Load(room_delegate_));
    [d.get() onLocalRecordBegin:error_code storagePath:path];
  }
}

void VexaPipelineClient::OnLocalRecording(int64_t duration_ms,
                                          const std::string& storage_path) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onLocalRecording:storagePath:)))
      return;
    NSString* path = STDStringToNSString(storage_path);
    Retained d(Load(room_delegate_));
    [d.get() onLocalRecording:static_cast<NSInteger>(duration_ms)
                  storagePath:path];
  }
}

void VexaPipelineClient::OnLocalRecordComplete(
    int32_t error_code,
    const std::string& storage_path) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onLocalRecordComplete:storagePath:)))
      return;
    NSString* path = STDStringToNSString(storage_path);
    Retained d(Load(room_delegate_));
    [d.get() onLocalRecordComplete:error_code storagePath:path];
  }
}

void VexaPipelineClient::OnSpeedTest(const ::vexa::SpeedInfo& info,
                                     uint32_t finished_count,
                                     uint32_t total_count) {
  @autoreleasepool {
    // The block is taken under the lock but called after it is released, so
    // that a block that starts or stops a speed test (which replaces the
    // block under the lock) does not wait for itself.
    VexaLegacySpeedTestBlock block = nullptr;
    {
      mav_base::AutoLock hold(lock_);
      if (legacy_speed_test_block_)
        block = Block_copy(legacy_speed_test_block_);
    }
    if (!block)
      return;
    VexaSpeedTestResult* result =
        [[[VexaSpeedTestResult alloc] initWithCppParams:info] autorelease];
    block(result, finished_count, total_count);
    Block_release(block);
  }
}

void VexaPipelineClient::OnSpeedTest(const ::vexa::SpeedInfo& info) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onSpeedTestResult:)))
      return;
    VexaSpeedTestResult* result =
        [[[VexaSpeedTestResult alloc] initWithCppParams:info] autorelease];
    Retained d(Load(room_delegate_));
    [d.get() onSpeedTestResult:result];
  }
}

void VexaPipelineClient::OnRemoteVideoStatusUpdate(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    internal::VexaAVStatusType status,
    internal::VexaAVStatusChangeReason reason) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(
            onRemoteVideoStatusUpdated:
                            streamType:streamStatus:reason:extrainfo:))) {
      return;
    }
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onRemoteVideoStatusUpdated:user
                             streamType:static_cast<NSInteger>(type)
                           streamStatus:static_cast<NSInteger>(status)
                                 reason:static_cast<NSInteger>(reason)
                              extrainfo:nil];
  }
}

void VexaPipelineClient::OnRemoteAudioStatusUpdate(
    const std::string& user_id,
    internal::VexaAVStatusType status,
    internal::VexaAVStatusChangeReason reason) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onRemoteAudioStatusUpdated:
                                             streamStatus:reason:extrainfo:))) {
      return;
    }
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onRemoteAudioStatusUpdated:user
                           streamStatus:static_cast<NSInteger>(status)
                                 reason:static_cast<NSInteger>(reason)
                              extrainfo:nil];
  }
}

void VexaPipelineClient::OnUserVideoSizeChanged(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    uint32_t width,
    uint32_t height) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onUserVideoSizeChanged:
                                           streamType:newWidth:newHeight:))) {
      return;
    }
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onUserVideoSizeChanged:user
                         streamType:static_cast<NSInteger>(type)
                           newWidth:static_cast<int>(width)
                          newHeight:static_cast<int>(height)];
  }
}

void VexaPipelineClient::OnUserEnter(const std::string& user_id) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onUserEnter:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onUserEnter:user];
  }
}

void VexaPipelineClient::OnUserExit(const std::string& user_id) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onUserExit:reason:)))
      return;
    NSString* user = STDStringToNSString(user_id);
    Retained d(Load(room_delegate_));
    [d.get() onUserExit:user reason:0];
  }
}

void VexaPipelineClient::OnStartPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onStartPublishMediaStream:
                                                    code:message:extraInfo:))) {
      return;
    }
    NSString* task = STDStringToNSString(task_id);
    NSString* text = STDStringToNSString(message);
    NSDictionary* extra = ToDictionary(extra_info);
    Retained d(Load(room_delegate_));
    [d.get() onStartPublishMediaStream:task
                                  code:error
                               message:text
                             extraInfo:extra];
  }
}

void VexaPipelineClient::OnUpdatePublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  @autoreleasepool {
    if (!RoomAnswers(@selector
                     (onUpdatePublishMediaStream:code:message:extraInfo:))) {
      return;
    }
    NSString* task = STDStringToNSString(task_id);
    NSString* text = STDStringToNSString(message);
    NSDictionary* extra = ToDictionary(extra_info);
    Retained d(Load(room_delegate_));
    [d.get() onUpdatePublishMediaStream:task
                                   code:error
                                message:text
                              extraInfo:extra];
  }
}

void VexaPipelineClient::OnStopPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onStopPublishMediaStream:
                                                   code:message:extraInfo:))) {
      return;
    }
    NSString* task = STDStringToNSString(task_id);
    NSString* text = STDStringToNSString(message);
    NSDictionary* extra = ToDictionary(extra_info);
    Retained d(Load(room_delegate_));
    [d.get() onStopPublishMediaStream:task
                                 code:error
                              message:text
                            extraInfo:extra];
  }
}

void VexaPipelineClient::OnCdnStreamStateChanged(
    const std::string& cdn_url,
    uint32_t status,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onCdnStreamStateChanged:
                                                status:code:msg:extraInfo:))) {
      return;
    }
    NSString* url = STDStringToNSString(cdn_url);
    NSString* text = STDStringToNSString(message);
    Retained d(Load(room_delegate_));
    [d.get() onCdnStreamStateChanged:url
                              status:static_cast<int>(status)
                                code:error
                                 msg:text
                           extraInfo:nil];
  }
}

}  // namespace vexa
}  // namespace mavel
