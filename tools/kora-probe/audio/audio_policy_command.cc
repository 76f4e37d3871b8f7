// kora-probe audio-policy: the audio device's policies, one question per
// line of standard input (VOIP mode, the preferred route, the model
// checks, the session's option and category names, and the unit watchdog
// on virtual time).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/device/ios/audio_device_model.h"
#include "audio/device/ios/audio_unit_watch_dog.h"
#include "audio/device/ios/preferred_play_route.h"
#include "audio/device/ios/voip_mode_manager.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioRouteType;
using mavel::audio::AudioUnitWatchDog;

// Accepts the whole word or nothing: 12a and an empty string fail. Base 0 lets the prefix choose
// the base, so 0x10 is 16 and 010 is 8. On failure out may already have been overwritten, so
// callers must test the result.
bool ToInt(const std::string& s, long long* out) {
  if (s.empty())
    return false;
  char* end = nullptr;
  *out = strtoll(s.c_str(), &end, 0);
  return *end == '\0';
}

// The watchdog's client: answers what the script wanted and prints each
// report with its virtual time.
class ScriptClient : public AudioUnitWatchDog::Client {
 public:
  // The origin is subtracted from the mock clock in each report, so times are printed in ms since
  // the script began, on the same scale as the T of the input lines.
  ScriptClient(const mav_base::MockTimeTaskRunner* runner,
               mav_base::TimeTicks origin)
      : runner_(runner), origin_(origin) {}

  void OnAudioUnitIsAbnormal() override {
    printf("%lld abnormal\n",
           static_cast<long long>(
               (runner_->NowTicks() - origin_).InMilliseconds()));
  }
  bool OnGetShouldRecording() override { return record; }
  bool OnGetShouldPlaying() override { return play; }

  bool record = false;
  bool play = false;

 private:
  const mav_base::MockTimeTaskRunner* const runner_;
  const mav_base::TimeTicks origin_;
};

