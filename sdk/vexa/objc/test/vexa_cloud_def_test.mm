#import "sdk/vexa/objc/vexa_cloud_def.h"

#include <string>

#include "gtest/gtest.h"

namespace {

std::string Str(NSString* text) {
  return text ? std::string([text UTF8String]) : std::string("nil");
}

TEST(VexaCloudDefTest, RoomParametersStartWithTheirDefaults) {
  @autoreleasepool {
    VexaParams* params = [[[VexaParams alloc] init] autorelease];
    VexaVideoEncParam* enc = [[[VexaVideoEncParam alloc] init] autorelease];
    VexaNetworkQosParam* qos = [[[VexaNetworkQosParam alloc] init] autorelease];
    VexaLocalRecordingParams* rec =
        [[[VexaLocalRecordingParams alloc] init] autorelease];
    VexaAudioVolumeEvaluateParams* vol =
        [[[VexaAudioVolumeEvaluateParams alloc] init] autorelease];
    VexaAudioParallelParams* parallel =
        [[[VexaAudioParallelParams alloc] init] autorelease];
    struct Case {
      const char* what;
      long long got, want;
    };
    const Case kCases[] = {
        {"role", params.role, 20},
        {"roomId", params.roomId, 0},
        {"videoResolution", enc.videoResolution, 108},
        {"resMode", enc.resMode, 1},
        {"videoFps", enc.videoFps, 15},
        {"videoBitrate", enc.videoBitrate, 500},
        {"preference", qos.preference, 2},
        {"controlMode", qos.controlMode, 1},
        {"recordType", static_cast<long long>(rec.recordType), 2},
        {"interval", rec.interval, -1},
        {"evaluate interval", static_cast<long long>(vol.interval), 300},
        {"includeUsers", static_cast<long long>(parallel.includeUsers.count),
         0},
    };
    for (const Case& c : kCases)
      EXPECT_EQ(c.want, c.got) << c.what;
    EXPECT_EQ("", Str(params.userId));
    EXPECT_EQ("", Str(params.userSig));
    EXPECT_EQ("", Str(params.privateMapKey));
    EXPECT_EQ("", Str(params.bussInfo));
    EXPECT_EQ(nil, params.strRoomId);
    EXPECT_EQ(nil, params.streamId);
    EXPECT_EQ(nil, params.userDefineRecordId);
    EXPECT_EQ(nil, enc.gop);
    EXPECT_EQ(nil, enc.codecType);
    EXPECT_EQ(
        "resolution: 108, resMode: 1, fps: 15, bitrate: 500, AdjustRes: 0",
        Str([enc description]));

    // Setters store what they are given.
    enc.videoFps = -5;
    params.role = 22;
    EXPECT_EQ(-5, enc.videoFps);
    EXPECT_EQ(22, params.role);

    VexaAudioEffectParam* effect =
        [[[VexaAudioEffectParam alloc] initWith:7 path:@"a.mp3"] autorelease];
    EXPECT_EQ(7, effect.effectId);
    EXPECT_EQ(100, effect.volume);
    EXPECT_EQ(0, effect.loopCount);
    EXPECT_FALSE(effect.publish);
    EXPECT_EQ("a.mp3", Str(effect.path));
    EXPECT_EQ(0, [[[VexaAudioEffectParam alloc] init] autorelease].volume);
  }
}

TEST(VexaCloudDefTest, CopiesAreIndependentWhereTheClassCopies) {
  @autoreleasepool {
    VexaParams* params = [[[VexaParams alloc] init] autorelease];
    NSMutableString* user = [NSMutableString stringWithString:@"u1"];
    params.userId = user;
    [user appendString:@"x"];
    EXPECT_EQ("u1", Str(params.userId));
    params.sdkAppId = 3;
    params.roomId = 9;
    params.strRoomId = @"r";
    params.streamId = @"s";
    params.userDefineRecordId = @"d";
    params.userSig = @"sig";
    params.privateMapKey = @"k";
    params.bussInfo = @"b";
    params.role = 21;
    VexaParams* copy = [[params copy] autorelease];
    EXPECT_NE(params, copy);
    EXPECT_EQ(3u, copy.sdkAppId);
    EXPECT_EQ(9u, copy.roomId);
    EXPECT_EQ(21, copy.role);
    EXPECT_EQ("r", Str(copy.strRoomId));
    EXPECT_EQ("s", Str(copy.streamId));
    EXPECT_EQ("d", Str(copy.userDefineRecordId));
    EXPECT_EQ("sig", Str(copy.userSig));
    EXPECT_EQ("k", Str(copy.privateMapKey));
    EXPECT_EQ("b", Str(copy.bussInfo));
    copy.userId = @"other";
    EXPECT_EQ("u1", Str(params.userId));

    VexaVolumeInfo* info = [[[VexaVolumeInfo alloc] init] autorelease];
    info.userId = @"v";
    info.volume = 40;
    info.vad = 1;
    info.spectrumData = @[ @1.0f, @2.0f, @3.0f ];
    VexaVolumeInfo* info_copy = [[info copy] autorelease];
    EXPECT_EQ("v", Str(info_copy.userId));
    EXPECT_EQ(40u, info_copy.volume);
    EXPECT_EQ(1, info_copy.vad);
    EXPECT_EQ(info.spectrumData, info_copy.spectrumData);

    // Stored identities are copies of what was passed in.
    VexaPublishTarget* target = [[[VexaPublishTarget alloc] init] autorelease];
    VexaVideoLayout* layout = [[[VexaVideoLayout alloc] init] autorelease];
    ASSERT_NE(nil, target.mixStreamIdentity);
    ASSERT_NE(nil, layout.fixedVideoUser);
    EXPECT_EQ("", Str(target.mixStreamIdentity.userId));
    EXPECT_EQ("", Str(layout.fixedVideoUser.strRoomId));
    VexaUser* given = [[[VexaUser alloc] init] autorelease];
    given.userId = @"mix";
    given.intRoomId = 5;
    target.mixStreamIdentity = given;
    layout.fixedVideoUser = given;
    given.userId = @"changed";
    EXPECT_EQ("mix", Str(target.mixStreamIdentity.userId));
    EXPECT_EQ("mix", Str(layout.fixedVideoUser.userId));
    VexaVideoLayout* layout_copy = [[layout copy] autorelease];
    EXPECT_NE(layout.fixedVideoUser, layout_copy.fixedVideoUser);
    EXPECT_EQ("mix", Str(layout_copy.fixedVideoUser.userId));
    EXPECT_EQ(5u, layout_copy.fixedVideoUser.intRoomId);
    EXPECT_EQ("", Str(layout_copy.fixedVideoUser.strRoomId));

    // A copied array shares its elements.
    VexaTranscodingConfig* config =
        [[[VexaTranscodingConfig alloc] init] autorelease];
    VexaMixUser* mix = [[[VexaMixUser alloc] init] autorelease];
    NSMutableArray* users = [NSMutableArray arrayWithObject:mix];
    config.mixUsers = users;
    [users addObject:[[[VexaMixUser alloc] init] autorelease]];
    mix.soundLevel = 7;
    ASSERT_EQ(1u, config.mixUsers.count);
    EXPECT_EQ(7, static_cast<VexaMixUser*>([config.mixUsers objectAtIndex:0])
                     .soundLevel);
  }
}

TEST(VexaCloudDefTest, MixingAndPublishingClassesStartWithTheirDefaults) {
  @autoreleasepool {
    VexaTranscodingConfig* config =
        [[[VexaTranscodingConfig alloc] init] autorelease];
    VexaMixUser* mix = [[[VexaMixUser alloc] init] autorelease];
    VexaPublishCdnUrl* url = [[[VexaPublishCdnUrl alloc] init] autorelease];
    VexaAudioFrame* audio = [[[VexaAudioFrame alloc] init] autorelease];
    VexaVideoFrame* video = [[[VexaVideoFrame alloc] init] autorelease];
    struct Case {
      const char* what;
      long long got, want;
    };
    const Case kCases[] = {
        {"videoFramerate", config.videoFramerate, 15},
        {"videoGOP", config.videoGOP, 2},
        {"audioSampleRate", config.audioSampleRate, 48000},
        {"audioBitrate", config.audioBitrate, 64},
        {"audioChannels", config.audioChannels, 1},
        {"audioCodec", config.audioCodec, 0},
        {"mixUsers", static_cast<long long>(config.mixUsers.count), 0},
        {"zOrder", mix.zOrder, 1},
        {"soundLevel", mix.soundLevel, 100},
        {"isInternalLine", url.isInternalLine, 1},
        {"sampleRate", audio.sampleRate, 48000},
        {"channels", audio.channels, 1},
        {"pixelFormat", video.pixelFormat, 0},
        {"bufferType", video.bufferType, 0},
        {"width", video.width, 0},
        {"timestamp", static_cast<long long>(video.timestamp), 0},
    };
    for (const Case& c : kCases)
      EXPECT_EQ(c.want, c.got) << c.what;
    EXPECT_NE(nil, config.mixUsers);
    EXPECT_EQ("", Str(config.backgroundImage));
    EXPECT_EQ("", Str(config.streamId));
    EXPECT_EQ(nil, mix.roomID);
    EXPECT_EQ("", Str(mix.userId));
    EXPECT_EQ("", Str(mix.image));
    EXPECT_EQ(nil, video.data);
    EXPECT_EQ(nullptr, video.pixelBuffer);
  }
}

TEST(VexaCloudDefTest, DescriptionsFillTheirFormats) {
  @autoreleasepool {
    VexaStatistics* stats = [[[VexaStatistics alloc] init] autorelease];
    stats.appCpu = 12;
    stats.systemCpu = 30;
    stats.rtt = 40;
    stats.receivedBytes = 1000;
    stats.sentBytes = 2000;
    stats.localStatistics = @[];
    stats.remoteStatistics = @[];
    const std::string text = Str([stats description]);
    const std::string want_start =
        "CPU\tApp: 12%, Sys: 30%,  RTT: 40, Receive: 1000B, Sent: 2000B\n"
        "Local: ";
    EXPECT_EQ(want_start, text.substr(0, want_start.size())) << text;

    VexaSpeedTestResult* result =
        [[[VexaSpeedTestResult alloc] init] autorelease];
    result.ip = @"1.2.3.4";
    result.quality = 2;
    result.upLostRate = 0.125f;
    result.rtt = 8;
    EXPECT_EQ(
        "ip: 1.2.3.4, quality: 2, upLostRate: 12.50%, downLostRate: 0.00%, "
        "rtt: 8",
        Str([result description]));

    VexaLocalStatistics* local =
        [[[VexaLocalStatistics alloc] init] autorelease];
    local.width = 640;
    local.height = 360;
    local.streamType = 2;
    EXPECT_EQ(
        "Size: 640 x 360, fps: 0, Video: 0Kbps, Audio: 0 Hz, 0 Kbps, Type: 2",
        Str([local description]));
    VexaRemoteStatistics* remote =
        [[[VexaRemoteStatistics alloc] init] autorelease];
    remote.userId = @"r";
    remote.point2PointDelay = 5;
    remote.audioTotalBlockTime = 6;
    EXPECT_EQ(
        "userId: r, Loss: 0%, Size: 0 x 0, fps: 0, Video: 0Kbps, Audio: 0 Hz, "
        "0 Kbps, jitter: 0 ms, p2p delay: 5 msAudio block 6ms 0%, Video block "
        "0ms 0%, Type: 0",
        Str([remote description]));
    VexaRenderParams* render = [[[VexaRenderParams alloc] init] autorelease];
    render.fillMode = 1;
    render.mirrorType = 2;
    EXPECT_EQ("fillMode: 1, rotation: 0, mirrorType: 2",
              Str([render description]));
    VexaSpeedTestParams* speed =
        [[[VexaSpeedTestParams alloc] init] autorelease];
    speed.sdkAppId = 4;
    speed.userId = @"u";
    speed.userSig = @"secret";
    speed.expectedUpBandwidth = 10;
    speed.expectedDownBandwidth = 20;
    EXPECT_EQ("sdkAppId: 4, userId: u, expectedUpBandwidth: 10, "
              "expectedDownBandwidth: 20",
              Str([speed description]));
  }
}

TEST(VexaCloudDefTest, PixelBufferKeyStoresThePointerWithoutRetaining) {
  zy_shim::CVPixelBufferRef buffer = nullptr;
  ASSERT_EQ(
      zy_shim::kCVReturnSuccess,
      zy_shim::CVPixelBufferCreate(
          nullptr, 4, 4, zy_shim::kCVPixelFormatType_32BGRA, nullptr, &buffer));
  @autoreleasepool {
    VexaVideoFrame* frame = [[[VexaVideoFrame alloc] init] autorelease];
    [frame setValue:reinterpret_cast<id>(buffer) forKey:@"pixelBuffer"];
    EXPECT_EQ(buffer, frame.pixelBuffer);
    EXPECT_EQ(1, zy_shim::CVShimPixelBufferRetainCount(buffer));
    [frame setValue:@5 forKey:@"width"];
    EXPECT_EQ(5u, frame.width);
    [frame setValue:@1 forUndefinedKey:@"pixelBuffer"];
    bool raised = false;
    @try {
      [frame setValue:@1 forKey:@"noSuchKey"];
    } @catch (NSException* e) {
      raised = true;
    }
    EXPECT_TRUE(raised);
  }
  EXPECT_EQ(1, zy_shim::CVShimPixelBufferRetainCount(buffer));
  zy_shim::CVPixelBufferRelease(buffer);
}

}  // namespace
