// mix-trim < STATE.json: the mixing manager's trimming of a config for the
// given room state ({"identity","media","remote","cdn_main","cdn_sub",
// "config"}); prints "session_id=S new_stream=0|1 video_bitrate=N", then one
// "user=ID type=T input=I stream=S layer=L rect=X,Y,W,H" line per user.
#include <stdio.h>

#include "base/json/json_reader.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/room_signal/mix_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/mixed_transcoding/mixed_transcoding_manager.h"
#include "vexa/mixed_transcoding/mixed_transcoding_template.h"

namespace kora_probe {

int RunMixTrim(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("mix-trim");
  // Standard input is read to its end and parsed as one document, so the state can span lines;
  // text that does not parse and a JSON value that is no object end alike with status 1.
  mav_base::Optional<mav_base::Value> state =
      mav_base::JSONReader::Read(ReadStdin());
  if (!state || !state->is_dict()) {
    fprintf(stderr, "mix-trim: the state is not a JSON object\n");
    return 1;
  }
  // Either key may be missing: the null pointer skips its reader below, and `id` or `app` then
  // keeps its defaults.
  const mav_base::Value* identity = state->FindDictKey("identity");
  const mav_base::Value* config = state->FindDictKey("config");
  vexa::MixedTranscodingUserInfo id;
  vexa::MixedTranscodingConfig app;
  vexa::MediaState media = 0;
  std::vector<vexa::UserInfo> remote;
  std::string error;
  // The || chain stops at the first reader that fails, so `error` holds that reader's message and
  // the ones after it do not run. The list pointer goes to MixRemoteUsersFromJson unchecked, null
  // included when there is no such list.
  if ((identity && !MixIdentityFromJson(*identity, &id, &error)) ||
      (config && !MixConfigFromJson(*config, &app, &error)) ||
      !MixU32(*state, "media", &media, &error) ||
      !MixRemoteUsersFromJson(state->FindListKey("remote"), &remote, &error)) {
    fprintf(stderr, "mix-trim: %s\n", error.c_str());
    return 1;
  }

  vexa::MixedTranscodingTemplate trim;
  trim.SetUserInfo(id);
  trim.SetLocalMediaState(media);
  trim.SetRemoteUserInfo(remote);
  vexa::MixedTranscodingConfig out = trim.TrimMixedTranscodingConfig(app);

  // The trimming is finished at this point; the manager is built just to be asked two things about
  // the result, its session id and whether its stream id is new. It runs on a mock-time runner
  // that nothing here advances.
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  vexa::MixedTranscodingManager manager(nullptr, nullptr, runner);
  // Identity and both published stream ids have to be set before the two queries in the printf
  // below, which are asked of this manager.
  manager.SetUserInfo(id.app_id, id.room_id, id.user_id, id.user_sig,
                      id.private_map_key);
  manager.SetPublishedCdnStreamId(MixString(*state, "cdn_main"),
                                  vexa::kStreamTypeBigVideo);
  manager.SetPublishedCdnStreamId(MixString(*state, "cdn_sub"),
                                  vexa::kStreamTypeSubVideo);
  printf("session_id=%s new_stream=%d video_bitrate=%u\n",
         manager.GetSessionId(out).c_str(), manager.IsNewStreamId(out) ? 1 : 0,
         out.video_bitrate);
  // One line per user that is left after trimming, in the order of the trimmed config rather than
  // that of the input.
  for (const vexa::MixedUserConfig& u : out.users) {
    printf("user=%s type=%u input=%u stream=%u layer=%u rect=%u,%u,%u,%u\n",
           u.user_id.c_str(), u.user_type, u.input_type, u.stream_type,
           u.layer, u.x, u.y, u.width, u.height);
  }
  return 0;
}

}  // namespace kora_probe
