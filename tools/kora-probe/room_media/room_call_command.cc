// kora-probe room-call --env JSON --root DIR --user U --room N
//     --mic wav:F|tone:HZ --speaker OUT.wav [--seconds S]
// A room call through the audio engine on the virtual audio hardware (in
// real time): one engine joins room N as U as room-audio does; the room's
// local audio manager publishes the microphone (a WAV or a -6 dBFS tone)
// through the engine's local audio stream to the local audio channel, and
// the remote audio manager plays every remote audio channel the engine
// announces as a track of the engine's mixer, whose playout the speaker
// writes as 48 kHz mono WAV (its first channel). Prints "joined tinyid=T
// room_index=N", then at the end "sent frames=N" (frames handed to the
// channel), "played remote_tracks=N frames=N" (remote audio streams made,
// 20 ms pulls answered with audio) and "device capture_started=0|1
// playout_started=0|1" (the device's capture and playout while the call
// ran).
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "audio/device/ios/audio_device_ios.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "tools/kora-probe/audio/probe_wav.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/room_probe_util.h"
#include "tools/kora-probe/room_signal/engine_probe_util.h"
#include "vexa/engine/engine_impl.h"

namespace kora_probe {

namespace {

using zy_shim::VirtualAudioHardware;

constexpr char kName[] = "room-call";
constexpr int kSpeakerRate = 48000;

// The announcing client, which also hands each remote audio channel to the
// remote audio manager and takes it back when the engine removes it.
class CallClient : public AnnouncingClient {
 public:
  CallClient(Board* board, ChannelSet* kept, mavel::vexa::RemoteAudioManager* m)
      : AnnouncingClient(board, "e", kept), remote_(m) {}

  void OnRemoteChannelAdded(
      scoped_refptr<vexa::RemoteChannel> channel) override {
    remote_->AddNetworkChannel(channel);
    AnnouncingClient::OnRemoteChannelAdded(std::move(channel));
  }
  void OnRemoteChannelRemoved(scoped_refptr<vexa::RemoteChannel> channel,
                              vexa::RemoveReason reason) override {
    if (channel->GetType() == vexa::kStreamTypeAudio)
      remote_->RemoveNetworkChannel(channel->GetId());
    AnnouncingClient::OnRemoteChannelRemoved(std::move(channel), reason);
  }

 private:
  mavel::vexa::RemoteAudioManager* const remote_;
};

}  // namespace

int RunRoomCall(const std::vector<std::string>& args) {
  std::string env, root, user, mic, speaker_path;
  uint32_t app = 1400000001, room = 0, seconds = 5;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned n = 0;
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--user" && has_value) {
      user = args[++i];
    } else if (a == "--mic" && has_value) {
      mic = args[++i];
    } else if (a == "--speaker" && has_value) {
      speaker_path = args[++i];
    } else if (a == "--app" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      app = n;
    } else if (a == "--room" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      room = n;
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0 && n <= 600) {
      seconds = n;
    } else {
      return UsageError(kName);
    }
  }
  if (env.empty() || root.empty() || user.empty() || room == 0 || mic.empty() ||
      speaker_path.empty()) {
    return UsageError(kName);
  }

  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  hw->Reset();
  zy_shim::AVAudioSession::sharedInstance()->Reset();
  if (mic.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = strtod(mic.c_str() + 5, &end);
    if (*end != '\0' || !(hz > 0))
      return UsageError(kName);
    hw->SetInputTone(hz, -6);
  } else if (mic.rfind("wav:", 0) == 0) {
    WavData wav;
    std::string error;
    if (!ReadWav(mic.substr(4), &wav, &error)) {
      fprintf(stderr, "%s: %s\n", kName, error.c_str());
      return 1;
    }
    hw->SetInputWav(std::move(wav.samples), wav.sample_rate, wav.channels);
  } else {
    return UsageError(kName);
  }
  std::mutex speaker_mutex;
  std::vector<int16_t> speaker;
  hw->SetOutputWav([&](const int16_t* s, size_t frames, int ch, int rate) {
    std::lock_guard<std::mutex> lock(speaker_mutex);
    const size_t out = frames * kSpeakerRate / static_cast<size_t>(rate);
    for (size_t i = 0; i < out; ++i) {
      const size_t at = i * static_cast<size_t>(rate) / kSpeakerRate;
      speaker.push_back(s[at * static_cast<size_t>(ch)]);
    }
  });
  hw->SetClockMode(VirtualAudioHardware::ClockMode::kRealTime);

  auto* audio_engine = static_cast<mavel::audio::AudioEngineImpl*>(
      mavel::audio::AudioEngine::GetInstance());
  audio_engine->Initialize();
  auto* device =
      static_cast<mavel::audio::AudioDeviceIOS*>(audio_engine->GetDevice());
  mavel::vexa::RemoteAudioManager remote_audio(audio_engine);
  mavel::vexa::LocalAudioManager local_audio(audio_engine);

  Board board;
  ChannelSet remote(IsAudioType);
  mav_base::Lock local_lock;
  scoped_refptr<vexa::LocalChannel> local;
  CallClient client(&board, &remote, &remote_audio);
  client.print_events = false;
  client.on_local_added = [&](scoped_refptr<vexa::LocalChannel> c) {
    if (c && c->GetType() == vexa::kStreamTypeAudio) {
      mav_base::AutoLock hold(local_lock);
      local = std::move(c);
    }
  };

  RoomProbeEngine room_engine(&board, &client);
  if (!room_engine.Create(root, app, env))
    return 2;
  vexa::EngineImpl* engine = room_engine.engine();
  room_engine.Join(app, user, room, vexa::kStreamRecvModeAuto);
  OnMainQueue([&] { engine->CreateAudioChannel(nullptr); });
  if (!board.WaitFor("e", "OnLocalChannelAdded", 3000)) {
    board.Line("timeout local audio channel");
    room_engine.End(1);
  }
  {
    mav_base::AutoLock hold(local_lock);
    local_audio.SetNetworkChannel(local);
  }
  local_audio.StartLocalAudio();

  bool capture_started = false, playout_started = false;
  const mav_base::TimeTicks end =
      mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromSeconds(seconds);
  mav_base::WaitableEvent never;
  while (mav_base::TimeTicks::Now() < end) {
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(100));
    capture_started = capture_started || device->recording();
    playout_started = playout_started || device->playing();
  }

  local_audio.StopLocalAudio();
  local_audio.SetNetworkChannel(nullptr);
  local_audio.Uninit();
  remote_audio.Clean();
  remote.Clear();
  audio_engine->Terminate();
  hw->Reset();

  board.Line("sent frames=" + std::to_string(local_audio.sent_frames()));
  board.Line(
      "played remote_tracks=" + std::to_string(remote_audio.streams_made()) +
      " frames=" + std::to_string(remote_audio.played_frames()));
  board.Line("device capture_started=" + std::to_string(capture_started) +
             " playout_started=" + std::to_string(playout_started));
  int code = 0;
  {
    std::lock_guard<std::mutex> lock(speaker_mutex);
    WavData wav;
    wav.sample_rate = kSpeakerRate;
    wav.channels = 1;
    wav.samples = std::move(speaker);
    std::string error;
    if (!WriteWav(speaker_path, wav, &error)) {
      fprintf(stderr, "%s: %s\n", kName, error.c_str());
      code = 1;
    }
  }
  {
    mav_base::AutoLock hold(local_lock);
    local = nullptr;
  }
  room_engine.Leave();
  room_engine.End(code);
  return code;
}

}  // namespace kora_probe
