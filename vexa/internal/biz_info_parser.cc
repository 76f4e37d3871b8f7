/*
 * Keeps the JSON text in VexaInitParams::business_info in step with the other fields of the same
 * struct. CheckAndUpdateBussInfo merges the caller's ids and push mode into the nested
 * Str_uc_params object, moves a room name out of the text, and reports the resulting stream ids
 * together with any refusal from CheckStreamId. The remaining methods set or remove single stream
 * ids. Each works on a parsed copy that reaches the params only through WriteBack, so an edit
 * without that call is lost.
 */
#include "vexa/internal/biz_info_parser.h"

#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/values.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {

namespace {

constexpr int kJsonMaxDepth = 200;
constexpr int kRefused = -3301;

constexpr char kUcParams[] = "Str_uc_params";
constexpr char kMainStreamId[] = "userdefine_streamid_main";
constexpr char kAuxStreamId[] = "userdefine_streamid_aux";
constexpr char kRecordId[] = "userdefine_record_id";
constexpr char kPureAudioPushMode[] = "pure_audio_push_mod";
constexpr char kServerAudioMix[] = "enable_server_audio_mix";
constexpr char kGroupId[] = "strGroupId";
constexpr char kRole[] = "Role";

constexpr uint32_t kPushModePureAudio = 2;

// The parsed business information when it is a JSON object.
mav_base::Optional<mav_base::Value> ParseObject(const std::string& text) {
  mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(text, mav_base::JSON_PARSE_RFC, kJsonMaxDepth);
  // Valid JSON of another type, such as an array or a number, is refused like malformed text,
  // because the callers look up keys at once.
  if (!value || !value->is_dict())
    return mav_base::nullopt;
  return value;
}

// Replaces the business information; a failed write leaves it as it was.
void WriteBack(const mav_base::Value& object, VexaInitParams* params) {
  std::string text;
  if (mav_base::JSONWriter::Write(object, &text, kJsonMaxDepth))
    params->business_info = std::move(text);
}

}  // namespace

BizInfoParser::BizInfoParser(std::string tag) : tag_(std::move(tag)) {}
BizInfoParser::~BizInfoParser() = default;

BizInfoParser::Result BizInfoParser::CheckAndUpdateBussInfo(
    VexaInitParams* params) const {
  Result result;
  const std::string& main_id = params->user_define_main_stream_id;
  const std::string& record_id = params->user_define_record_id;

  if (params->business_info.empty()) {
    mav_base::Value uc(mav_base::Value::Type::DICTIONARY);
    // Stays false when there is nothing to store, and the business information then remains empty.
    // With only a main id of "m1" the text becomes
    // {"Str_uc_params":{"userdefine_streamid_main":"m1"}}.
    bool any = false;
    if (params->push_mode == kPushModePureAudio) {
      uc.SetIntKey(kPureAudioPushMode, 1);
      any = true;
    }
    if (!main_id.empty()) {
      uc.SetStringKey(kMainStreamId, main_id);
      result.main_stream_id = main_id;
      any = true;
    }
    if (!record_id.empty()) {
      uc.SetStringKey(kRecordId, record_id);
      any = true;
    }
    if (any) {
      mav_base::Value root(mav_base::Value::Type::DICTIONARY);
      root.SetKey(kUcParams, std::move(uc));
      WriteBack(root, params);
    }
    // The check fills in only the result. The business information has already been rewritten at
    // this point and is not rolled back on a refusal.
    CheckStreamId(*params, &result);
    return result;
  }

  mav_base::Optional<mav_base::Value> root = ParseObject(params->business_info);
  if (!root) {
    LOG(WARNING) << tag_ << "business info deserialize failed!";
    return result;
  }

  // `group` points into root, so the name is copied before its key is removed. A room id that is
  // already set wins, but both keys leave the text either way.
  if (const std::string* group = root->FindStringKey(kGroupId)) {
    if (params->room_id == kInvalidRoomId) {
      params->room_id = 0;
      params->str_room_id = *group;
    }
    root->RemoveKey(kGroupId);
    root->RemoveKey(kRole);
  }

  // `uc` points into root, so the changes made through it below are written out with root at the
  // end.
  mav_base::Value* uc = root->FindDictKey(kUcParams);
  if (!uc) {
    // With nothing to add, only the removals above matter. If they emptied the object, the text
    // becomes an empty string rather than "{}", so later calls take the branch for empty
    // information. No stream id is known here, so there is nothing to check.
    if (main_id.empty() && record_id.empty()) {
      if (root->DictEmpty())
        params->business_info.clear();
      else
        WriteBack(*root, params);
      return result;
    }
    uc = root->SetKey(kUcParams,
                      mav_base::Value(mav_base::Value::Type::DICTIONARY));
  }

  // An id from the params replaces the one in the text; without one, the id in the text is
  // reported.
  if (main_id.empty()) {
    if (const std::string* id = uc->FindStringKey(kMainStreamId))
      result.main_stream_id = *id;
  } else {
    uc->SetStringKey(kMainStreamId, main_id);
    result.main_stream_id = main_id;
  }
  if (const std::string* id = uc->FindStringKey(kAuxStreamId))
    result.aux_stream_id = *id;

  if (mav_base::Optional<int> mix = uc->FindIntKey(kServerAudioMix)) {
    result.server_audio_mix = *mix != 0;
    if (result.server_audio_mix) {
      // Mixed audio arrives from the server: receive audio automatically.
      if (params->recv_mode == kStreamRecvModeNone)
        params->recv_mode = kStreamRecvModeAudioOnly;
      else if (params->recv_mode == kStreamRecvModeVideoOnly)
        params->recv_mode = kStreamRecvModeAuto;
    }
  }
  // The test is for presence, so an integer already in the text is kept, even a 0.
  if (params->push_mode == kPushModePureAudio &&
      !uc->FindIntKey(kPureAudioPushMode)) {
    uc->SetIntKey(kPureAudioPushMode, 1);
  }
  if (!record_id.empty())
    uc->SetStringKey(kRecordId, record_id);
  WriteBack(*root, params);

  CheckStreamId(*params, &result);
  return result;
}

