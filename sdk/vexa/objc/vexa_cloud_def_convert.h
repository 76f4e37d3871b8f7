// The conversions between the Objective-C face's value classes and the
// engine's records: a Convert category per parameter class (the record the
// pipeline takes), the speed-test result and video frames back from the
// engine, and the small mappers of public numbers to engine ones.
//
// Pure functions of their input: they read the properties, keep no
// reference to the object and report no errors. Texts go as their UTF-8
// bytes (nil as empty); nested objects and list elements that are nil (or
// NSNull) give all-zero records. Any thread.
#ifndef SDK_VEXA_OBJC_VEXA_CLOUD_DEF_CONVERT_H_
#define SDK_VEXA_OBJC_VEXA_CLOUD_DEF_CONVERT_H_

#import <Foundation/Foundation.h>

#include <stdint.h>

#include <memory>
#include <string>

#include "sdk/vexa/internal/vexa_api_types.h"
#import "sdk/vexa/objc/vexa_cloud_def.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "video/common/native_pixel_frame.h"
#include "video/common/video_defines.h"

namespace mavel {

// The UTF-8 bytes of the text; empty for nil.
std::string NSStringToSTDString(NSString* text);

// Public numbers (NSInteger) to the engine's.
vexa::internal::VexaVideoStreamType ConvertStreamType(NSInteger type);
// Degrees; note the name.
int32_t ConvertRoation(NSInteger rotation);
video::FillMode ConvertFillMode(NSInteger mode);
video::MirrorMode ConvertMirrorMode(NSInteger mirror);
// Unknown public formats count as NV12 here (unlike
// [VexaVideoFrame convertToInnerFormat:]).
video::PixelFormat ConvertPixelFormat(NSInteger format);
video::BufferType ConvertBufferType(NSInteger type);
video::GSensorMode ConvertGSensorMode(NSInteger mode);
// The engine's log level (LogSetting::LogLevel) to the public level.
NSInteger ConvertLogLevel(int engine_level);

}  // namespace mavel

@interface VexaVideoEncParam (Convert)
- (mavel::vexa::internal::VexaVideoEncParams)convertToCppParams;
// The picture size of the resolution code in the resolution mode.
- (CGSize)resolution;
@end

@interface VexaRenderParams (Convert)
- (mavel::video::RenderParams)convertToCppParams;
@end

@interface VexaNetworkQosParam (Convert)
- (mavel::vexa::internal::VexaNetworkQosParam)convertToCppParams;
@end

@interface VexaPublishCDNParam (Convert)
- (vexa::ThirdPartyCdnConfig)convertToCppParams;
@end

@interface VexaTranscodingConfig (Convert)
- (vexa::MixedTranscodingConfig)convertToCppParams;
- (int32_t)convertMixedMode:(NSInteger)mode;
@end

@interface VexaMixUser (Convert)
- (vexa::MixedUserConfig)convertToCppParams;
- (int32_t)convertInputType:(NSUInteger)type;
@end

@interface VexaAudioParallelParams (Convert)
- (vexa::RemoteAudioSelectorParams)convertToCppParams;
@end

@interface VexaSpeedTestParams (Convert)
- (vexa::SpeedTestParams)convertToCppParams;
@end

@interface VexaPublishCdnUrl (Convert)
- (vexa::PublishCdnUrl)convertToCppParams;
@end

@interface VexaUser (Convert)
- (vexa::VexaUser)convertToCppParams;
@end

@interface VexaVideoLayout (Convert)
- (vexa::VideoLayout)convertToCppParams;
- (uint32_t)convertRenderMode:(NSInteger)mode;
@end

@interface VexaWatermark (Convert)
- (vexa::WaterMark)convertToCppParams;
@end

@interface VexaPublishTarget (Convert)
- (vexa::PublishTarget)convertToCppParams;
- (uint32_t)convertPublishMode:(NSUInteger)mode;
@end

@interface VexaStreamEncoderParam (Convert)
- (std::shared_ptr<vexa::StreamEncoderParam>)convertToCppParams;
@end

@interface VexaStreamMixingConfig (Convert)
- (std::shared_ptr<vexa::StreamMixingConfig>)convertToCppParams;
@end

@interface VexaSpeedTestResult (Convert)
- (instancetype)initWithCppParams:(const vexa::SpeedInfo&)info;
@end

@interface VexaVideoFrame (Convert)
// A new engine frame of the app's frame; null for an unknown buffer type
// or when no frame can be made.
- (std::shared_ptr<mavel::video::NativePixelFrame>)convertToInnerFrame;
// Fills the receiver from an engine frame (byte frames as a copy).
- (void)copyFromNativePixelFrame:
    (const std::shared_ptr<mavel::video::NativePixelFrame>&)frame;
// The frame the app's processing left in the receiver: `incoming` itself
// (its bytes overwritten when the app wrote other bytes that fit) or a new
// frame over the app's texture or pixel buffer.
- (std::shared_ptr<mavel::video::NativePixelFrame>)toNativePixelFrame:
    (const std::shared_ptr<mavel::video::NativePixelFrame>&)incoming;
+ (NSInteger)convertPixelFormat:(int32_t)engineFormat;
+ (int32_t)convertToInnerFormat:(NSInteger)publicFormat;
@end

#endif  // SDK_VEXA_OBJC_VEXA_CLOUD_DEF_CONVERT_H_
