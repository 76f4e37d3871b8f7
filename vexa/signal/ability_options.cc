#include "vexa/signal/ability_options.h"

#include <utility>

namespace vexa {

namespace {

enum RootTag : int32_t {
  kAudioLimits = 1,
  kVideoLimits = 2,
  kSettings = 3,
};

enum SettingsTag : int32_t {
  kVideoSettings = 1,
  kAudioSettings = 2,
  kQosPreference = 3,
  kExtraFecRatio = 4,
  kQosAppScene = 5,
};

constexpr uint32_t kCodecSentAs2 = 10;

int32_t MapAudioCodec(uint32_t codec) {
  return codec == kCodecSentAs2 ? 2 : 3;
}

}  // namespace

using Builder = AbilityOptions::Builder;

Builder::Builder() : root_(mavel::pb::PbEncoder::NewTree()) {}
Builder::~Builder() = default;

Builder& Builder::SetAudioLimits(
    const std::vector<internal::AudioLimits>& limits) {
  for (const internal::AudioLimits& limit : limits) {
    scoped_refptr<mavel::pb::PbBase> m = root_->SetMessage(kAudioLimits);
    m->SetInt32(1, MapAudioCodec(limit.codec));
    m->SetUInt32(2, limit.sample_rate);
    m->SetUInt32(3, limit.frame_interval);
    m->SetUInt32(4, limit.encode_bitrate);
    m->SetUInt32(5, limit.channels);
  }
  return *this;
}

Builder& Builder::SetVideoLimits(
    const internal::AbilityOptionsSettings& settings) {
  scoped_refptr<mavel::pb::PbBase> m = root_->SetMessage(kVideoLimits);
  m->SetUInt32(1, settings.rps);
  m->SetUInt32(2, settings.enc);
  m->SetUInt32(3, settings.adjust_res);
  m->SetUInt32(4, settings.support_codec);
  m->SetUInt32(5, settings.expect_codec);
  m->SetUInt32(6, settings.svc_enc);
  m->SetUInt32(7, settings.svc_dec);
  return *this;
}

Builder& Builder::SetAudioSettings(
    const internal::AbilityOptionsSettings& settings) {
  scoped_refptr<mavel::pb::PbBase> m = Settings()->SetMessage(kAudioSettings);
  m->SetInt32(1, MapAudioCodec(settings.audio_codec));
  m->SetUInt32(2, settings.audio_sample_rate);
  m->SetUInt32(3, settings.audio_frame_interval);
  m->SetUInt32(4, settings.audio_bitrate);
  m->SetUInt32(5, settings.audio_channels);
  return *this;
}

Builder& Builder::SetVideoSettings(
    const std::vector<internal::VideoSettings>& settings) {
  for (const internal::VideoSettings& v : settings) {
    scoped_refptr<mavel::pb::PbBase> m = Settings()->SetMessage(kVideoSettings);
    m->SetInt32(1, static_cast<int32_t>(v.stream_type));
    m->SetUInt32(2, v.encode_bitrate);
    m->SetUInt32(3, v.frame_rate);
    m->SetUInt32(4, v.width);
    m->SetUInt32(5, v.height);
    m->SetUInt32(6, v.min_bitrate);
  }
  return *this;
}

Builder& Builder::SetQosPreference(uint32_t preference) {
  if (preference != internal::kVideoQosPreferenceUnknown)
    Settings()->SetUInt32(kQosPreference, preference - 1);
  return *this;
}

Builder& Builder::SetQosAppScene(uint32_t scene) {
  if (scene != internal::kQosAppSceneUnknown)
    Settings()->SetUInt32(kQosAppScene, scene);
  return *this;
}

Builder& Builder::SetExtraFecRatio(uint32_t ratio) {
  Settings()->SetUInt32(kExtraFecRatio, ratio);
  return *this;
}

mavel::pb::PbBase* Builder::Settings() {
  // Created on first use, after the limits that come before it in tag
  // order (so that they need no sorting), and by Build at the latest.
  if (!settings_)
    settings_ = root_->SetMessage(kSettings);
  return settings_.get();
}

AbilityOptions Builder::Build() {
  Settings();
  return AbilityOptions(std::move(root_));
}

AbilityOptions AbilityOptions::FromSettings(
    const internal::AbilityOptionsSettings& settings) {
  // In the settings message's tag order, which it is written in anyway:
  // stores in order need no sorting.
  return Builder()
      .SetAudioLimits(settings.audio_limits)
      .SetVideoLimits(settings)
      .SetVideoSettings(settings.video_settings)
      .SetAudioSettings(settings)
      .SetQosPreference(settings.qos_preference)
      .SetExtraFecRatio(settings.extra_fec_ratio)
      .SetQosAppScene(settings.qos_app_scene)
      .Build();
}

}  // namespace vexa