// Members are built in declaration order, and each needs the ones before it: origin and client
// read the runner, and dog gets the client's address. Reordering them would pass uninitialised
// members.
struct WatchdogScript {
  WatchdogScript()
      : runner(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        origin(runner->NowTicks()),
        client(runner.get(), origin),
        dog(std::make_unique<AudioUnitWatchDog>(&client,
                                                runner->clock(),
                                                runner)) {}
  // The watchdog goes first, while its client and runner still exist; only then are the tasks it
  // may have left in the queue dropped.
  ~WatchdogScript() {
    dog.reset();
    runner->ClearPendingTasks();
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner;
  const mav_base::TimeTicks origin;
  ScriptClient client;
  std::unique_ptr<AudioUnitWatchDog> dog;
};

// One watchdog line: "T start MS", "T want RECORD PLAY", "T play",
// "T capture PEAK", "T stop".
bool RunWatchdogLine(const std::vector<std::string>& w, WatchdogScript* s) {
  // T counts from the script's origin, not from the previous line. The clock moves before the op
  // is checked, so a line with a valid time but an unknown op returns false and has still advanced
  // the time.
  long long t = 0;
  if (!ToInt(w[0], &t) || w.size() < 2)
    return false;
  // Ticks due by T run first, so a line at T acts after T's tick.
  s->runner->FastForwardTo(s->origin +
                           mav_base::TimeDelta::FromMilliseconds(t));
  const std::string& op = w[1];
  long long a = 0;
  long long b = 0;
  if (op == "start" && w.size() == 3 && ToInt(w[2], &a)) {
    s->dog->Start(static_cast<int>(a));
  } else if (op == "want" && w.size() == 4 && ToInt(w[2], &a) &&
             ToInt(w[3], &b)) {
    // Only stores the answers; they count from the next time the watchdog asks its client.
    s->client.record = a != 0;
    s->client.play = b != 0;
  } else if (op == "play" && w.size() == 2) {
    s->dog->NotifyPlay();
  } else if (op == "capture" && w.size() == 3 && ToInt(w[2], &a) && a >= 0 &&
             a <= 32768) {
    // The peak is made negative because a 16-bit sample reaches -32768 but only +32767, so the
    // full range up to 32768 can be expressed. A peak of 100 gives the samples 0 and -100, passed
    // with their size of 4 bytes.
    const int16_t samples[2] = {0,
                                static_cast<int16_t>(a > 32767 ? -32768 : -a)};
    s->dog->NotifyCapture(samples, sizeof(samples));
  } else if (op == "stop" && w.size() == 2) {
    s->dog->Stop();
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunAudioPolicy(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("audio-policy");
  // One watchdog serves the whole input, so its state and virtual time carry over from line to
  // line. The other questions do not move its clock.
  WatchdogScript watchdog;
  std::istringstream input(ReadStdin());
  std::string line;
  int exit_code = 0;
  while (std::getline(input, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (w.empty())
      continue;
    long long v[5] = {0, 0, 0, 0, 0};
    bool ok = true;
    // The five numbers are the volume type, the route, the flag passed to both questions, whether
    // a remote play source exists, and the value for ForceVoipWhenCaptureOnly. Parsing stops at
    // the first bad one, and nothing is printed for the line.
    if (w[0] == "voip" && (w.size() == 6 || w.size() == 8)) {
      for (int i = 0; i < 5 && ok; ++i)
        ok = ToInt(w[i + 1], &v[i]);
      if (ok) {
        // With two extra words the hardware check is made for the model they name; without them it
        // is made for the device the probe runs on, so the answer can differ between machines.
        const bool bad3a = w.size() == 8
                               ? mavel::audio::IsBadHardware3AModel(w[6], w[7])
                               : mavel::audio::IsBadHardware3ADevice();
        mavel::audio::VOIPModeManager manager(bad3a);
        manager.SetSystemVolumeType(
            static_cast<mavel::audio::AudioDeviceSystemVolumeType>(v[0]));
        manager.SetHasRemotePlaySource(v[3] != 0);
        manager.ForceVoipWhenCaptureOnly(static_cast<int>(v[4]));
        const auto route = static_cast<AudioRouteType>(v[1]);
        printf("voip=%d soft3a=%d\n",
               manager.ShouldEnableVoipMode(v[2] != 0, route),
               manager.ShouldEnabledForSoft3A(v[2] != 0, route));
      }
    } else if (w[0] == "route" && w.size() == 3) {
      ok = ToInt(w[1], &v[0]) && ToInt(w[2], &v[1]);
      if (ok) {
        printf(
            "expect=%d\n",
            static_cast<int>(mavel::audio::PreferredPlayRoute::GetExpectRoute(
                static_cast<AudioRouteType>(v[0]),
                static_cast<AudioRouteType>(v[1]))));
      }
    } else if (w[0] == "model" && w.size() == 3) {
      printf("low=%d bad3a=%d ipad=%d\n",
             mavel::audio::IsLowPerformanceModel(w[1]),
             mavel::audio::IsBadHardware3AModel(w[1], w[2]),
             mavel::audio::IsIpadModel(w[1]));
    } else if (w[0] == "options" && (w.size() == 2 || w.size() == 3)) {
      // A negative number is refused because the cast to unsigned long would turn it into a mask
      // with the high bits set.
      ok = ToInt(w[1], &v[0]) && v[0] >= 0;
      if (ok) {
        const unsigned long bits = static_cast<unsigned long>(v[0]);
        printf(
            "text=%s\n",
            (w.size() == 3 ? mavel::audio::CategoryOptionToNSString(bits, w[2])
                           : mavel::audio::CategoryOptionToNSString(bits))
                .c_str());
      }
    } else if (w[0] == "category" && w.size() == 2) {
      ok = ToInt(w[1], &v[0]);
      if (ok) {
        const std::string name =
            mavel::audio::CategoryIndexToNSString(static_cast<int>(v[0]));
        // An empty name is shown as the word none, so the answer always has a value after the
        // equals sign.
        printf("name=%s\n", name.empty() ? "none" : name.c_str());
      }
    } else {
      // Takes whatever matched no branch above, including a known word with the wrong number of
      // fields: for "route 1" the first word is not a number, so the line is reported as
      // unreadable.
      ok = RunWatchdogLine(w, &watchdog);
    }
    // A bad line does not stop the run; later lines are still answered, but the exit code stays 2.
    if (!ok) {
      fprintf(stderr, "audio-policy: cannot read: %s\n", line.c_str());
      exit_code = 2;
    }
    // Standard output is normally block buffered when piped, so flushing per line lets a reader
    // see the answers before the next line is handled.
    fflush(stdout);
  }
  return exit_code;
}

}  // namespace kora_probe
