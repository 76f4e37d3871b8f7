// music-play [--ms TOTAL] [--playout-wav FILE] [--publish-wav FILE]
// [--rate R] MUSIC... [ACTION...]: one music manager on virtual time,
// pulled like the playout thread every 10 ms for TOTAL ms (default 3000).
// MUSIC is ID=PATH[,loop=N][,start=MS][,end=MS][,publish=0|1]
// [,playout_vol=V][,publish_vol=V][,short=0|1]: preloaded and started at 0.
// short=1 lets a whole file of at most 30 s into the manager's clip cache
// (cache-clean mode 0); otherwise the player keeps its decoded music after
// its end (mode 1). ACTION is seek:ID:MS@T, pause:ID@T, resume:ID@T,
// stop:ID@T or allvol:V@T, run at T ms. The playout mix (silence where no
// music played) is written at R Hz (default 48000), the publish mix at
// 48 kHz, both stereo. Prints per event "event start|loop|complete|error
// id=N ...", then "progress id=N last_ms=N" per id and "pulls=N
// silent_pulls=N".
#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/bgm/audio_bgm_manager_impl.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioBgmManagerImpl;
using mavel::audio::AudioBgmParams;
using mavel::audio::AudioFrame;

constexpr int kPullMs = 10;
constexpr int kPublishRate = 48000;

// One MUSIC argument. The volumes are kept outside params because they go to the manager through
// separate calls; -1 means not given and leaves the manager's own volume alone.
struct Music {
  int64_t id = 0;
  AudioBgmParams params;
  int playout_volume = -1;
  int publish_volume = -1;
};

struct Action {
  std::string op;
  int64_t id = 0;
  int64_t value = 0;
  int64_t at_ms = 0;
};

// Parses ID=PATH and its options. For 7=a.mp3,loop=2,publish=1 the first '=' ends the id 7, and
// the commas then give a.mp3, loop=2 and publish=1. A path may therefore contain '=' but not a
// comma. An unknown key, a value that is not a number or an empty part, as after a trailing comma,
// rejects the whole argument.
bool ParseMusic(const std::string& arg, Music* music) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos ||
      !mav_base::StringToInt64(arg.substr(0, eq), &music->id)) {
    return false;
  }
  std::vector<std::string> parts =
      mav_base::SplitString(arg.substr(eq + 1), ",", mav_base::KEEP_WHITESPACE,
                            mav_base::SPLIT_WANT_ALL);
  if (parts.empty() || parts[0].empty())
    return false;
  music->params.path = parts[0];
  music->params.cache_clean_mode = 1;
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t k = parts[i].find('=');
    if (k == std::string::npos)
      return false;
    const std::string key = parts[i].substr(0, k);
    int64_t v = 0;
    if (!mav_base::StringToInt64(parts[i].substr(k + 1), &v))
      return false;
    if (key == "loop") {
      music->params.loop_count = static_cast<int32_t>(v);
    } else if (key == "start") {
      music->params.start_time_ms = v;
    } else if (key == "end") {
      music->params.end_time_ms = v;
    } else if (key == "publish") {
      music->params.publish = v != 0;
    } else if (key == "playout_vol") {
      music->playout_volume = static_cast<int>(v);
    } else if (key == "publish_vol") {
      music->publish_volume = static_cast<int>(v);
    } else if (key == "short") {
      // The option is the inverse of the mode: short=1 selects mode 0, and short=0 restores the
      // mode 1 set above.
      music->params.cache_clean_mode = v != 0 ? 0 : 1;
    } else {
      return false;
    }
  }
  return true;
}

// op:ID[:MS]@T or allvol:V@T.
bool ParseAction(const std::string& arg, Action* action) {
  // The time follows the last '@'. For seek:1:5000@200, at_ms becomes 200 and the rest splits into
  // seek, 1 and 5000. The number of parts must match the op exactly, so pause:1:5@200 is refused.
  const size_t at = arg.rfind('@');
  if (at == std::string::npos ||
      !mav_base::StringToInt64(arg.substr(at + 1), &action->at_ms) ||
      action->at_ms < 0) {
    return false;
  }
  std::vector<std::string> parts =
      mav_base::SplitString(arg.substr(0, at), ":", mav_base::KEEP_WHITESPACE,
                            mav_base::SPLIT_WANT_ALL);
  action->op = parts[0];
  if (action->op == "seek") {
    return parts.size() == 3 &&
           mav_base::StringToInt64(parts[1], &action->id) &&
           mav_base::StringToInt64(parts[2], &action->value);
  }
  if (action->op == "pause" || action->op == "resume" || action->op == "stop")
    return parts.size() == 2 && mav_base::StringToInt64(parts[1], &action->id);
  if (action->op == "allvol")
    return parts.size() == 2 &&
           mav_base::StringToInt64(parts[1], &action->value);
  return false;
}

