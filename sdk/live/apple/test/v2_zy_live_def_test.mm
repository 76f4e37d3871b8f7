#import "sdk/live/apple/v2_zy_live_def.h"

#include <string>

#include "gtest/gtest.h"

namespace {

std::string Str(NSString* text) {
  return text ? std::string([text UTF8String]) : std::string("nil");
}

// The description with the object's address put back as "P".
std::string Described(id object) {
  std::string text = Str([object description]);
  const std::string address = Str([NSString stringWithFormat:@"%p", object]);
  for (size_t at = text.find(address); at != std::string::npos;
       at = text.find(address))
    text.replace(at, address.size(), "P");
  return text;
}

TEST(V2ZyLiveDefTest, EncoderBitRatesFollowTheResolutionIndex) {
  struct Case {
    NSInteger resolution;
    int bitrate, min_bitrate;
  };
  const Case kCases[] = {
      {0, 150, 100},   {1, 300, 200},   {2, 525, 350},     {3, 375, 250},
      {4, 600, 400},   {5, 900, 600},   {6, 400, 250},     {7, 550, 350},
      {8, 900, 500},   {9, 1500, 800},  {10, 1800, 1000},  {11, 3000, 2500},
      {12, 1500, 800}, {-1, 1500, 800}, {1000, 1500, 800},
  };
  @autoreleasepool {
    for (const Case& c : kCases) {
      V2ZyLiveVideoEncoderParam* param = [[[V2ZyLiveVideoEncoderParam alloc]
          initWith:c.resolution] autorelease];
      EXPECT_EQ(c.resolution, param.videoResolution);
      EXPECT_EQ(1, param.videoResolutionMode);
      EXPECT_EQ(15, param.videoFps);
      EXPECT_EQ(c.bitrate, param.videoBitrate) << c.resolution;
      EXPECT_EQ(c.min_bitrate, param.minVideoBitrate) << c.resolution;
    }
    V2ZyLiveVideoEncoderParam* plain =
        [[[V2ZyLiveVideoEncoderParam alloc] init] autorelease];
    EXPECT_EQ(9, plain.videoResolution);
    EXPECT_EQ(1500, plain.videoBitrate);
    EXPECT_EQ(
        "V2ZyLiveVideoEncoderParam:P{videoResolution:9,videoResolutionMode:1,"
        "videoFps:15,videoBitrate:1500,minVideoBitrate:800}",
        Described(plain));
  }
}

TEST(V2ZyLiveDefTest, InitsAndDescriptionsGiveTheirDefaults) {
  @autoreleasepool {
    V2ZyLiveAudioFrame* audio = [[[V2ZyLiveAudioFrame alloc] init] autorelease];
    V2ZyLiveMixStream* mix = [[[V2ZyLiveMixStream alloc] init] autorelease];
    V2ZyLiveTranscodingConfig* transcoding =
        [[[V2ZyLiveTranscodingConfig alloc] init] autorelease];
    V2ZyLiveLocalRecordingParams* recording =
        [[[V2ZyLiveLocalRecordingParams alloc] init] autorelease];
    V2ZyLiveLogConfig* log = [[[V2ZyLiveLogConfig alloc] init] autorelease];
    V2ZyLivePusherStatistics* pusher =
        [[[V2ZyLivePusherStatistics alloc] init] autorelease];
    V2ZyLivePlayerStatistics* player =
        [[[V2ZyLivePlayerStatistics alloc] init] autorelease];
    V2ZyLiveStreamInfo* info = [[[V2ZyLiveStreamInfo alloc] init] autorelease];
    V2ZyLiveVideoFrame* video = [[[V2ZyLiveVideoFrame alloc] init] autorelease];
    V2ZyLiveAudioFrameObserverFormat* format =
        [[[V2ZyLiveAudioFrameObserverFormat alloc] init] autorelease];
    struct Case {
      const char* what;
      long long got, want;
    };
    const Case kCases[] = {
        {"audio sampleRate", audio.sampleRate, 48000},
        {"audio channel", audio.channel, 1},
        {"audio timestamp", static_cast<long long>(audio.timestamp), 0},
        {"mix zOrder", static_cast<long long>(mix.zOrder), 1},
        {"mix inputType", mix.inputType, 0},
        {"transcoding fps", static_cast<long long>(transcoding.videoFramerate),
         15},
        {"transcoding gop", static_cast<long long>(transcoding.videoGOP), 2},
        {"transcoding rate",
         static_cast<long long>(transcoding.audioSampleRate), 48000},
        {"transcoding audio bitrate",
         static_cast<long long>(transcoding.audioBitrate), 64},
        {"transcoding channels",
         static_cast<long long>(transcoding.audioChannels), 1},
        {"transcoding streams",
         static_cast<long long>([transcoding.mixStreams count]), 0},
        {"recording interval", recording.interval, -1},
        {"recording mode", static_cast<long long>(recording.recordMode), 0},
        {"log level", log.logLevel, 0},
        {"log file", log.enableLogFile, YES},
        {"log console", log.enableConsole, NO},
        {"log observer", log.enableObserver, NO},
        {"format rate", format.sampleRate, 0},
        {"format mode", format.mode, 0},
        {"video format", video.pixelFormat, 0},
    };
    for (const Case& c : kCases)
      EXPECT_EQ(c.want, c.got) << c.what;
    EXPECT_EQ("", Str(mix.userId));
    EXPECT_EQ(nil, mix.streamId);
    EXPECT_EQ(nil, transcoding.backgroundImage);
    EXPECT_EQ(nil, log.logPath);

    struct Description {
      id object;
      std::string want;
    };
    const std::string streams =
        Str([NSString stringWithFormat:@"%p", transcoding.mixStreams]);
    const Description kDescriptions[] = {
        {audio, "{data:(null) sampleRate:48000,channel:1},timestamp:0"},
        {mix,
         "V2ZyLiveMixStream:P{userId: , streamId: (null), x: 0 y:0, width: 0, "
         "height: 0 zOrder: 1 inputType: 0}\n"},
        {transcoding,
         "V2ZyLiveTranscodingConfig:P{videoWidth: 0, videoHeight: 0, "
         "videoBitrate: 0 videoFramerate:15, videoGOP: 2, backgroundColor: 0 "
         "audioSampleRate: 48000 audioBitrate: 64 audioChannels: 1 "
         "mixStreams:" +
             streams + "}\n"},
        {log,
         "V2ZyLiveLogConfig:P enableObserver:0 enableConsole:0             "
         "enableLogFile:1, logPath:(null)"},
        {pusher,
         "V2ZyLivePusherStatistics:P{CPU\tApp: 0%, Sys: 0%, Size: 0 x 0, "
         "fps: 0, Video: 0Kbps, Audio: 0Kbps}\n"},
        {player,
         "V2ZyLivePlayerStatistics:P{CPU\tApp: 0%, Sys: 0%, Size: 0 x 0, "
         "FPS: 0, Video: 0Kbps, Audio: 0Kbps}\n"},
        {info, "V2ZyLiveStreamInfo:P{width: 0, height: 0, url: (null)}\n"},
        {video, "V2ZyLiveVideoFrame:P{pixelFormat:0,bufferType:0,dataLen:0,"
                "pixelBuffer:(null),width:0,height:0,rotation:0}"},
    };
    for (const Description& d : kDescriptions)
      EXPECT_EQ(d.want, Described(d.object));

    // The audio frame prints its data object, not the length.
    audio.data = [NSData dataWithBytes:"\x01\x02" length:2];
    EXPECT_EQ("{data:" + Str([audio.data description]) +
                  " sampleRate:48000,channel:1},timestamp:0",
              Described(audio));
  }
}

TEST(V2ZyLiveDefTest, CopiesShareNoMutableParts) {
  @autoreleasepool {
    V2ZyLiveTranscodingConfig* config =
        [[[V2ZyLiveTranscodingConfig alloc] init] autorelease];
    V2ZyLiveMixStream* a = [[[V2ZyLiveMixStream alloc] init] autorelease];
    a.userId = @"u1";
    a.streamId = @"s1";
    a.x = 1;
    a.y = 2;
    a.width = 3;
    a.height = 4;
    a.zOrder = 5;
    a.inputType = 6;
    V2ZyLiveMixStream* b = [[[V2ZyLiveMixStream alloc] init] autorelease];
    b.userId = @"u2";
    config.mixStreams = @[ a, b ];
    config.videoWidth = 640;
    config.backgroundImage = @"bg";
    config.outputStreamId = @"out";
    V2ZyLiveTranscodingConfig* copy = [[config copy] autorelease];
    ASSERT_EQ(2u, [copy.mixStreams count]);
    EXPECT_EQ(640u, copy.videoWidth);
    EXPECT_EQ("bg", Str(copy.backgroundImage));
    EXPECT_EQ("out", Str(copy.outputStreamId));
    V2ZyLiveMixStream* first = [copy.mixStreams objectAtIndex:0];
    EXPECT_NE(a, first);
    EXPECT_NE(b, [copy.mixStreams objectAtIndex:1]);
    EXPECT_EQ("u1", Str(first.userId));
    EXPECT_EQ("s1", Str(first.streamId));
    EXPECT_EQ(1, first.x);
    EXPECT_EQ(2, first.y);
    EXPECT_EQ(3, first.width);
    EXPECT_EQ(4, first.height);
    EXPECT_EQ(5u, first.zOrder);
    EXPECT_EQ(6, first.inputType);
    EXPECT_EQ(
        "u2",
        Str(((V2ZyLiveMixStream*)[copy.mixStreams objectAtIndex:1]).userId));
    a.userId = @"changed";
    EXPECT_EQ("u1", Str(first.userId));

    V2ZyLiveLogConfig* log = [[[V2ZyLiveLogConfig alloc] init] autorelease];
    log.logLevel = 4;
    log.enableConsole = YES;
    log.enableObserver = YES;
    log.enableLogFile = NO;
    log.logPath = @"/tmp/x";
    V2ZyLiveLogConfig* log_copy = [[log copy] autorelease];
    EXPECT_NE(log, log_copy);
    EXPECT_EQ(4, log_copy.logLevel);
    EXPECT_TRUE(log_copy.enableConsole);
    EXPECT_TRUE(log_copy.enableObserver);
    EXPECT_FALSE(log_copy.enableLogFile);
    EXPECT_EQ("/tmp/x", Str(log_copy.logPath));
  }
}

TEST(V2ZyLiveDefTest, VideoFrameRetainsItsPixelBuffer) {
  zy_shim::CVPixelBufferRef first = nullptr;
  zy_shim::CVPixelBufferRef second = nullptr;
  ASSERT_EQ(0, zy_shim::CVPixelBufferCreate(
                   nullptr, 16, 16,
                   zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                   nullptr, &first));
  ASSERT_EQ(0, zy_shim::CVPixelBufferCreate(
                   nullptr, 16, 16,
                   zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                   nullptr, &second));
  @autoreleasepool {
    V2ZyLiveVideoFrame* frame = [[V2ZyLiveVideoFrame alloc] init];
    frame.pixelBuffer = first;
    EXPECT_EQ(2, zy_shim::CVShimPixelBufferRetainCount(first));
    frame.pixelBuffer = first;
    EXPECT_EQ(2, zy_shim::CVShimPixelBufferRetainCount(first));
    frame.pixelBuffer = second;
    EXPECT_EQ(1, zy_shim::CVShimPixelBufferRetainCount(first));
    EXPECT_EQ(2, zy_shim::CVShimPixelBufferRetainCount(second));
    [frame release];
    EXPECT_EQ(1, zy_shim::CVShimPixelBufferRetainCount(second));
  }
  zy_shim::CVPixelBufferRelease(first);
  zy_shim::CVPixelBufferRelease(second);
}

}  // namespace
