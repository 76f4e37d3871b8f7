// AudioRecordingClient: a pipeline client for the audio tests that notes
// the room results and the audio callbacks as text. Used on the thread that
// drains the dispatcher's queue.
#ifndef SDK_VEXA_TEST_AUDIO_RECORDING_CLIENT_H_
#define SDK_VEXA_TEST_AUDIO_RECORDING_CLIENT_H_

#include <string>
#include <vector>

#include "sdk/vexa/pipeline_client.h"
#include "sdk/vexa/test/null_pipeline_client.h"

namespace mavel {
namespace vexa {

// Notes the audio callbacks as "Name fields".
class AudioRecordingClient : public NullPipelineClient {
 public:
  // One text for each noted callback, in order of arrival, so a test can compare contents and
  // order in one step. Nothing here clears it; a test that looks at separate phases has to empty
  // it between them.
  std::vector<std::string> seen;
  // Statistics are kept as whole records and leave no line in seen, so their order relative to the
  // other callbacks is not recorded.
  std::vector<internal::VexaStatistics> stats;

  void OnEnterRoom(int result, const std::string& message) override {
    seen.push_back("OnEnterRoom " + std::to_string(result) + " " + message);
  }
  void OnExitRoom(int code, const std::string& message) override {
    seen.push_back("OnExitRoom " + std::to_string(code) + " " + message);
  }
  // std::to_string has no overload for enums, so this relies on ZyMavelError converting to a
  // number by itself. Turning it into a scoped enum would break the build here and in OnError.
  void OnSwitchRoom(ZyMavelError error, const std::string& message) override {
    seen.push_back("OnSwitchRoom " + std::to_string(error) + " " + message);
  }
  void OnError(ZyMavelError error, const std::string& message) override {
    seen.push_back("OnError " + std::to_string(error) + " " + message);
  }
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value& extra) override {
    // Only the presence of extra is noted: whatever is not none is written as "dict", without a
    // look at its type or contents.
    seen.push_back("OnWarning " + std::to_string(warning) + " " + message +
                   (extra.is_none() ? " none" : " dict"));
  }
  void OnUserOnline(const std::string& user_id) override {
    seen.push_back("OnUserOnline " + user_id);
  }
  void OnUserOffline(const std::string& user_id, uint32_t reason) override {
    seen.push_back("OnUserOffline " + user_id + " " + std::to_string(reason));
  }
  void OnFirstVideoFrame(const std::string& user_id,
                         internal::VexaVideoStreamType type,
                         uint32_t width,
                         uint32_t height) override {
    seen.push_back("OnFirstVideoFrame " + user_id + " " + std::to_string(type) +
                   " " + std::to_string(width) + "x" + std::to_string(height));
  }
  void OnConnectionLost() override { seen.push_back("OnConnectionLost"); }
  void OnTryToReconnect() override { seen.push_back("OnTryToReconnect"); }
  void OnConnectionRecovery() override {
    seen.push_back("OnConnectionRecovery");
  }
  void OnMicDidReady() override { seen.push_back("OnMicDidReady"); }
  void OnUserVoiceVolume(const std::vector<internal::VexaVolumeInfo>& volumes,
                         uint32_t total_volume) override {
    // An entry reads id:volume/vad/number of spectrum values. One entry without a user id, with
    // volume 30, vad 1 and no spectrum, gives "OnUserVoiceVolume total=30 -:30/1/0"; the dash
    // keeps an entry without an id visible in the text.
    std::string text =
        "OnUserVoiceVolume total=" + std::to_string(total_volume);
    for (const auto& v : volumes) {
      text += " " + (v.user_id.empty() ? std::string("-") : v.user_id) + ":" +
              std::to_string(v.volume) + "/" + std::to_string(v.vad) + "/" +
              std::to_string(v.spectrum_data.size());
    }
    seen.push_back(text);
  }
  void OnStatsCollected(const internal::VexaStatistics& statistics) override {
    stats.push_back(statistics);
  }
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override {
    // The local entry comes first and the remote ones follow in the order given, as in
    // "OnNetworkQuality me:1 a:2". Unlike the volume text, an empty user id is not replaced by a
    // dash here.
    std::string text = "OnNetworkQuality " + local.user_id + ":" +
                       std::to_string(local.quality);
    for (const auto& q : remote)
      text += " " + q.user_id + ":" + std::to_string(q.quality);
    seen.push_back(text);
  }
  void OnAudioRouteChanged(manager::internal::AudioRoute route,
                           manager::internal::AudioRoute previous) override {
    // The new route is written first and the one it replaced second, so a swapped pair of
    // arguments shows up in the text.
    seen.push_back("OnAudioRouteChanged " + std::to_string(route) + " " +
                   std::to_string(previous));
  }
  // Leaves no line in seen, so a test that causes CDN state changes has to observe them by other
  // means.
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override {}
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_TEST_AUDIO_RECORDING_CLIENT_H_