// Prints the events as they come (on the virtual sequence) and keeps the
// last progress per id.
class EventPrinter : public mavel::audio::AudioBgmNotifyCallback {
 public:
  void OnPlayStart(int64_t id, int code, const std::string&) override {
    printf("event start id=%lld code=%d\n", static_cast<long long>(id), code);
  }
  void OnPlayProgress(int64_t id, int64_t position_ms, int64_t) override {
    // Progress is not printed as it comes; each report overwrites the one before, and RunMusicPlay
    // prints the final value per id after the last pull.
    last_progress[id] = position_ms;
  }
  void OnPlayLoop(int64_t id, int remaining) override {
    printf("event loop id=%lld remaining=%d\n", static_cast<long long>(id),
           remaining);
  }
  void OnPlayEnd(int64_t id, int code, const std::string&) override {
    printf("event complete id=%lld code=%d\n", static_cast<long long>(id),
           code);
  }
  void onBlockStatsWhenPlayEnd(int64_t, const std::string&) override {}
  void OnPreloadProgress(int64_t, int) override {}
  void OnPreloadError(int64_t id, int code, const std::string&) override {
    printf("event error id=%lld code=%d\n", static_cast<long long>(id), code);
  }

  std::map<int64_t, int64_t> last_progress;
};

// Collects the publish mix of each pull.
class PublishSink
    : public mavel::audio::AudioBgmManagerInterface::PublishObserver {
 public:
  // Keeps a frame only if it is 48 kHz stereo; otherwise pulled stays as it was, which is empty
  // after the clear before each pull, and the caller writes silence. GetSize counts bytes, so half
  // of it is the number of 16-bit samples: 1920 bytes for 10 ms are 960 samples.
  void OnBgmPublishFrame(const AudioFrame* frame) override {
    const int16_t* pcm = reinterpret_cast<const int16_t*>(frame->GetData());
    if (pcm && frame->GetSampleRate() == kPublishRate &&
        frame->GetChannels() == 2) {
      pulled.assign(pcm, pcm + frame->GetSize() / 2);
    }
  }
  std::vector<int16_t> pulled;
};

}  // namespace

