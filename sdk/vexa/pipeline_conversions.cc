#include "sdk/vexa/pipeline_conversions.h"

#include "base/time/time.h"
#include "vexa/internal/ntp_reliability.h"

namespace mavel {
namespace vexa {

namespace {

// Microseconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kWindowsToUnixEpochUs = 11644473600000000;

}  // namespace

video::VideoStreamType ToVideoStreamType(::vexa::StreamType type) {
  switch (static_cast<uint32_t>(type)) {
    case 3:
      return video::kVideoStreamTypeLow;
    case 4:
      return video::kVideoStreamTypeCustom;
    case 7:
      return video::kVideoStreamTypeSub;
    default:
      // 5 and 6 as well: the engine's other main-stream numbers.
      return video::kVideoStreamTypeHigh;
  }
}

video::VideoStreamType ToVideoStreamType(internal::VexaVideoStreamType type) {
  switch (type) {
    case internal::kVexaVideoStreamTypeSmall:
      return video::kVideoStreamTypeLow;
    case internal::kVexaVideoStreamTypeSub:
      return video::kVideoStreamTypeSub;
    default:
      return video::kVideoStreamTypeHigh;
  }
}

internal::VexaVideoStreamType ToVexaStreamType(video::VideoStreamType type) {
  switch (type) {
    case video::kVideoStreamTypeLow:
      return internal::kVexaVideoStreamTypeSmall;
    case video::kVideoStreamTypeSub:
      return internal::kVexaVideoStreamTypeSub;
    default:
      return internal::kVexaVideoStreamTypeBig;
  }
}

internal::VexaVideoStreamType ToVexaStreamType(::vexa::StreamType type) {
  switch (static_cast<uint32_t>(type)) {
    case 3:
      return internal::kVexaVideoStreamTypeSmall;
    case 4:
      return internal::kVexaVideoStreamTypeCustom;
    case 7:
      return internal::kVexaVideoStreamTypeSub;
    default:
      return internal::kVexaVideoStreamTypeBig;
  }
}

::vexa::StreamType TransferVexaVideoStreamType(
    internal::VexaVideoStreamType type) {
  switch (type) {
    case internal::kVexaVideoStreamTypeBig:
      return ::vexa::kStreamTypeBigVideo;
    case internal::kVexaVideoStreamTypeSmall:
      return ::vexa::kStreamTypeSmallVideo;
    case internal::kVexaVideoStreamTypeSub:
      return ::vexa::kStreamTypeSubVideo;
    case internal::kVexaVideoStreamTypeCustom:
      return ::vexa::kStreamTypeCustomData;
  }
  return static_cast<::vexa::StreamType>(0);
}

audio::AudioQuality VexaAudioQualityToAudioQuality(
    internal::VexaAudioQuality quality) {
  switch (quality) {
    case internal::kVexaAudioQualitySpeech:
      return audio::kAudioQualitySpeech;
    case internal::kVexaAudioQualityDefault:
      return audio::kAudioQualityDefault;
    case internal::kVexaAudioQualityMusic:
      return audio::kAudioQualityMusic;
  }
  return audio::kAudioQualityUnknown;
}

audio::AppScene VexaAppSceneToAppScene(internal::VexaAppScene scene) {
  switch (scene) {
    case internal::kVexaAppSceneLive:
      return audio::kAppSceneLive;
    case internal::kVexaAppSceneAudioCall:
      return audio::kAppSceneAudioCall;
    case internal::kVexaAppSceneVoiceChatRoom:
      return audio::kAppSceneVoiceChatRoom;
    default:
      return audio::kAppSceneVideoCall;
  }
}

LogSetting::LogLevel TransferVexaLogLevel(internal::VexaLogLevel level) {
  switch (level) {
    case internal::kVexaLogLevelVerbose:
      return LogSetting::kLogLevelVerbose;
    case internal::kVexaLogLevelDebug:
    case internal::kVexaLogLevelInfo:
      return LogSetting::kLogLevelInfo;
    case internal::kVexaLogLevelWarn:
      return LogSetting::kLogLevelWarning;
    case internal::kVexaLogLevelError:
      return LogSetting::kLogLevelError;
    case internal::kVexaLogLevelFatal:
      return LogSetting::kLogLevelFatal;
    case internal::kVexaLogLevelNone:
      return LogSetting::kLogLevelNone;
  }
  return LogSetting::kLogLevelInfo;
}

::vexa::internal::VideoQosPreference TransferVexaVideoQosPreference(
    internal::VexaVideoQosPreference preference) {
  return preference == internal::kVexaVideoQosPreferenceClear
             ? ::vexa::internal::kVideoQosPreferenceClear
             : ::vexa::internal::kVideoQosPreferenceSmooth;
}

internal::VexaAVStatusType ToVexaAVStatusType(
    ::vexa::StreamOutputStatus::Status status) {
  switch (status) {
    case ::vexa::StreamOutputStatus::kStatusLoading:
      return internal::kVexaAVStatusLoading;
    case ::vexa::StreamOutputStatus::kStatusPlaying:
      return internal::kVexaAVStatusPlaying;
    default:
      return internal::kVexaAVStatusStopped;
  }
}

internal::VexaAVStatusChangeReason ToVexaAVStatusChangeReason(
    ::vexa::StreamOutputStatus::Status status,
    ::vexa::StreamOutputStatus::StatusChangeReason reason) {
  using Status = ::vexa::StreamOutputStatus;
  switch (status) {
    case Status::kStatusStopped:
      if (reason == Status::kReasonLocal)
        return internal::kVexaAVStatusChangeReasonLocalStopped;
      if (reason == Status::kReasonRemote)
        return internal::kVexaAVStatusChangeReasonRemoteStopped;
      break;
    case Status::kStatusPlaying:
      if (reason == Status::kReasonDataFlow)
        return internal::kVexaAVStatusChangeReasonBufferingEnd;
      if (reason == Status::kReasonLocal)
        return internal::kVexaAVStatusChangeReasonLocalStarted;
      if (reason == Status::kReasonRemote)
        return internal::kVexaAVStatusChangeReasonRemoteStarted;
      break;
    case Status::kStatusLoading:
      if (reason == Status::kReasonDataFlow)
        return internal::kVexaAVStatusChangeReasonBufferingBegin;
      break;
    default:
      break;
  }
  return internal::kVexaAVStatusChangeReasonInternal;
}

::vexa::EventReport CreateEventReport(uint32_t id,
                                      const std::string& text,
                                      mav_base::Optional<uint32_t> first,
                                      mav_base::Optional<uint32_t> second,
                                      ::vexa::StreamType stream_type) {
  int64_t now_us = ::vexa::internal::GetNtpTimestamp1970Us();
  if (now_us == 0) {
    now_us = mav_base::Time::Now().ToDeltaSinceWindowsEpoch().InMicroseconds() -
             kWindowsToUnixEpochUs;
  }
  ::vexa::EventReport report(id, static_cast<uint64_t>(now_us / 1000));
  report.message = text;
  if (first.has_value())
    report.param1 = first.value();
  if (second.has_value())
    report.param2 = second.value();
  report.value = static_cast<int32_t>(stream_type);
  return report;
}

const char* EngineStreamTypeName(::vexa::StreamType type) {
  switch (type) {
    case ::vexa::kStreamTypeAudio:
      return "Audio";
    case ::vexa::kStreamTypeBigVideo:
      return "BigStream";
    case ::vexa::kStreamTypeSmallVideo:
      return "SmallStream";
    case ::vexa::kStreamTypeCustomData:
      return "CustomData";
    case ::vexa::kStreamTypeSubVideo:
      return "SubStream";
    default:
      return "Unknown";
  }
}

}  // namespace vexa
}  // namespace mavel
