#import "sdk/vexa/objc/vexa_cloud_def_convert.h"

#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/vexa/objc/test/leak_check.h"
#include "video/common/native_pixel_frame_factory.h"

namespace {

using mavel::video::NativePixelFrame;
using mavel::video::NativePixelFrameCreateParams;

TEST(VexaCloudDefConvertTest, MappersTakeTheirFallbacks) {
  struct Case {
    const char* mapper;
    NSInteger in;
    long long want;
    long long got;
  };
  const Case kCases[] = {
      {"stream", 1, 1, mavel::ConvertStreamType(1)},
      {"stream", 2, 2, mavel::ConvertStreamType(2)},
      {"stream", 3, 0, mavel::ConvertStreamType(3)},
      {"rotation", 1, 90, mavel::ConvertRoation(1)},
      {"rotation", 3, 270, mavel::ConvertRoation(3)},
      {"rotation", 4, 0, mavel::ConvertRoation(4)},
      {"fill", 0, 0, mavel::ConvertFillMode(0)},
      {"fill", 5, 1, mavel::ConvertFillMode(5)},
      {"mirror", 2, 2, mavel::ConvertMirrorMode(2)},
      {"mirror", 3, 0, mavel::ConvertMirrorMode(3)},
      {"pixel", 0, -1, mavel::ConvertPixelFormat(0)},
      {"pixel", 1, 0, mavel::ConvertPixelFormat(1)},
      {"pixel", 3, 1, mavel::ConvertPixelFormat(3)},
      {"pixel", 7, 8, mavel::ConvertPixelFormat(7)},
      {"pixel", 9, 1, mavel::ConvertPixelFormat(9)},
      {"buffer", 2, 0, mavel::ConvertBufferType(2)},
      {"buffer", 3, 1, mavel::ConvertBufferType(3)},
      {"buffer", 1, 4, mavel::ConvertBufferType(1)},
      {"gsensor", 0, 0, mavel::ConvertGSensorMode(0)},
      {"gsensor", 2, 2, mavel::ConvertGSensorMode(2)},
      {"gsensor", 7, 1, mavel::ConvertGSensorMode(7)},
      {"log", 0, 0, mavel::ConvertLogLevel(0)},
      {"log", 1, 2, mavel::ConvertLogLevel(1)},
      {"log", 5, 6, mavel::ConvertLogLevel(5)},
      {"log", 6, 0, mavel::ConvertLogLevel(6)},
      {"to public", 0, 1, [VexaVideoFrame convertPixelFormat:0]},
      {"to public", 1, 5, [VexaVideoFrame convertPixelFormat:1]},
      {"to public", 8, 6, [VexaVideoFrame convertPixelFormat:8]},
      {"to public", 2, 0, [VexaVideoFrame convertPixelFormat:2]},
      {"to inner", 1, 0, [VexaVideoFrame convertToInnerFormat:1]},
      {"to inner", 5, 1, [VexaVideoFrame convertToInnerFormat:5]},
      {"to inner", 7, 8, [VexaVideoFrame convertToInnerFormat:7]},
      {"to inner", 3, -1, [VexaVideoFrame convertToInnerFormat:3]},
      {"to inner", 9, -1, [VexaVideoFrame convertToInnerFormat:9]},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, c.got) << c.mapper << " " << c.in;
  EXPECT_EQ("", mavel::NSStringToSTDString(nil));
  EXPECT_EQ("\xc3\xa9", mavel::NSStringToSTDString(@"\u00e9"));
}

TEST(VexaCloudDefConvertTest, EncoderParamsCarryOptionalsOnlyWhenSet) {
  @autoreleasepool {
    VexaVideoEncParam* enc = [[[VexaVideoEncParam alloc] init] autorelease];
    mavel::vexa::internal::VexaVideoEncParams p = [enc convertToCppParams];
    EXPECT_EQ(108, p.video_resolution.value());
    EXPECT_EQ(1, p.res_mode.value());
    EXPECT_EQ(15u, p.video_fps.value());
    EXPECT_EQ(500u, p.video_bitrate.value());
    EXPECT_EQ(0u, p.min_video_bitrate.value());
    EXPECT_EQ(0u, p.enable_adjust_resolution.value());
    EXPECT_FALSE(p.rc_method.has_value());
    EXPECT_FALSE(p.gop.has_value());
    EXPECT_FALSE(p.min_qp.has_value());
    EXPECT_FALSE(p.max_qp.has_value());
    EXPECT_FALSE(p.strategy.has_value());

    struct Case {
      int rc;
      NSNumber* codec;
      bool has_rc;
      int rc_method;
      int strategy;
    };
    const Case kCases[] = {
        {1, @1, true, mavel::video::kRcMethodCBR,
         mavel::video::kEncoderStrategyPreferHardware},
        {2, @2, true, mavel::video::kRcMethodVBR,
         mavel::video::kEncoderStrategyPreferSoftware},
        {3, @0, false, 0, mavel::video::kEncoderStrategyPreferSoftware},
    };
    for (const Case& c : kCases) {
      enc.rcMethod = c.rc;
      enc.codecType = c.codec;
      enc.gop = @3;
      enc.minQP = @10;
      enc.maxQP = @40;
      p = [enc convertToCppParams];
      EXPECT_EQ(c.has_rc, p.rc_method.has_value()) << c.rc;
      if (c.has_rc)
        EXPECT_EQ(c.rc_method, p.rc_method.value()) << c.rc;
      EXPECT_EQ(c.strategy, p.strategy.value()) << c.rc;
      EXPECT_EQ(3u, p.gop.value());
      EXPECT_EQ(10u, p.min_qp.value());
      EXPECT_EQ(40u, p.max_qp.value());
    }

    struct Size {
      NSInteger code, mode;
      int width, height;
    };
    const Size kSizes[] = {
        {50, 1, 120, 160},  {50, 0, 160, 120},    {51, 1, 120, 120},
        {108, 0, 640, 360}, {114, 1, 1080, 1920}, {5, 1, 270, 270},
        {999, 0, 120, 120},
    };
    for (const Size& s : kSizes) {
      enc.videoResolution = s.code;
      enc.resMode = s.mode;
      const CGSize size = [enc resolution];
      EXPECT_EQ(s.width, size.width) << s.code << "/" << s.mode;
      EXPECT_EQ(s.height, size.height) << s.code << "/" << s.mode;
    }
  }
}

TEST(VexaCloudDefConvertTest, MixingRecordsTakeRectanglesAndInputTypes) {
  @autoreleasepool {
    struct Case {
      NSUInteger input_type;
      BOOL pure_audio;
      NSInteger stream_type;
      uint32_t want_input, want_stream;
    };
    const Case kCases[] = {
        {0, YES, 0, 3, 2}, {0, NO, 1, 1, 3},  {7, YES, 2, 1, 7},
        {4, NO, 9, 4, 2},  {2, YES, 0, 2, 2},
    };
    for (const Case& c : kCases) {
      VexaMixUser* user = [[[VexaMixUser alloc] init] autorelease];
      user.userId = @"u";
      user.roomID = nil;
      user.rect = zy_shim::CGRectMake(1.9, 2.2, 100.7, -3.9);
      user.inputType = c.input_type;
      user.pureAudio = c.pure_audio;
      user.streamType = c.stream_type;
      const vexa::MixedUserConfig u = [user convertToCppParams];
      EXPECT_EQ(c.want_input, u.input_type) << c.input_type;
      EXPECT_EQ(c.want_stream, u.stream_type) << c.stream_type;
      EXPECT_FALSE(u.is_pure_audio);
      EXPECT_EQ(1u, u.x);
      EXPECT_EQ(2u, u.y);
      EXPECT_EQ(100u, u.width);
      EXPECT_EQ(static_cast<uint32_t>(-3), u.height);
      EXPECT_EQ(1u, u.layer);
      EXPECT_EQ(100u, u.sound_level);
      EXPECT_EQ("u", u.user_id);
      EXPECT_EQ("", u.room_id);
    }

    VexaTranscodingConfig* config =
        [[[VexaTranscodingConfig alloc] init] autorelease];
    config.mixUsers =
        @[ [[[VexaMixUser alloc] init] autorelease], [NSNull null] ];
    const NSInteger kModes[][2] = {{0, 1}, {2, 2}, {4, 4}, {5, 1}, {-1, 1}};
    for (const auto& m : kModes) {
      config.mode = m[0];
      EXPECT_EQ(static_cast<uint32_t>(m[1]),
                [config convertToCppParams].mixed_mode);
    }
    const vexa::MixedTranscodingConfig t = [config convertToCppParams];
    EXPECT_EQ(15u, t.framerate);
    EXPECT_EQ(2u, t.gop);
    EXPECT_EQ(48000u, t.sample_rate);
    ASSERT_EQ(2u, t.users.size());
    EXPECT_EQ(100u, t.users[0].sound_level);
    // The missing element is all zero, not the record's defaults.
    EXPECT_EQ(0u, t.users[1].sound_level);
    EXPECT_EQ(0u, t.users[1].stream_type);
    EXPECT_EQ("", t.background_url);
    EXPECT_EQ("", t.extra);

    VexaStreamMixingConfig* mixing =
        [[[VexaStreamMixingConfig alloc] init] autorelease];
    VexaVideoLayout* layout = [[[VexaVideoLayout alloc] init] autorelease];
    layout.rect = zy_shim::CGRectMake(10, 20, 30.5, 40);
    layout.zOrder = 3;
    layout.fillMode = 1;
    layout.fixedVideoStreamType = 2;
    layout.fixedVideoUser.userId = @"f";
    VexaWatermark* mark = [[[VexaWatermark alloc] init] autorelease];
    mark.watermarkUrl = @"w";
    mark.rect = zy_shim::CGRectMake(1, 2, 3, 4);
    mark.zOrder = 9;
    VexaUser* audio = [[[VexaUser alloc] init] autorelease];
    audio.userId = @"a";
    audio.intRoomId = 77;
    mixing.videoLayoutList = @[ layout, [NSNull null] ];
    mixing.audioMixUserList = @[ audio, [NSNull null] ];
    mixing.watermarkList = @[ mark ];
    mixing.backgroundImage = @"bg";
    const std::shared_ptr<vexa::StreamMixingConfig> s =
        [mixing convertToCppParams];
    ASSERT_TRUE(s);
    EXPECT_EQ("bg", s->background_url);
    ASSERT_EQ(2u, s->video_layouts.size());
    EXPECT_EQ(10u, s->video_layouts[0].coordinate.x);
    EXPECT_EQ(30u, s->video_layouts[0].coordinate.width);
    EXPECT_EQ(3, s->video_layouts[0].coordinate.layer);
    EXPECT_EQ(2u, s->video_layouts[0].render_mode);
    EXPECT_EQ(7u, s->video_layouts[0].fixed_stream_type);
    EXPECT_EQ("f", s->video_layouts[0].fixed_user.user_id);
    EXPECT_EQ(0u, s->video_layouts[1].fixed_stream_type);
    ASSERT_EQ(2u, s->audio_users.size());
    EXPECT_EQ(77u, s->audio_users[0].int_room_id);
    EXPECT_EQ("", s->audio_users[1].user_id);
    ASSERT_EQ(1u, s->watermarks.size());
    EXPECT_EQ("w", s->watermarks[0].url);
    EXPECT_EQ(4u, s->watermarks[0].coordinate.height);
    EXPECT_EQ(9, s->watermarks[0].coordinate.layer);
  }
}

TEST(VexaCloudDefConvertTest, PublishingAndSelectionRecords) {
  @autoreleasepool {
    VexaPublishTarget* target = [[[VexaPublishTarget alloc] init] autorelease];
    VexaPublishCdnUrl* url = [[[VexaPublishCdnUrl alloc] init] autorelease];
    url.rtmpUrl = @"rtmp://x";
    target.cdnUrlList = @[ url, [NSNull null] ];
    const NSUInteger kModes[][2] = {{0, 0}, {1, 1}, {4, 4}, {5, 0}};
    for (const auto& m : kModes) {
      target.mode = m[0];
      EXPECT_EQ(m[1], [target convertToCppParams].mode);
    }
    const vexa::PublishTarget t = [target convertToCppParams];
    ASSERT_EQ(2u, t.cdn_urls.size());
    EXPECT_EQ("rtmp://x", t.cdn_urls[0].url);
    EXPECT_TRUE(t.cdn_urls[0].is_internal_line);
    EXPECT_FALSE(t.cdn_urls[1].is_internal_line);
    EXPECT_EQ("", t.mix_stream_identity.user_id);

    VexaStreamEncoderParam* enc =
        [[[VexaStreamEncoderParam alloc] init] autorelease];
    enc.videoEncodedWidth = 320;
    enc.audioEncodedCodecType = 2;
    const std::shared_ptr<vexa::StreamEncoderParam> e =
        [enc convertToCppParams];
    EXPECT_EQ(320u, e->width);
    // Every field is overwritten, the record's own defaults included.
    EXPECT_EQ(0u, e->height);
    EXPECT_EQ(0u, e->sample_rate);
    EXPECT_EQ(2u, e->audio_codec);

    VexaAudioParallelParams* parallel =
        [[[VexaAudioParallelParams alloc] init] autorelease];
    parallel.maxCount = 3;
    parallel.includeUsers = @[ @"a", @"", @"b" ];
    const vexa::RemoteAudioSelectorParams sel = [parallel convertToCppParams];
    EXPECT_EQ(3u, sel.max_count);
    EXPECT_EQ(std::vector<std::string>({"a", "b"}), sel.default_selected_users);

    VexaPublishCDNParam* cdn = [[[VexaPublishCDNParam alloc] init] autorelease];
    cdn.appId = 5;
    cdn.bizId = 6;
    cdn.url = @"u";
    const vexa::ThirdPartyCdnConfig c = [cdn convertToCppParams];
    EXPECT_EQ(5u, c.app_id);
    EXPECT_EQ(6u, c.biz_id);
    EXPECT_EQ("u", c.url);
    EXPECT_EQ("", c.stream_id);

    VexaSpeedTestParams* speed =
        [[[VexaSpeedTestParams alloc] init] autorelease];
    speed.sdkAppId = 1;
    speed.userId = @"s";
    speed.expectedUpBandwidth = 100;
    const vexa::SpeedTestParams sp = [speed convertToCppParams];
    EXPECT_EQ(1u, sp.sdk_app_id);
    EXPECT_EQ("s", sp.user_id);
    EXPECT_EQ("", sp.user_sig);
    EXPECT_EQ(100u, sp.expected_up_bandwidth);
    EXPECT_FALSE(sp.has_expected_bandwidth);

    VexaRenderParams* render = [[[VexaRenderParams alloc] init] autorelease];
    render.rotation = 2;
    render.fillMode = 3;
    render.mirrorType = 1;
    const mavel::video::RenderParams r = [render convertToCppParams];
    EXPECT_EQ(180, r.rotation.value());
    EXPECT_EQ(1, r.render_mode.value());
    EXPECT_EQ(1, r.mirror_mode.value());
    EXPECT_FALSE(r.background_color.has_value());

    VexaNetworkQosParam* qos = [[[VexaNetworkQosParam alloc] init] autorelease];
    const mavel::vexa::internal::VexaNetworkQosParam q =
        [qos convertToCppParams];
    EXPECT_EQ(2, q.preference);
    EXPECT_EQ(1, q.control_mode);

    vexa::SpeedInfo info;
    info.success = true;
    info.ip = "10.0.0.1";
    info.up_lost_rate = 0.25f;
    info.rtt = 33;
    info.available_down_bandwidth = 900;
    info.quality = 4;
    VexaSpeedTestResult* result =
        [[[VexaSpeedTestResult alloc] initWithCppParams:info] autorelease];
    EXPECT_TRUE(result.success);
    EXPECT_EQ(std::string("10.0.0.1"), [result.ip UTF8String]);
    EXPECT_EQ(std::string(""), [result.errMsg UTF8String]);
    EXPECT_EQ(0.25f, result.upLostRate);
    EXPECT_EQ(33u, result.rtt);
    EXPECT_EQ(900, result.availableDownBandwidth);
    EXPECT_EQ(4, result.quality);
  }
}

std::shared_ptr<NativePixelFrame> ByteFrame(std::vector<uint8_t>* bytes) {
  NativePixelFrameCreateParams params;
  params.buffer_type = mavel::video::kBufferTypeByteBuffer;
  params.pixel_format = mavel::video::kPixelFormatI420;
  params.width = 4;
  params.height = 2;
  params.pts = 77;
  params.data = bytes->data();
  params.data_length = static_cast<uint32_t>(bytes->size());
  return mavel::video::CreateNativePixelFrame(params);
}

TEST(VexaCloudDefConvertTest, FramesGoBothWays) {
  @autoreleasepool {
    VexaVideoFrame* frame = [[[VexaVideoFrame alloc] init] autorelease];
    EXPECT_FALSE([frame convertToInnerFrame]);  // buffer type 0

    std::vector<uint8_t> bytes(12);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(i);
    frame.bufferType = 2;
    frame.pixelFormat = 1;
    frame.width = 4;
    frame.height = 2;
    frame.timestamp = 9;
    frame.data = [NSData dataWithBytes:bytes.data() length:bytes.size()];
    std::shared_ptr<NativePixelFrame> inner = [frame convertToInnerFrame];
    ASSERT_TRUE(inner);
    EXPECT_EQ(mavel::video::kBufferTypeByteBuffer, inner->GetBufferType());
    EXPECT_EQ(mavel::video::kPixelFormatI420, inner->GetPixelFormat());
    EXPECT_EQ(9, inner->GetPts());
    ASSERT_EQ(12u, inner->GetBufferLength());
    EXPECT_EQ(0, memcmp(inner->GetBufferAddress(), bytes.data(), 12));

    std::shared_ptr<NativePixelFrame> incoming = ByteFrame(&bytes);
    ASSERT_TRUE(incoming);
    VexaVideoFrame* shown = [[[VexaVideoFrame alloc] init] autorelease];
    [shown copyFromNativePixelFrame:incoming];
    EXPECT_EQ(2, shown.bufferType);
    EXPECT_EQ(1, shown.pixelFormat);
    EXPECT_EQ(4u, shown.width);
    EXPECT_EQ(77u, shown.timestamp);
    ASSERT_EQ(12u, shown.data.length);
    EXPECT_NE([shown.data bytes], incoming -> GetBufferAddress());

    // Longer data than the incoming buffer: the incoming frame untouched.
    std::vector<uint8_t> longer(13, 0xEE);
    shown.data = [NSData dataWithBytes:longer.data() length:longer.size()];
    EXPECT_EQ(incoming, [shown toNativePixelFrame:incoming]);
    EXPECT_EQ(0, incoming->GetBufferAddress()[0]);
    // Data that fits is copied into the incoming frame.
    std::vector<uint8_t> fits(12, 0xAB);
    shown.data = [NSData dataWithBytes:fits.data() length:fits.size()];
    EXPECT_EQ(incoming, [shown toNativePixelFrame:incoming]);
    EXPECT_EQ(0xAB, incoming->GetBufferAddress()[11]);

    // A pixel-buffer frame replaced by the app's own buffer.
    zy_shim::CVPixelBufferRef a = nullptr;
    zy_shim::CVPixelBufferRef b = nullptr;
    ASSERT_EQ(
        0, zy_shim::CVPixelBufferCreate(
               nullptr, 4, 4, zy_shim::kCVPixelFormatType_32BGRA, nullptr, &a));
    ASSERT_EQ(
        0, zy_shim::CVPixelBufferCreate(
               nullptr, 4, 4, zy_shim::kCVPixelFormatType_32BGRA, nullptr, &b));
    NativePixelFrameCreateParams params;
    params.buffer_type = mavel::video::kBufferTypePixelBuffer;
    params.data = a;
    std::shared_ptr<NativePixelFrame> pb =
        mavel::video::CreateNativePixelFrame(params);
    ASSERT_TRUE(pb);
    VexaVideoFrame* app = [[[VexaVideoFrame alloc] init] autorelease];
    [app copyFromNativePixelFrame:pb];
    EXPECT_EQ(1, app.bufferType);
    EXPECT_EQ(a, app.pixelBuffer);
    EXPECT_EQ(pb, [app toNativePixelFrame:pb]);
    app.pixelBuffer = b;
    app.timestamp = 5;
    std::shared_ptr<NativePixelFrame> replaced = [app toNativePixelFrame:pb];
    ASSERT_TRUE(replaced);
    EXPECT_NE(pb, replaced);
    EXPECT_EQ(b, replaced->GetCVPixelBuffer());
    EXPECT_EQ(5, replaced->GetPts());
    pb.reset();
    replaced.reset();
    zy_shim::CVPixelBufferRelease(a);
    zy_shim::CVPixelBufferRelease(b);
  }
}

TEST(VexaCloudDefConvertTest, ConversionsKeepNoCopies) {
  for (int i = 0; i < 200; ++i) {
    @autoreleasepool {
      VexaTranscodingConfig* config =
          [[[VexaTranscodingConfig alloc] init] autorelease];
      VexaMixUser* user = [[[VexaMixUser alloc] init] autorelease];
      user.userId = [NSString stringWithFormat:@"user%d", i];
      config.mixUsers = @[ user ];
      [config convertToCppParams];
      VexaStreamMixingConfig* mixing =
          [[[VexaStreamMixingConfig alloc] init] autorelease];
      mixing.videoLayoutList =
          @[ [[[VexaVideoLayout alloc] init] autorelease] ];
      [mixing convertToCppParams];
      VexaPublishTarget* target =
          [[[VexaPublishTarget alloc] init] autorelease];
      target.mixStreamIdentity = [[[VexaUser alloc] init] autorelease];
      [target convertToCppParams];
      VexaVideoLayout* layout = [[[VexaVideoLayout alloc] init] autorelease];
      [[layout copy] release];
      VexaParams* params = [[[VexaParams alloc] init] autorelease];
      [[params copy] release];
    }
  }
  EXPECT_EQ(0, vexa_objc_test::LeakedNow());
}

}  // namespace
