// VexaPipelineClient: the statistics, volume and network-quality reports
// and the video and audio data callbacks, turned into the delegates' calls.
#import "sdk/vexa/objc/vexa_pipeline_client.h"

#import "sdk/vexa/objc/vexa_cloud_def_convert.h"
#import "sdk/vexa/objc/vexa_pipeline_client_delegates.h"
#include "sdk/vexa/pipeline_conversions.h"

namespace mavel {
namespace vexa {

using pipeline_client_internal::Answers;
using pipeline_client_internal::Load;
using pipeline_client_internal::Retained;

void VexaPipelineClient::OnUserVoiceVolume(
    const std::vector<internal::VexaVolumeInfo>& volumes,
    uint32_t total_volume) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onUserVoiceVolume:totalVolume:)))
      return;
    NSMutableArray* list = [NSMutableArray arrayWithCapacity:volumes.size()];
    for (const internal::VexaVolumeInfo& volume : volumes) {
      VexaVolumeInfo* info = [[[VexaVolumeInfo alloc] init] autorelease];
      // The local user has no id.
      info.userId =
          volume.user_id.empty() ? nil : STDStringToNSString(volume.user_id);
      info.volume = volume.volume;
      info.vad = volume.vad;
      NSMutableArray* spectrum = [NSMutableArray array];
      for (float value : volume.spectrum_data)
        [spectrum addObject:[NSNumber numberWithFloat:value]];
      info.spectrumData = spectrum;
      [list addObject:info];
    }
    Retained d(Load(room_delegate_));
    [d.get() onUserVoiceVolume:list totalVolume:total_volume];
  }
}

void VexaPipelineClient::OnStatsCollected(
    const internal::VexaStatistics& statistics) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onStatistics:)))
      return;
    VexaStatistics* stats = [[[VexaStatistics alloc] init] autorelease];
    stats.appCpu = statistics.app_cpu;
    stats.systemCpu = statistics.system_cpu;
    stats.upLoss = statistics.up_loss;
    stats.downLoss = statistics.down_loss;
    stats.rtt = statistics.rtt;
    stats.gatewayRtt = statistics.gateway_rtt;
    stats.sentBytes = statistics.sent_bytes;
    stats.receivedBytes = statistics.received_bytes;
    NSMutableArray* locals = [NSMutableArray array];
    NSMutableArray* remotes = [NSMutableArray array];
    stats.localStatistics = locals;
    stats.remoteStatistics = remotes;
    for (const internal::VexaLocalStatistics& l : statistics.local_statistics) {
      VexaLocalStatistics* local =
          [[[VexaLocalStatistics alloc] init] autorelease];
      local.width = l.width;
      local.height = l.height;
      local.frameRate = l.frame_rate;
      local.videoBitrate = l.video_bitrate;
      local.audioSampleRate = l.audio_sample_rate;
      local.audioBitrate = l.audio_bitrate;
      local.streamType = l.stream_type;
      local.audioCaptureState = l.audio_capture_state;
      [locals addObject:local];
    }
    for (const internal::VexaRemoteStatistics& r :
         statistics.remote_statistics) {
      VexaRemoteStatistics* remote =
          [[[VexaRemoteStatistics alloc] init] autorelease];
      remote.userId =
          [[[NSString alloc] initWithCString:r.user_id.c_str()
                                    encoding:NSUTF8StringEncoding] autorelease];
      remote.audioPacketLoss = r.audio_packet_loss;
      remote.videoPacketLoss = r.video_packet_loss;
      remote.width = r.width;
      remote.height = r.height;
      remote.frameRate = r.frame_rate;
      remote.videoBitrate = r.video_bitrate;
      remote.audioSampleRate = r.audio_sample_rate;
      remote.audioBitrate = r.audio_bitrate;
      remote.jitterBufferDelay = r.jitter_buffer_delay;
      remote.point2PointDelay = r.point2point_delay;
      remote.audioTotalBlockTime = r.audio_total_block_time;
      remote.audioBlockRate = r.audio_block_rate;
      remote.videoTotalBlockTime = r.video_total_block_time;
      remote.videoBlockRate = r.video_block_rate;
      remote.finalLoss = 0;
      remote.remoteNetworkUplinkLoss = r.remote_network_uplink_loss;
      remote.remoteNetworkRTT = r.remote_network_rtt;
      remote.streamType = r.stream_type;
      [remotes addObject:remote];
    }
    Retained d(Load(room_delegate_));
    [d.get() onStatistics:stats];
  }
}

void VexaPipelineClient::OnNetworkQuality(
    const internal::VexaQualityInfo& local,
    const std::vector<internal::VexaQualityInfo>& remote) {
  @autoreleasepool {
    if (!RoomAnswers(@selector(onNetworkQuality:remoteQuality:)))
      return;
    VexaQualityInfo* mine = [[[VexaQualityInfo alloc] init] autorelease];
    mine.quality = local.quality;
    NSMutableArray* others = [NSMutableArray array];
    for (const internal::VexaQualityInfo& r : remote) {
      VexaQualityInfo* info = [[[VexaQualityInfo alloc] init] autorelease];
      info.userId =
          [[[NSString alloc] initWithCString:r.user_id.c_str()
                                    encoding:NSUTF8StringEncoding] autorelease];
      info.quality = r.quality;
      [others addObject:info];
    }
    Retained d(Load(room_delegate_));
    [d.get() onNetworkQuality:mine remoteQuality:others];
  }
}

