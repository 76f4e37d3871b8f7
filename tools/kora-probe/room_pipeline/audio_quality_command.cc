// kora-probe audio-quality < LINES
// An audio quality manager with a client that prints what it hears. Lines:
// "scene N", "quality Q", "spatial 0|1", "volume-type T", "custom|cloud
// RATE CHANNELS BITRATE ENCODE BITRATE_MODE VOLUME_TYPE QUALITY" (0 and -1
// for the volume type: not given), "reset", "get". Prints "notify
// volume_type=T", "notify bitrate=B", "notify metadata rate=R channels=C"
// as the client is told, and after "get" "params sample_rate=…
// channels=… bitrate=… encode_mode=… bitrate_mode=… volume_type=…
// quality=…". A bad line prints "error line N" and the exit code is 2.
#include <stdio.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioQualityManager;
using mavel::audio::AudioQualityParams;

class PrintingClient : public AudioQualityManager::Client {
 public:
  void OnSystemVolumeTypeChanged(
      mavel::audio::AudioDeviceSystemVolumeType type) override {
    printf("notify volume_type=%d\n", static_cast<int>(type));
  }
  void OnEncodeBitrateChanged(int bitrate) override {
    printf("notify bitrate=%d\n", bitrate);
  }
  void OnAudioMetadataChanged(int sample_rate, int channels) override {
    printf("notify metadata rate=%d channels=%d\n", sample_rate, channels);
  }
};

bool ToInts(const std::vector<std::string>& words,
            size_t first,
            std::vector<int>* out) {
  for (size_t i = first; i < words.size(); ++i) {
    int v = 0;
    if (!mav_base::StringToInt(words[i], &v))
      return false;
    out->push_back(v);
  }
  return true;
}

// Applies one line; false when it is not understood.
bool Apply(const std::vector<std::string>& w, AudioQualityManager* manager) {
  std::vector<int> n;
  if (w.empty() || !ToInts(w, 1, &n))
    return false;
  const std::string& op = w[0];
  if (op == "get" && n.empty()) {
    printf("params %s\n",
           AudioQualityManager::ToDebugString(manager->GetQualityParams())
               .c_str());
  } else if (op == "reset" && n.empty()) {
    manager->Reset();
  } else if (op == "scene" && n.size() == 1) {
    manager->SetParamsByScene(static_cast<mavel::audio::AppScene>(n[0]));
  } else if (op == "quality" && n.size() == 1) {
    manager->SetParamsByQuality(static_cast<mavel::audio::AudioQuality>(n[0]));
  } else if (op == "spatial" && n.size() == 1 && (n[0] == 0 || n[0] == 1)) {
    manager->Notify3DSpatialEnabled(n[0] == 1);
  } else if (op == "volume-type" && n.size() == 1) {
    manager->SetSystemVolumeType(
        static_cast<mavel::audio::AudioDeviceSystemVolumeType>(n[0]));
  } else if ((op == "custom" || op == "cloud") && n.size() == 7) {
    AudioQualityParams p;
    p.sample_rate = n[0];
    p.channels = n[1];
    p.bitrate = n[2];
    p.encode_mode = n[3];
    p.bitrate_mode = n[4];
    p.system_volume_type = n[5];
    p.audio_quality = n[6];
    if (op == "custom")
      manager->SetParamsByCustom(p);
    else
      manager->SetParamsByCloud(p);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunAudioQuality(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("audio-quality");
  PrintingClient client;
  AudioQualityManager manager;
  manager.SetClient(&client);
  int code = 0;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
      words.push_back(word);
    if (words.empty())
      continue;
    if (!Apply(words, &manager)) {
      printf("error line %d\n", number);
      code = 2;
    }
  }
  return code;
}

}  // namespace kora_probe
