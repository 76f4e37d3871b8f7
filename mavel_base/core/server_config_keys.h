// The persisted-storage keys of the server configuration records, one per
// field the server sets, for the configuration reader that caches them from
// one run to the next. Constants only; usable from any thread.
#ifndef MAVEL_BASE_CORE_SERVER_CONFIG_KEYS_H_
#define MAVEL_BASE_CORE_SERVER_CONFIG_KEYS_H_

namespace mavel {
namespace server_config_keys {

// AudioConfigCommon.
inline constexpr char kAudioForceSampleRate[] =
    "Mavel.Audio.common.force.sample.rate";
inline constexpr char kAudioForceChannels[] =
    "Mavel.Audio.common.force.channels";
inline constexpr char kAudioForceBitrateKbps[] =
    "Mavel.Audio.common.force.bitrate.kbps";
inline constexpr char kAudioForceEncodeMode[] =
    "Mavel.Audio.common.force.encode.mode";
inline constexpr char kAudioForceSystemType[] =
    "Mavel.Audio.common.force.system.type";
inline constexpr char kAudioAecLevel[] = "Mavel.Audio.common.aec.level";
inline constexpr char kAudioAnsLevel[] = "Mavel.Audio.common.ans.level";
inline constexpr char kAudioAgcLevel[] = "Mavel.Audio.common.agc.level";
inline constexpr char kAudioEnableSync3A[] =
    "Mavel.Audio.common.enable.sync.3a";
inline constexpr char kAudioDspFeedStrategy[] =
    "Mavel.Audio.common.dsp.feed.strategy";
inline constexpr char kAudioAi3AEnableStrategy[] =
    "Mavel.Audio.common.ai.3a.enable.strategy";
inline constexpr char kAudioEnableDeviceAbnormalDetection[] =
    "Mavel.Audio.common.enable.device.abnormal.detection";
inline constexpr char kAudioRestartDeviceOnException[] =
    "Mavel.Audio.common.restart.device.on.exception";
inline constexpr char kAudioMinRestartDeviceIntervalMs[] =
    "Mavel.Audio.common.min.restart.device.min.interval.ms";
inline constexpr char kAudioMaxStreamToPlay[] =
    "Mavel.Audio.common.max.stream.to.play";
inline constexpr char kAudioEnableFixedGain[] =
    "Mavel.Audio.common.enable.fixed.gain";
inline constexpr char kAudioEnableVad[] = "Mavel.Audio.common.enable.vad";
inline constexpr char kAudioHowlingProcessType[] =
    "Mavel.Audio.common.howling.process.type";
inline constexpr char kAudioDropEcBeginningReference[] =
    "Mavel.Audio.common.drop.ec.beginning.reference";
inline constexpr char kAudioEchoDetectionMode[] =
    "Mavel.Audio.common.enable.echodetectionmode";

// AudioConfigiOS.
inline constexpr char kAudioIosEnableHookAudioSession[] =
    "Mavel.Audio.ios.enable.hook.audio.session";
inline constexpr char kAudioIosEnableInactivateAudioSession[] =
    "Mavel.Audio.ios.enable.inactive.audio.session";
inline constexpr char kAudioIosForceVoipWhenCaptureOnly[] =
    "Mavel.Audio.common.force.voip.strategy.when.capture.only";
inline constexpr char kAudioIosAudiounitIobufferDurationFactor[] =
    "Mavel.Audio.ios.audiounit.iobuffer.duration.factor";
inline constexpr char kAudioIosIpadHardwareAgcLevel[] =
    "Mavel.Audio.ios.ipad.hardware.agc.gain";
inline constexpr char kAudioIosResetAudioSessionCategoryOnStop[] =
    "Mavel.Audio.ios.reset.audio.session.category.on.stop";

// ServerAudioPlayConfig.
inline constexpr char kAudioPlayMinCacheAnchor[] =
    "Mavel.Audio.play.min.cache.anchor";
inline constexpr char kAudioPlayMaxCacheAnchor[] =
    "Mavel.Audio.play.max.cache.anchor";
inline constexpr char kAudioPlayMinCacheAudience[] =
    "Mavel.Audio.play.min.cache.audience";
inline constexpr char kAudioPlayMaxCacheAudience[] =
    "Mavel.Audio.play.max.cache.audience";
inline constexpr char kAudioPlayStutterDelimit[] =
    "Mavel.Audio.play.stutter.delimit";
inline constexpr char kAudioPlayNeteqExpiredThreshold[] =
    "Mavel.Audio.play.expired.threshold";
inline constexpr char kAudioPlayNeteqPeakFactor[] =
    "Mavel.Audio.play.peak.factor";
inline constexpr char kAudioPlayNeteqKeepFactor[] =
    "Mavel.Audio.play.keep.factor";
inline constexpr char kAudioPlayNeteqLimitProbability[] =
    "Mavel.Audio.play.limit.probability";

// ServerVideoConfig.
inline constexpr char kVideoMaxCaptureFramerate[] =
    "Mavel.Video.ios.max.capture.framerate";
inline constexpr char kVideoDisableNatureBeautyFilter[] =
    "Mavel.Video.ios.disable.nature.beauty.filter";
inline constexpr char kVideoEnableVui[] = "Mavel.Video.android.enable.vui";
inline constexpr char kVideoHighDecoderCacheThreshold[] =
    "Mavel.Video.common.high.video.decoder.cache.threshold";
inline constexpr char kVideoLowDecoderCacheThreshold[] =
    "Mavel.Video.common.low.video.decoder.cache.threshold";
inline constexpr char kVideoFreezeDelimit[] =
    "Mavel.Video.common.freeze.delimit";
inline constexpr char kVideoUnlimitedGop[] = "Mavel.Video.common.unlimited.gop";
inline constexpr char kVideoSvc[] = "Mavel.Video.common.svc";
inline constexpr char kVideoProducerImplementor[] =
    "Mavel.Video.common.video.producer.implementor";
inline constexpr char kVideoAppleSystemRenderingInterface[] =
    "Mavel.Video.apple.system.rendering.interface";
inline constexpr char kVideoAdjustAudioJitterBufferCacheThresholdMs[] =
    "Mavel.Video.common.adjust.audio.jitter.buffer.cache.threshold.ms";

// ServerBaseConfig and ServerExtraAbilityConfig.
inline constexpr char kBaseForbidLocalDumping[] =
    "Mavel.Base.forbid.local.dumping";
inline constexpr char kExtraValueAddedServices[] =
    "Mavel.Extra.value.added.services";

}  // namespace server_config_keys
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_SERVER_CONFIG_KEYS_H_
