#import "tools/kora-probe/room_objc/objc_room_properties.h"

#include <stdio.h>

#import "sdk/vexa/objc/vexa_cloud_def.h"

namespace kora_probe {

namespace {

// The properties of each class in declaration order (those of class
// extensions last).
const std::vector<RoomClass>& Classes() {
  static const auto* classes = new std::vector<RoomClass>{
      {"VexaParams",
       {{"sdkAppId", kU32},
        {"userId", kText},
        {"userSig", kText},
        {"roomId", kU32},
        {"strRoomId", kText},
        {"role", kInteger},
        {"streamId", kText},
        {"userDefineRecordId", kText},
        {"privateMapKey", kText},
        {"bussInfo", kText}}},
      {"VexaSwitchRoomConfig",
       {{"roomId", kU32},
        {"strRoomId", kText},
        {"userSig", kText},
        {"privateMapKey", kText}}},
      {"VexaVideoEncParam",
       {{"videoResolution", kInteger},
        {"resMode", kInteger},
        {"videoFps", kInt},
        {"videoBitrate", kInt},
        {"minVideoBitrate", kInt},
        {"enableAdjustRes", kBool},
        {"rcMethod", kInt},
        {"gop", kNumber},
        {"minQP", kNumber},
        {"maxQP", kNumber},
        {"codecType", kNumber}}},
      {"VexaNetworkQosParam",
       {{"preference", kInteger}, {"controlMode", kInteger}}},
      {"VexaRenderParams",
       {{"rotation", kInteger},
        {"fillMode", kInteger},
        {"mirrorType", kUInteger}}},
      {"VexaAudioEffectParam",
       {{"effectId", kInt},
        {"path", kText},
        {"loopCount", kInt},
        {"publish", kBool},
        {"volume", kInt}}},
      {"VexaAudioRecordingParams",
       {{"filePath", kText}, {"recordingContent", kUInteger}}},
      {"VexaLocalRecordingParams",
       {{"filePath", kText}, {"recordType", kUInteger}, {"interval", kInt}}},
      {"VexaSpeedTestParams",
       {{"sdkAppId", kU32},
        {"userId", kText},
        {"userSig", kText},
        {"expectedUpBandwidth", kInteger},
        {"expectedDownBandwidth", kInteger}}},
      {"VexaAudioFrameDelegateFormat",
       {{"sampleRate", kInteger},
        {"channels", kInt},
        {"samplesPerCall", kInt},
        {"mode", kInteger}}},
      {"VexaAudioParallelParams",
       {{"maxCount", kU32}, {"includeUsers", kArray}}},
      {"VexaAudioVolumeEvaluateParams",
       {{"interval", kUInteger},
        {"enableVadDetection", kBool},
        {"enableSpectrumCalculation", kBool}}},
      {"VexaQualityInfo", {{"userId", kText}, {"quality", kInteger}}},
      {"VexaVolumeInfo",
       {{"userId", kText},
        {"volume", kUInteger},
        {"vad", kInteger},
        {"spectrumData", kArray}}},
      {"VexaStatistics",
       {{"appCpu", kU32},
        {"systemCpu", kU32},
        {"upLoss", kU32},
        {"downLoss", kU32},
        {"rtt", kU32},
        {"gatewayRtt", kU32},
        {"sentBytes", kU64},
        {"receivedBytes", kU64},
        {"localStatistics", kArray},
        {"remoteStatistics", kArray}}},
      {"VexaLocalStatistics",
       {{"width", kU32},
        {"height", kU32},
        {"frameRate", kU32},
        {"videoBitrate", kU32},
        {"audioSampleRate", kU32},
        {"audioBitrate", kU32},
        {"streamType", kInteger},
        {"audioCaptureState", kU32}}},
      {"VexaRemoteStatistics",
       {{"userId", kText},
        {"audioPacketLoss", kU32},
        {"videoPacketLoss", kU32},
        {"width", kU32},
        {"height", kU32},
        {"frameRate", kU32},
        {"videoBitrate", kU32},
        {"audioSampleRate", kU32},
        {"audioBitrate", kU32},
        {"jitterBufferDelay", kU32},
        {"point2PointDelay", kU32},
        {"audioTotalBlockTime", kU32},
        {"audioBlockRate", kU32},
        {"videoTotalBlockTime", kU32},
        {"videoBlockRate", kU32},
        {"finalLoss", kU32},
        {"remoteNetworkUplinkLoss", kU32},
        {"remoteNetworkRTT", kU32},
        {"streamType", kInteger}}},
      {"VexaSpeedTestResult",
       {{"success", kBool},
        {"errMsg", kText},
        {"ip", kText},
        {"quality", kInteger},
        {"upLostRate", kFloat},
        {"downLostRate", kFloat},
        {"rtt", kU32},
        {"availableUpBandwidth", kInteger},
        {"availableDownBandwidth", kInteger}}},
      {"VexaVideoFrame",
       {{"pixelFormat", kInteger},
        {"bufferType", kInteger},
        {"pixelBuffer", kPointer},
        {"data", kData},
        {"textureId", kU32},
        {"width", kU32},
        {"height", kU32},
        {"timestamp", kU64},
        {"rotation", kInteger}}},
      {"VexaAudioFrame",
       {{"data", kData},
        {"sampleRate", kInteger},
        {"channels", kInt},
        {"timestamp", kU64},
        {"extraData", kData}}},
      {"VexaPublishCDNParam",
       {{"appId", kInt}, {"bizId", kInt}, {"url", kText}, {"streamId", kText}}},
      {"VexaMixUser",
       {{"userId", kText},
        {"roomID", kText},
        {"rect", kRect},
        {"zOrder", kInt},
        {"streamType", kInteger},
        {"pureAudio", kBool},
        {"inputType", kUInteger},
        {"renderMode", kInt},
        {"soundLevel", kInt},
        {"image", kText}}},
      {"VexaTranscodingConfig",
       {{"mode", kInteger},
        {"appId", kInt},
        {"bizId", kInt},
        {"videoWidth", kInt},
        {"videoHeight", kInt},
        {"videoBitrate", kInt},
        {"videoFramerate", kInt},
        {"videoGOP", kInt},
        {"backgroundColor", kInt},
        {"backgroundImage", kText},
        {"audioSampleRate", kInt},
        {"audioBitrate", kInt},
        {"audioChannels", kInt},
        {"audioCodec", kInt},
        {"mixUsers", kArray},
        {"streamId", kText}}},
      {"VexaUser",
       {{"userId", kText}, {"intRoomId", kU32}, {"strRoomId", kText}}},
      {"VexaPublishCdnUrl", {{"rtmpUrl", kText}, {"isInternalLine", kBool}}},
      {"VexaPublishTarget",
       {{"mode", kUInteger},
        {"cdnUrlList", kArray},
        {"mixStreamIdentity", kUser}}},
      {"VexaVideoLayout",
       {{"rect", kRect},
        {"zOrder", kInt},
        {"fillMode", kInteger},
        {"backgroundColor", kInt},
        {"placeHolderImage", kText},
        {"fixedVideoUser", kUser},
        {"fixedVideoStreamType", kInteger}}},
      {"VexaWatermark",
       {{"watermarkUrl", kText}, {"rect", kRect}, {"zOrder", kInt}}},
      {"VexaStreamEncoderParam",
       {{"videoEncodedWidth", kInt},
        {"videoEncodedHeight", kInt},
        {"videoEncodedFPS", kInt},
        {"videoEncodedGOP", kInt},
        {"videoEncodedKbps", kInt},
        {"audioEncodedSampleRate", kInt},
        {"audioEncodedChannelNum", kInt},
        {"audioEncodedKbps", kInt},
        {"audioEncodedCodecType", kInt}}},
      {"VexaStreamMixingConfig",
       {{"backgroundColor", kInt},
        {"backgroundImage", kText},
        {"videoLayoutList", kArray},
        {"audioMixUserList", kArray},
        {"watermarkList", kArray}}},
  };
  return *classes;
}

std::string UserText(VexaUser* user) {
  if (!user)
    return "nil";
  return "{userId=" + QuotedText(user.userId) +
         " intRoomId=" + std::to_string(user.intRoomId) +
         " strRoomId=" + QuotedText(user.strRoomId) + "}";
}

}  // namespace

const RoomClass* FindRoomClass(const std::string& name) {
  for (const RoomClass& c : Classes()) {
    if (name == c.name)
      return &c;
  }
  return nullptr;
}

std::string QuotedText(NSString* text) {
  return text ? "\"" + std::string([text UTF8String]) + "\"" : "nil";
}

std::string RoomPropertyValue(id object, const RoomProperty& property) {
  NSString* key = [NSString stringWithUTF8String:property.name];
  switch (property.kind) {
    case kRect: {
      const CGRect rect = [static_cast<VexaWatermark*>(object) rect];
      char text[128];
      snprintf(text, sizeof(text), "{%g,%g,%g,%g}", rect.origin.x,
               rect.origin.y, rect.size.width, rect.size.height);
      return text;
    }
    case kPointer: {
      void* pointer = [static_cast<VexaVideoFrame*>(object) pixelBuffer];
      char text[32];
      snprintf(text, sizeof(text), "%p", pointer);
      return pointer ? text : "nil";
    }
    case kBool:
      return [[object valueForKey:key] boolValue] ? "1" : "0";
    case kText:
      return QuotedText([object valueForKey:key]);
    case kArray: {
      NSArray* list = [object valueForKey:key];
      return list ? "[" + std::to_string(list.count) + "]" : "nil";
    }
    case kData: {
      NSData* data = [object valueForKey:key];
      return data ? "<" + std::to_string(data.length) + " bytes>" : "nil";
    }
    case kUser:
      return UserText([object valueForKey:key]);
    default: {
      id value = [object valueForKey:key];
      return value ? std::string([[value description] UTF8String]) : "nil";
    }
  }
}

}  // namespace kora_probe