void BizInfoParser::CheckStreamId(const VexaInitParams& params,
                                  Result* result) const {
  if (!params.user_define_main_stream_id.empty())
    result->main_stream_id = params.user_define_main_stream_id;
  const char* refusal = nullptr;
  // An id that is absent is not checked. The tests form a chain, so with several bad ids only the
  // first is reported, in the order main, aux, record.
  if (result->main_stream_id &&
      !internal::IsURLEncoded(*result->main_stream_id, false)) {
    refusal = "user define main stream id is invalid";
  } else if (result->aux_stream_id &&
             !internal::IsURLEncoded(*result->aux_stream_id, false)) {
    refusal = "user define aux stream id is invalid";
  } else if (!params.user_define_record_id.empty() &&
             !internal::IsURLEncoded(params.user_define_record_id, true)) {
    refusal = "user define record id is invalid";
  }
  if (refusal) {
    result->code = kRefused;
    result->message = refusal;
  }
}

void BizInfoParser::SetOrUpdateMainStreamId(VexaInitParams* params,
                                            const std::string& id) const {
  SetOrUpdateBussinfo(params, kMainStreamId, id);
}

void BizInfoParser::SetOrUpdateAuxStreamId(VexaInitParams* params,
                                           const std::string& id) const {
  SetOrUpdateBussinfo(params, kAuxStreamId, id);
}

// Empty information gets a new object with just this key. Text that does not parse to an object,
// or has no Str_uc_params object, is left unchanged.
void BizInfoParser::SetOrUpdateBussinfo(VexaInitParams* params,
                                        const std::string& key,
                                        const std::string& value) const {
  if (params->business_info.empty()) {
    mav_base::Value uc(mav_base::Value::Type::DICTIONARY);
    uc.SetStringKey(key, value);
    mav_base::Value root(mav_base::Value::Type::DICTIONARY);
    root.SetKey(kUcParams, std::move(uc));
    WriteBack(root, params);
    return;
  }
  mav_base::Optional<mav_base::Value> root = ParseObject(params->business_info);
  if (!root)
    return;
  mav_base::Value* uc = root->FindDictKey(kUcParams);
  if (!uc)
    return;
  uc->SetStringKey(key, value);
  WriteBack(*root, params);
}

void BizInfoParser::RemoveAllStreamId(VexaInitParams* params) const {
  if (params->business_info.empty())
    return;
  mav_base::Optional<mav_base::Value> root = ParseObject(params->business_info);
  if (!root)
    return;
  mav_base::Value* uc = root->FindDictKey(kUcParams);
  if (!uc)
    return;
  // Only the two ids go. The record id and other keys stay, and Str_uc_params itself remains even
  // when this empties it.
  uc->RemoveKey(kMainStreamId);
  uc->RemoveKey(kAuxStreamId);
  WriteBack(*root, params);
}

}  // namespace vexa