std::shared_ptr<video::NativePixelFrame>
VexaPipelineClient::OnPreprocessVideoFrame(
    internal::VexaVideoStreamType type,
    std::shared_ptr<video::NativePixelFrame> source,
    std::shared_ptr<video::NativePixelFrame> destination) {
  @autoreleasepool {
    if (!Answers(Load(preprocess_delegate_), @selector(onProcessVideoFrame:
                                                                  dstFrame:))) {
      return nullptr;
    }
    // Made once: preprocessing runs for every captured frame.
    if (!preprocess_source_)
      preprocess_source_ = [[VexaVideoFrame alloc] init];
    if (!preprocess_destination_)
      preprocess_destination_ = [[VexaVideoFrame alloc] init];
    [preprocess_source_ copyFromNativePixelFrame:source];
    [preprocess_destination_ copyFromNativePixelFrame:destination];
    {
      Retained d(Load(preprocess_delegate_));
      [d.get() onProcessVideoFrame:preprocess_source_
                          dstFrame:preprocess_destination_];
    }
    return [preprocess_destination_ toNativePixelFrame:destination];
  }
}

void VexaPipelineClient::OnGLContextDestroy() {
  @autoreleasepool {
    if (!Answers(Load(preprocess_delegate_), @selector(onGLContextDestory)))
      return;
    Retained d(Load(preprocess_delegate_));
    [d.get() onGLContextDestory];
  }
}

void VexaPipelineClient::OnRenderVideoFrame(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {
  @autoreleasepool {
    const ::vexa::ChannelId key(user_id, TransferVexaVideoStreamType(type));
    id delegate = nil;
    {
      mav_base::AutoLock hold(lock_);
      auto it = render_delegates_.find(key);
      if (it != render_delegates_.end())
        delegate = [it->second retain];
    }
    if (Answers(delegate, @selector(onRenderVideoFrame:userId:streamType:))) {
      VexaVideoFrame* shown = [[[VexaVideoFrame alloc] init] autorelease];
      [shown copyFromNativePixelFrame:frame];
      [delegate onRenderVideoFrame:shown
                            userId:STDStringToNSString(user_id)
                        streamType:static_cast<NSInteger>(type)];
    }
    [delegate release];
  }
}

void VexaPipelineClient::OnCaptureProcessedData(audio::AudioFrame* frame) {
  @autoreleasepool {
    if (!AudioAnswers(@selector(onCapturedRawAudioFrame:)))
      return;
    VexaAudioFrame* shown = ToVexaAudioFrame(frame);
    Retained d(Load(audio_frame_delegate_));
    [d.get() onCapturedRawAudioFrame:shown];
  }
}

void VexaPipelineClient::OnPlayoutData(audio::AudioFrame* frame) {
  @autoreleasepool {
    if (!AudioAnswers(@selector(onMixedPlayAudioFrame:)))
      return;
    VexaAudioFrame* shown = ToVexaAudioFrame(frame);
    Retained d(Load(audio_frame_delegate_));
    [d.get() onMixedPlayAudioFrame:shown];
  }
}

void VexaPipelineClient::OnMixedAllData(audio::AudioFrame* frame) {
  @autoreleasepool {
    if (!AudioAnswers(@selector(onMixedAllAudioFrame:)))
      return;
    VexaAudioFrame* shown = ToVexaAudioFrame(frame);
    Retained d(Load(audio_frame_delegate_));
    [d.get() onMixedAllAudioFrame:shown];
  }
}

void VexaPipelineClient::OnLocalAudioStreamData(audio::AudioFrame* frame) {
  @autoreleasepool {
    if (!AudioAnswers(@selector(onLocalProcessedAudioFrame:)))
      return;
    VexaAudioFrame* shown = ToVexaAudioFrame(frame);
    {
      Retained d(Load(audio_frame_delegate_));
      [d.get() onLocalProcessedAudioFrame:shown];
    }
    NSData* extra = shown.extraData;
    if (extra.length == 0)
      return;
    if (extra.length > kMaxAudioExtraDataLength) {
      LOG(WARNING) << "Audioframe.extraData length need to be under 100!";
      return;
    }
    frame->SetExtraData(static_cast<const uint8_t*>(extra.bytes), extra.length);
  }
}

void VexaPipelineClient::OnRemoteAudioStreamData(audio::AudioFrame* frame,
                                                 const std::string& user_id) {
  @autoreleasepool {
    if (!AudioAnswers(@selector(onRemoteUserAudioFrame:userId:)))
      return;
    VexaAudioFrame* shown = ToVexaAudioFrame(frame);
    if (frame->GetExtraSize() > 0) {
      const CopyOnWriteBuffer extra(frame->MoveExtraData());
      shown.extraData = [NSData dataWithBytes:extra.cdata()
                                       length:extra.size()];
    }
    NSString* user =
        [[[NSString alloc] initWithCString:user_id.c_str()
                                  encoding:NSUTF8StringEncoding] autorelease];
    Retained d(Load(audio_frame_delegate_));
    [d.get() onRemoteUserAudioFrame:shown userId:user];
  }
}

}  // namespace vexa
}  // namespace mavel