int RunMusicPlay(const std::vector<std::string>& args) {
  int64_t total_ms = 3000;
  int rate = 48000;
  std::string playout_wav, publish_wav;
  std::vector<Music> musics;
  std::vector<Action> actions;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--ms" && i + 1 < args.size()) {
      if (!mav_base::StringToInt64(args[++i], &total_ms) || total_ms <= 0 ||
          total_ms > 3600000) {
        return UsageError("music-play");
      }
    } else if (a == "--rate" && i + 1 < args.size()) {
      // The rate must be a multiple of 100 so that a 10 ms pull holds a whole number of frames:
      // 44100 gives 441, while 22050 would give 220.5 and is refused.
      if (!mav_base::StringToInt(args[++i], &rate) || rate < 8000 ||
          rate > 96000 || rate % 100 != 0) {
        return UsageError("music-play");
      }
    } else if (a == "--playout-wav" && i + 1 < args.size()) {
      playout_wav = args[++i];
    } else if (a == "--publish-wav" && i + 1 < args.size()) {
      publish_wav = args[++i];
    } else if (a.find('@') != std::string::npos && a.find('=') == a.npos) {
      // An argument with '@' but no '=' is an action. A music path may contain '@', since its ID=
      // prefix sends it to the branch below.
      Action action;
      if (!ParseAction(a, &action))
        return UsageError("music-play");
      actions.push_back(action);
    } else {
      Music music;
      if (!ParseMusic(a, &music))
        return UsageError("music-play");
      musics.push_back(music);
    }
  }
  if (musics.empty())
    return UsageError("music-play");

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  WavData playout{rate, 2, {}};
  WavData publish{kPublishRate, 2, {}};
  int pulls = 0, silent_pulls = 0;
  // Declared outside the block so that it outlives the manager, which is given a pointer to it.
  EventPrinter printer;
  {
    // Makes the mock runner the current sequence's runner for code that looks it up through the
    // handle, so it has to exist before the manager and last until the manager is gone.
    mav_base::SequencedTaskRunnerHandle handle(runner);
    mavel::audio::AudioBgmPlayerEnvironment env;
    env.task_runner = runner;
    env.tick_clock = runner->clock();
    AudioBgmManagerImpl manager(nullptr, env);
    PublishSink sink;
    manager.AddNotifyCallback(&printer);
    manager.AddPublishObserver(&sink);
    // Volumes are handed over before Preload and StartPlay, so no pull can happen ahead of them.
    for (const Music& m : musics) {
      if (m.playout_volume >= 0)
        manager.SetPlayoutVolume(m.id, m.playout_volume);
      if (m.publish_volume >= 0)
        manager.SetPublishVolume(m.id, m.publish_volume);
      manager.Preload(m.id, m.params);
      manager.StartPlay(m.id);
    }
    // Runs the tasks that are already due without moving the clock, so the work posted by Preload
    // and StartPlay gets its turn before the first action or pull.
    runner->RunUntilIdle();

    // Samples in one 10 ms pull, counting both channels: 960 at 48000 Hz, 882 at 44100 Hz.
    const size_t playout_samples = static_cast<size_t>(rate / 100 * 2);
    const size_t publish_samples = kPublishRate / 100 * 2;
    size_t next_action = 0;
    // The sort is stable so that actions with the same time run in command-line order, for example
    // pause:1@500 before resume:1@500.
    std::stable_sort(
        actions.begin(), actions.end(),
        [](const Action& x, const Action& y) { return x.at_ms < y.at_ms; });
    AudioFrame out;
    for (int64_t t = 0; t < total_ms; t += kPullMs) {
      // Runs what has come due by t, which moves in 10 ms steps: an action at 205 runs at 210.
      // With --ms 3000 the last t is 2990, so an action at 3000 never runs.
      while (next_action < actions.size() && actions[next_action].at_ms <= t) {
        const Action& act = actions[next_action++];
        if (act.op == "seek")
          manager.Seek(act.id, act.value);
        else if (act.op == "pause")
          manager.Pause(act.id);
        else if (act.op == "resume")
          manager.Resume(act.id);
        else if (act.op == "stop")
          manager.StopPlay(act.id);
        else if (act.op == "allvol")
          manager.SetAllVolume(static_cast<int>(act.value));
      }
      // Time moves before the pull, so timers and decode tasks due in these 10 ms have run when
      // the mixer is asked. The first pull thus happens at 10 ms of virtual time.
      runner->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(kPullMs));
      // Without this, a pull that brings no publish frame would write the previous one again.
      sink.pulled.clear();
      ++pulls;
      const bool music =
          manager.mixer()->GetAudioFrameWithInfo(rate, kPullMs, &out) ==
          mavel::audio::AudioTrack::AudioFrameInfo::kNormal;
      const int16_t* pcm = reinterpret_cast<const int16_t*>(out.GetData());
      if (music && pcm && out.GetSize() / 2 == playout_samples) {
        playout.samples.insert(playout.samples.end(), pcm,
                               pcm + playout_samples);
      } else {
        // Silence fills the gap so that the file grows by exactly 10 ms per pull and stays aligned
        // with virtual time. A frame of unexpected size counts as silent too; a missing publish
        // frame does not enter this count.
        ++silent_pulls;
        playout.samples.insert(playout.samples.end(), playout_samples, 0);
      }
      if (sink.pulled.size() == publish_samples) {
        publish.samples.insert(publish.samples.end(), sink.pulled.begin(),
                               sink.pulled.end());
      } else {
        publish.samples.insert(publish.samples.end(), publish_samples, 0);
      }
    }
    // The sink is declared after the manager and so is destroyed first; it has to be unregistered
    // before the block ends.
    manager.RemovePublishObserver(&sink);
    // Goes by the command line, not by the reports received, so a music that never reported
    // progress still gets its line, with last_ms=-1.
    for (const Music& m : musics) {
      auto it = printer.last_progress.find(m.id);
      printf("progress id=%lld last_ms=%lld\n", static_cast<long long>(m.id),
             static_cast<long long>(
                 it == printer.last_progress.end() ? -1 : it->second));
    }
    // The printer stays registered while the tasks left by Reset run, so events they deliver are
    // still printed, after the progress lines.
    manager.Reset();
    runner->RunUntilIdle();
    manager.RemoveNotifyCallback(&printer);
  }
  // Drops delayed tasks that are still queued now that the manager they may refer to is gone.
  runner->ClearPendingTasks();
  printf("pulls=%d silent_pulls=%d\n", pulls, silent_pulls);

  std::string error;
  // The files are written last, so a failure returns 1 with all events and counts already printed.
  // If the playout file fails, the publish file is not attempted.
  if (!playout_wav.empty() && !WriteWav(playout_wav, playout, &error)) {
    fprintf(stderr, "kora-probe music-play: %s\n", error.c_str());
    return 1;
  }
  if (!publish_wav.empty() && !WriteWav(publish_wav, publish, &error)) {
    fprintf(stderr, "kora-probe music-play: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
