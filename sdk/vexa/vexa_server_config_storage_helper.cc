/*
 * Moves configuration records between memory and a PersistStorage, and prints them as text, by
 * walking tables that pair a storage key with a function returning a pointer into the record. The
 * audio, play and video tables each serve reading, writing and printing, so a row added to one
 * takes part in all three. The VoIP field, the optional values and the single base number stand
 * outside the tables; each is handled by name in every direction, and those places must be kept in
 * step. No state is held here between calls.
 */
#include "sdk/vexa/vexa_server_config_storage_helper.h"

#include <stdint.h>

#include <string>

#include "mavel_base/core/server_config_keys.h"

namespace mavel {
namespace vexa {

namespace {

namespace keys = server_config_keys;

// One stored field of a record R: a number or a boolean.
template <typename R>
struct Field {
  // Keys must differ among the rows written to one storage: with a repeated key the later Put
  // would replace the earlier value, and both fields would read back the same.
  const char* key;
  // Exactly one of number and flag is set in a row. The helpers test flag first and call number
  // unchecked when flag is null, so a row with neither would call a null pointer. The functions
  // take a mutable R because ReadField assigns through the result, and they can reach nested
  // members such as common.aec_level.
  int32_t* (*number)(R*);
  bool* (*flag)(R*);
};

using AudioField = Field<ServerAudioConfig>;
using PlayField = Field<ServerAudioPlayConfig>;
using VideoField = Field<ServerVideoConfig>;

// Row order is the order of the reads, the writes and the printed pairs; moving a row changes the
// ToStoredString text but not what is stored. The lambdas capture nothing, which is what lets them
// convert to the plain function pointers in Field.
const AudioField kAudioCommonFields[] = {
    {keys::kAudioAecLevel,
     [](ServerAudioConfig* c) { return &c->common.aec_level; }, nullptr},
    {keys::kAudioAnsLevel,
     [](ServerAudioConfig* c) { return &c->common.ans_level; }, nullptr},
    {keys::kAudioAgcLevel,
     [](ServerAudioConfig* c) { return &c->common.agc_level; }, nullptr},
    {keys::kAudioForceSampleRate,
     [](ServerAudioConfig* c) { return &c->common.force_sample_rate; },
     nullptr},
    {keys::kAudioForceChannels,
     [](ServerAudioConfig* c) { return &c->common.force_channels; }, nullptr},
    {keys::kAudioForceBitrateKbps,
     [](ServerAudioConfig* c) { return &c->common.force_bitrate_kbps; },
     nullptr},
    {keys::kAudioForceEncodeMode,
     [](ServerAudioConfig* c) { return &c->common.force_encode_mode; },
     nullptr},
    {keys::kAudioForceSystemType,
     [](ServerAudioConfig* c) { return &c->common.force_system_type; },
     nullptr},
    {keys::kAudioEnableSync3A, nullptr,
     [](ServerAudioConfig* c) { return &c->common.enable_sync_3a; }},
    {keys::kAudioDspFeedStrategy,
     [](ServerAudioConfig* c) { return &c->common.dsp_feed_strategy; },
     nullptr},
    {keys::kAudioAi3AEnableStrategy,
     [](ServerAudioConfig* c) { return &c->common.ai_3a_enable_strategy; },
     nullptr},
    {keys::kAudioEnableDeviceAbnormalDetection,
     [](ServerAudioConfig* c) {
       // A number although its key sounds like a switch: a stored 2 comes back as 2, where a flag
       // row would read it as true and write it again as 1. The compiler holds a row to the
       // member's type, since the address of a bool does not convert to int32_t*.
       return &c->common.enable_device_abnormal_detection;
     },
     nullptr},
    {keys::kAudioRestartDeviceOnException, nullptr,
     [](ServerAudioConfig* c) {
       return &c->common.restart_device_on_exception;
     }},
    {keys::kAudioMinRestartDeviceIntervalMs,
     [](ServerAudioConfig* c) {
       return &c->common.min_restart_device_interval_ms;
     },
     nullptr},
    {keys::kAudioMaxStreamToPlay,
     [](ServerAudioConfig* c) { return &c->common.max_stream_to_play; },
     nullptr},
    {keys::kAudioEnableFixedGain,
     [](ServerAudioConfig* c) { return &c->common.enable_fixed_gain; },
     nullptr},
    {keys::kAudioDropEcBeginningReference,
     [](ServerAudioConfig* c) {
       return &c->common.drop_ec_beginning_reference;
     },
     nullptr},
    {keys::kAudioEnableVad,
     [](ServerAudioConfig* c) { return &c->common.enable_vad; }, nullptr},
    {keys::kAudioHowlingProcessType,
     [](ServerAudioConfig* c) { return &c->common.howling_process_type; },
     nullptr},
    {keys::kAudioEchoDetectionMode,
     [](ServerAudioConfig* c) { return &c->common.echo_detection_mode; },
     nullptr},
};

// Kept in the iOS part of the record: read with the common keys, written
// with the iOS ones.
const AudioField kAudioVoipWhenCaptureOnlyField = {
    keys::kAudioIosForceVoipWhenCaptureOnly,
    [](ServerAudioConfig* c) { return &c->ios.force_voip_when_capture_only; },
    nullptr};

// The VoIP value also lives in the ios part but has no row here, so GetServerAudioConfigIOS on its
// own does not load it.
const AudioField kAudioIosFields[] = {
    {keys::kAudioIosEnableHookAudioSession, nullptr,
     [](ServerAudioConfig* c) { return &c->ios.enable_hook_audio_session; }},
    {keys::kAudioIosEnableInactivateAudioSession, nullptr,
     [](ServerAudioConfig* c) {
       return &c->ios.enable_inactivate_audio_session;
     }},
    {keys::kAudioIosAudiounitIobufferDurationFactor,
     [](ServerAudioConfig* c) {
       return &c->ios.audiounit_iobuffer_duration_factor;
     },
     nullptr},
    {keys::kAudioIosIpadHardwareAgcLevel,
     [](ServerAudioConfig* c) { return &c->ios.ipad_hardware_agc_level; },
     nullptr},
    {keys::kAudioIosResetAudioSessionCategoryOnStop,
     [](ServerAudioConfig* c) {
       return &c->ios.reset_audio_session_category_on_stop;
     },
     nullptr},
};

const PlayField kAudioPlayFields[] = {
    {keys::kAudioPlayMinCacheAnchor,
     [](ServerAudioPlayConfig* c) { return &c->min_cache_anchor; }, nullptr},
    {keys::kAudioPlayMaxCacheAnchor,
     [](ServerAudioPlayConfig* c) { return &c->max_cache_anchor; }, nullptr},
    {keys::kAudioPlayMinCacheAudience,
     [](ServerAudioPlayConfig* c) { return &c->min_cache_audience; }, nullptr},
    {keys::kAudioPlayMaxCacheAudience,
     [](ServerAudioPlayConfig* c) { return &c->max_cache_audience; }, nullptr},
    {keys::kAudioPlayStutterDelimit,
     [](ServerAudioPlayConfig* c) { return &c->stutter_delimit; }, nullptr},
    {keys::kAudioPlayNeteqExpiredThreshold,
     [](ServerAudioPlayConfig* c) { return &c->neteq_expired_threshold; },
     nullptr},
    {keys::kAudioPlayNeteqPeakFactor,
     [](ServerAudioPlayConfig* c) { return &c->neteq_peak_factor; }, nullptr},
    {keys::kAudioPlayNeteqKeepFactor,
     [](ServerAudioPlayConfig* c) { return &c->neteq_keep_factor; }, nullptr},
    {keys::kAudioPlayNeteqLimitProbability,
     [](ServerAudioPlayConfig* c) { return &c->neteq_limit_probability; },
     nullptr},
};

// The SVC value is optional and handled on its own, after the unlimited
// GOP key.
const VideoField kVideoFieldsBeforeSvc[] = {
    {keys::kVideoFreezeDelimit,
     [](ServerVideoConfig* c) { return &c->freeze_delimit; }, nullptr},
    {keys::kVideoHighDecoderCacheThreshold,
     [](ServerVideoConfig* c) { return &c->high_decoder_cache_threshold; },
     nullptr},
    {keys::kVideoLowDecoderCacheThreshold,
     [](ServerVideoConfig* c) { return &c->low_decoder_cache_threshold; },
     nullptr},
    {keys::kVideoUnlimitedGop,
     [](ServerVideoConfig* c) { return &c->unlimited_gop; }, nullptr},
};

// Kept apart from the table above so that SVC can sit between the two: the text prints the
// unlimited GOP pair, then SVC, then the maximum capture framerate.
const VideoField kVideoFieldsAfterSvc[] = {
    {keys::kVideoMaxCaptureFramerate,
     [](ServerVideoConfig* c) { return &c->max_capture_framerate; }, nullptr},
    {keys::kVideoDisableNatureBeautyFilter, nullptr,
     [](ServerVideoConfig* c) { return &c->disable_nature_beauty_filter; }},
    {keys::kVideoEnableVui, nullptr,
     [](ServerVideoConfig* c) { return &c->enable_vui; }},
    {keys::kVideoProducerImplementor,
     [](ServerVideoConfig* c) { return &c->producer_implementor; }, nullptr},
    {keys::kVideoAppleSystemRenderingInterface,
     [](ServerVideoConfig* c) { return &c->apple_system_rendering_interface; },
     nullptr},
    {keys::kVideoAdjustAudioJitterBufferCacheThresholdMs,
     [](ServerVideoConfig* c) {
       return &c->adjust_audio_jitter_buffer_cache_threshold_ms;
     },
     nullptr},
};

// Overlays one stored value on *out. The record must already hold its fallback, since a missing
// key leaves the field untouched and nothing is reported to the caller.
template <typename R>
void ReadField(const PersistStorage& storage, const Field<R>& field, R* out) {
  mav_base::Optional<uint32_t> stored = storage.GetUint32(field.key);
  if (!stored.has_value())
    return;
  // Any non-zero number counts as true, so a stored 7 reads as true and the next write makes it 1.
  // For numbers the cast undoes the one in WriteField: 4294967295 becomes -1 again.
  if (field.flag)
    *field.flag(out) = stored.value() != 0;
  else
    *field.number(out) = static_cast<int32_t>(stored.value());
}

template <typename R>
void WriteField(PersistStorage& storage, const Field<R>& field, R* in) {
  // Negative numbers wrap modulo 2^32 to fit the unsigned store, so -1 goes out as 4294967295.
  const uint32_t value = field.flag ? (*field.flag(in) ? 1u : 0u)
                                    : static_cast<uint32_t>(*field.number(in));
  storage.Put(field.key, value);
}

// N is deduced from the table, so a new row needs no count to be changed. Rows are independent: a
// missing key does not stop the ones after it.
template <typename R, size_t N>
void ReadFields(const PersistStorage& storage,
                const Field<R> (&fields)[N],
                R* out) {
  for (const Field<R>& field : fields)
    ReadField(storage, field, out);
}

template <typename R, size_t N>
void WriteFields(PersistStorage& storage, const Field<R> (&fields)[N], R* in) {
  for (const Field<R>& field : fields)
    WriteField(storage, field, in);
}

// The space goes in front of a pair, and only when text already holds something, so two calls give
// "a=1 b=0" with no blank at either end. Nothing is escaped, which is enough for the digits and
// minus signs passed as values here.
void AppendText(std::string* text, const char* key, const std::string& value) {
  if (!text->empty())
    *text += ' ';
  *text += key;
  *text += '=';
  *text += value;
}

template <typename R>
void AppendField(std::string* text, const Field<R>& field, R* in) {
  // Prints the signed value rather than its stored form: -1 shows as -1 while the storage would
  // hold 4294967295.
  const std::string value = field.flag
                                ? std::string(*field.flag(in) ? "1" : "0")
                                : std::to_string(*field.number(in));
  AppendText(text, field.key, value);
}

template <typename R, size_t N>
void AppendFields(std::string* text, const Field<R> (&fields)[N], R* in) {
  for (const Field<R>& field : fields)
    AppendField(text, field, in);
}

// A lone dash cannot be taken for a number, since a negative one has digits after it, so absent
// and 0 stay distinct in the text.
template <typename T>
std::string OptionalText(const mav_base::Optional<T>& value) {
  return value.has_value() ? std::to_string(value.value()) : std::string("-");
}

}  // namespace

ServerAudioConfig VexaServerConfigStorageHelper::GetServerAudioConfig(
    Storage storage) {
  ServerAudioConfig config;
  // Both calls overlay the same default record. They touch different fields, so their order does
  // not affect the result.
  GetServerAudioConfigCommon(storage, &config);
  GetServerAudioConfigIOS(storage, &config);
  return config;
}

void VexaServerConfigStorageHelper::GetServerAudioConfigCommon(
    Storage storage,
    ServerAudioConfig* config) {
  // The storage pointer is dereferenced without a test, here and in the other getters and setters,
  // so callers must pass a non-null one. Fields whose key is missing keep what the caller put in
  // config, which need not be the defaults.
  ReadFields(*storage, kAudioCommonFields, config);
  ReadField(*storage, kAudioVoipWhenCaptureOnlyField, config);
}

void VexaServerConfigStorageHelper::GetServerAudioConfigIOS(
    Storage storage,
    ServerAudioConfig* config) {
  ReadFields(*storage, kAudioIosFields, config);
}

void VexaServerConfigStorageHelper::SetAudioPersistStorage(
    Storage storage,
    const ServerAudioConfig& config) {
  // Both halves are needed for a full round trip: the VoIP value that the common read loads is
  // stored by the iOS half.
  SetAudioPersistStorageCommon(storage, config);
  SetAudioPersistStorageIOS(storage, config);
}

void VexaServerConfigStorageHelper::SetAudioPersistStorageCommon(
    Storage storage,
    const ServerAudioConfig& config) {
  // The field functions need a mutable record, so the const argument is copied first. The same
  // copy is made in the other setters and printers that use the tables.
  ServerAudioConfig in = config;
  WriteFields(*storage, kAudioCommonFields, &in);
}

void VexaServerConfigStorageHelper::SetAudioPersistStorageIOS(
    Storage storage,
    const ServerAudioConfig& config) {
  ServerAudioConfig in = config;
  WriteField(*storage, kAudioVoipWhenCaptureOnlyField, &in);
  WriteFields(*storage, kAudioIosFields, &in);
}

ServerAudioPlayConfig VexaServerConfigStorageHelper::GetServerAudioPlayConfig(
    Storage storage) {
  ServerAudioPlayConfig config;
  ReadFields(*storage, kAudioPlayFields, &config);
  return config;
}

void VexaServerConfigStorageHelper::SetAudioPlayPersistStorage(
    Storage storage,
    const ServerAudioPlayConfig& config) {
  ServerAudioPlayConfig in = config;
  WriteFields(*storage, kAudioPlayFields, &in);
}

ServerVideoConfig VexaServerConfigStorageHelper::GetServerVideoConfig(
    Storage storage) {
  ServerVideoConfig config;
  ReadFields(*storage, kVideoFieldsBeforeSvc, &config);
  // An int32_t* cannot express "absent", so this optional value has no Field row. With no key
  // stored, config.svc keeps its initial state.
  mav_base::Optional<uint32_t> svc = storage->GetUint32(keys::kVideoSvc);
  if (svc.has_value())
    config.svc = static_cast<int32_t>(svc.value());
  ReadFields(*storage, kVideoFieldsAfterSvc, &config);
  return config;
}

void VexaServerConfigStorageHelper::SetVideoPersistStorage(
    Storage storage,
    const ServerVideoConfig& config) {
  ServerVideoConfig in = config;
  WriteFields(*storage, kVideoFieldsBeforeSvc, &in);
  // Absence is shown by a missing key and not by a special number: a present 0 is stored as 0 and
  // reads back as a present 0. Without the Clear, a 2 from an earlier write would come back.
  if (config.svc.has_value())
    storage->Put(keys::kVideoSvc, static_cast<uint32_t>(config.svc.value()));
  else
    storage->Clear(keys::kVideoSvc);
  WriteFields(*storage, kVideoFieldsAfterSvc, &in);
}

ServerBaseConfig VexaServerConfigStorageHelper::GetServerBaseConfig(
    Storage storage) {
  ServerBaseConfig config;
  mav_base::Optional<uint32_t> forbid =
      storage->GetUint32(keys::kBaseForbidLocalDumping);
  if (forbid.has_value())
    config.forbid_local_dumping_ = static_cast<int32_t>(forbid.value());
  return config;
}

void VexaServerConfigStorageHelper::SetBasePersistStorage(
    Storage storage,
    const ServerBaseConfig& config) {
  // Written even when the value is the default. From then on the stored number wins over the
  // default on every read, as it does for the table fields.
  storage->Put(keys::kBaseForbidLocalDumping,
               static_cast<uint32_t>(config.forbid_local_dumping_));
}

mav_base::Optional<ServerExtraAbilityConfig>
VexaServerConfigStorageHelper::GetServerExtraConfig(Storage storage) {
  ServerExtraAbilityConfig config;
  mav_base::Optional<uint32_t> services =
      storage->GetUint32(keys::kExtraValueAddedServices);
  if (services.has_value())
    config.value_added_services = services.value();
  return config;
}

void VexaServerConfigStorageHelper::SetExtraPersistStorage(
    Storage storage,
    const ServerExtraAbilityConfig& config) {
  // Unlike SVC, there is no Clear here: once a mask of 2 is stored, saving a config without a mask
  // leaves the 2 for the next read.
  if (config.value_added_services.has_value()) {
    storage->Put(keys::kExtraValueAddedServices,
                 config.value_added_services.value());
  }
}

bool VexaServerConfigStorageHelper::IsRpsAllowed(
    const mav_base::Optional<ServerExtraAbilityConfig>& config) {
  // Each has_value() test guards the access after it, so the order matters. A mask of 3 gives 3 &
  // 2 = 2 and is allowed; 5 gives 5 & 2 = 0 and is not. An absent config or mask counts as not
  // allowed.
  return config.has_value() && config->value_added_services.has_value() &&
         (config->value_added_services.value() & 0x2) != 0;
}

std::string VexaServerConfigStorageHelper::ToStoredString(
    const ServerAudioConfig& config) {
  ServerAudioConfig in = config;
  std::string text;
  // The text describes the record passed in. No storage is read, so it can differ from what is
  // stored at that moment.
  AppendFields(&text, kAudioCommonFields, &in);
  AppendField(&text, kAudioVoipWhenCaptureOnlyField, &in);
  AppendFields(&text, kAudioIosFields, &in);
  return text;
}

std::string VexaServerConfigStorageHelper::ToStoredString(
    const ServerAudioPlayConfig& config) {
  ServerAudioPlayConfig in = config;
  std::string text;
  AppendFields(&text, kAudioPlayFields, &in);
  return text;
}

std::string VexaServerConfigStorageHelper::ToStoredString(
    const ServerVideoConfig& config) {
  ServerVideoConfig in = config;
  std::string text;
  AppendFields(&text, kVideoFieldsBeforeSvc, &in);
  // A dash here stands for the state that SetVideoPersistStorage turns into a cleared key.
  AppendText(&text, keys::kVideoSvc, OptionalText(config.svc));
  AppendFields(&text, kVideoFieldsAfterSvc, &in);
  return text;
}

std::string VexaServerConfigStorageHelper::ToStoredString(
    const ServerBaseConfig& config) {
  std::string text;
  AppendText(&text, keys::kBaseForbidLocalDumping,
             std::to_string(config.forbid_local_dumping_));
  return text;
}

std::string VexaServerConfigStorageHelper::ToStoredString(
    const ServerExtraAbilityConfig& config) {
  std::string text;
  // A dash here means that saving this config would leave the stored mask alone, not that the
  // storage has none.
  AppendText(&text, keys::kExtraValueAddedServices,
             OptionalText(config.value_added_services));
  return text;
}

}  // namespace vexa
}  // namespace mavel
