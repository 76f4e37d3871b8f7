#import "sdk/live/apple/live_objc_convert.h"

#include "base/logging.h"
#include "video/common/native_pixel_frame.h"
#include "video/common/video_defines.h"

namespace mavel {
namespace live {

NSString* ToNSString(const std::string& text) {
  return [NSString stringWithUTF8String:text.c_str()];
}

std::string ToStdString(NSString* text) {
  const char* bytes = [text UTF8String];
  return bytes ? std::string(bytes) : std::string();
}

NSDictionary* ToNSDictionary(const mav_base::DictionaryValue& dictionary) {
  NSMutableDictionary* out = [NSMutableDictionary dictionary];
  for (const auto& item : dictionary.DictItems()) {
    NSString* key = ToNSString(item.first);
    if (!key)
      continue;
    const mav_base::Value& value = item.second;
    id converted = nil;
    switch (value.type()) {
      case mav_base::Value::Type::BOOLEAN:
        converted = [NSNumber numberWithBool:value.GetBool()];
        break;
      case mav_base::Value::Type::INTEGER:
        converted = [NSNumber numberWithInt:value.GetInt()];
        break;
      case mav_base::Value::Type::UINT32:
        converted = [NSNumber numberWithUnsignedInt:value.GetUint32()];
        break;
      case mav_base::Value::Type::INT64:
        converted = [NSNumber numberWithLongLong:value.GetInt64()];
        break;
      case mav_base::Value::Type::UINT64:
        converted = [NSNumber numberWithUnsignedLongLong:value.GetUint64()];
        break;
      case mav_base::Value::Type::FLOAT:
        converted = [NSNumber numberWithFloat:value.GetFloat()];
        break;
      case mav_base::Value::Type::DOUBLE:
        converted = [NSNumber numberWithDouble:value.GetDouble()];
        break;
      case mav_base::Value::Type::STRING:
        converted = ToNSString(value.GetString());
        break;
      default:
        break;
    }
    if (converted)
      [out setObject:converted forKey:key];
  }
  return out;
}

V2ZyLiveVideoFrame* ToV2VideoFrame(const video::NativePixelFrame& frame) {
  NSInteger format = 0;
  switch (frame.GetPixelFormat()) {
    case video::kPixelFormatI420:
      format = 1;
      break;
    case video::kPixelFormatNV12:
      format = 2;
      break;
    case video::kPixelFormatBGRA:
      format = 3;
      break;
    default:
      LOG(WARNING) << "Invaild format.";
      return nil;
  }
  V2ZyLiveVideoFrame* out = [[[V2ZyLiveVideoFrame alloc] init] autorelease];
  out.pixelFormat = format;
  out.width = static_cast<NSUInteger>(frame.GetWidth());
  out.height = static_cast<NSUInteger>(frame.GetHeight());
  switch (frame.GetBufferType()) {
    case video::kBufferTypePixelBuffer:
      out.bufferType = 1;
      out.pixelBuffer = static_cast<CVPixelBufferRef>(frame.GetCVPixelBuffer());
      break;
    case video::kBufferTypeByteBuffer: {
      out.bufferType = 2;
      const uint8_t* bytes = frame.GetBufferAddress();
      const uint32_t length = frame.GetBufferLength();
      if (bytes && length)
        out.data = [NSData dataWithBytes:bytes length:length];
      break;
    }
    default:
      break;
  }
  return out;
}

V2ZyLivePlayerStatistics* ToV2Statistics(const PlayerStats& stats) {
  V2ZyLivePlayerStatistics* out =
      [[[V2ZyLivePlayerStatistics alloc] init] autorelease];
  const PlayerNetworkStats& network = stats.network;
  const video::RangedStats& video = stats.video_stream.ranged;
  out.appCpu = stats.app_cpu;
  out.systemCpu = stats.device_cpu;
  out.rtt = static_cast<NSUInteger>(network.rtt_ms);
  out.audioBitrate = network.audio_bitrate;
  out.videoBitrate = network.video_bitrate;
  out.fps = static_cast<NSUInteger>(video.render_fps);
  out.width = static_cast<NSUInteger>(video.render_width);
  out.height = static_cast<NSUInteger>(video.render_height);
  out.audioPacketLoss = static_cast<NSUInteger>(network.audio_final_loss_rate);
  out.videoPacketLoss = static_cast<NSUInteger>(network.video_final_loss_rate);
  out.jitterBufferDelay = static_cast<NSUInteger>(network.audio_cache_ms);
  out.audioTotalBlockTime = static_cast<NSUInteger>(network.audio_stall_ms);
  out.audioBlockRate = static_cast<NSUInteger>(network.audio_stall_percent);
  out.videoTotalBlockTime = static_cast<NSUInteger>(network.video_stall_ms);
  out.videoBlockRate = static_cast<NSUInteger>(network.video_stall_percent);
  return out;
}

}  // namespace live
}  // namespace mavel
