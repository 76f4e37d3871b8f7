// kora-probe manager-api [--root DIR] OP[:ARGS]...
// Runs operations on one room pipeline's audio effect and device managers,
// without a room (the pipeline gets no room engine). Prints each manager
// API line as written ("aem_api: ..." or "dm_api: ..."), and for the
// operations that answer, "OP result=N". The posted steps finish before the
// next operation starts.
// OPs: StartPlayMusic:ID:PATH[:LOOP[:PUBLISH]] | PreloadMusic:ID:PATH |
//   StopPlayMusic:ID | StopAllPlayMusic | PausePlayMusic:ID |
//   ResumePlayMusic:ID | SetMusicPublishVolume:ID:V |
//   SetMusicPlayoutVolume:ID:V | SetAllMusicVolume:V |
//   SeekMusicToPosInTime:ID:MS | SetVoiceReverbType:T | SetVoiceChangerType:T |
//   SetVoicePitch:P | SetVoiceCaptureVolume:V | EnableAudioEarMonitoring:0|1 |
//   SetAudioEarMonitoringVolume:V | SwitchCamera:0|1 | SetCameraZoomRatio:R
//   | EnableCameraAutoFocus:0|1 | SetCameraFocusPosition:X:Y |
//   EnableCameraTorch:0|1 | SetSystemVolumeType:T | SetAudioRoute:R |
//   SetExposureTargetBias:B | SetCaptureResolution:W:H | IsFrontCamera |
//   IsCameraTorchSupported | GetMusicDurationInMS:PATH
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/synchronization/waitable_event.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/common/manager/device_manager.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

namespace kora_probe {

namespace {

// Runs a command line of text operations on the audio effect and device managers of one pipeline
// that has no room engine. A table maps each name to its allowed argument count and to a function
// that parses the arguments and calls a manager. The command line is walked twice: first to refuse
// unknown names or wrong counts before a pipeline exists, then to run the operations in order.
// Between operations the main queue is flushed, so what one posts is done before the next begins.
// Output comes both from a log callback that picks out the API lines and from the results of
// answering operations.
constexpr char kName[] = "manager-api";

using mavel::manager::AudioEffectManager;
using mavel::manager::DeviceManager;
namespace mi = mavel::manager::internal;

// Borrowed pointers: RunManagerApi holds the shared pointers behind them and releases those only
// after the last operation has run.
struct Managers {
  AudioEffectManager* aem;
  DeviceManager* dm;
};

using Args = std::vector<std::string>;
// Runs the op; sets `*result` for an op that answers. False: bad arguments.
using OpRun = std::function<
    bool(const Managers&, const Args&, int* result, bool* answers)>;

// The counts cover the arguments after the name. FindManagerOp checks them before `run` is called,
// so a run function may index up to min_args without looking, but must test the size before it
// reads an optional one.
struct ManagerOp {
  const char* name;
  size_t min_args;
  size_t max_args;
  OpRun run;
};

bool Int(const std::string& text, int* out) {
  return mav_base::StringToInt(text, out);
}
bool Int64(const std::string& text, int64_t* out) {
  return mav_base::StringToInt64(text, out);
}
// The whole text must be a number: "1.5x" fails because parsing stops at the x. Empty text needs
// its own test, as strtod then leaves `end` on the terminating zero, which looks like a full
// parse.
bool Float(const std::string& text, double* out) {
  char* end = nullptr;
  *out = strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

// An op on one int64 id.
OpRun IdOp(void (AudioEffectManager::*op)(int64_t)) {
  // Only the member pointer is captured; the manager arrives with the call, so the table can be
  // built before a pipeline exists. `answers` stays false and no result line is printed.
  return [op](const Managers& m, const Args& a, int*, bool*) {
    int64_t id = 0;
    if (!Int64(a[0], &id))
      return false;
    (m.aem->*op)(id);
    return true;
  };
}

OpRun IdValueOp(void (AudioEffectManager::*op)(int64_t, int)) {
  return [op](const Managers& m, const Args& a, int*, bool*) {
    int64_t id = 0;
    int v = 0;
    // Both values are parsed before the call, so a bad second one leaves the manager untouched.
    if (!Int64(a[0], &id) || !Int(a[1], &v))
      return false;
    (m.aem->*op)(id, v);
    return true;
  };
}

// Takes a callable, not a member pointer, so that an entry can turn the int into a bool or an enum
// first.
OpRun IntOp(std::function<void(const Managers&, int)> op) {
  return [op](const Managers& m, const Args& a, int*, bool*) {
    int v = 0;
    if (!Int(a[0], &v))
      return false;
    op(m, v);
    return true;
  };
}

// A device operation on one number, which answers.
OpRun DeviceOp(std::function<int(DeviceManager*, double)> op) {
  // The number is read as a double even for switches and enums, and the entry converts it: "0.5"
  // switches the camera to front as 1 does, and a route of "1.9" is cut to 1.
  return [op](const Managers& m, const Args& a, int* result, bool* answers) {
    double v = 0;
    if (!Float(a[0], &v))
      return false;
    *result = op(m.dm, v);
    *answers = true;
    return true;
  };
}

OpRun MusicOp(void (AudioEffectManager::*op)(const mi::AudioMusicParam&)) {
  return [op](const Managers& m, const Args& a, int*, bool*) {
    mi::AudioMusicParam param;
    int loop = 0;
    int publish = 1;
    // The size tests come first and guard a[2] and a[3], which may be absent.
    // "StartPlayMusic:7:a.mp3:2:0" gives id 7, loop count 2 and no publishing; without the last
    // two fields the loop count is 0 and publishing is on.
    if (!Int64(a[0], &param.id) || (a.size() > 2 && !Int(a[2], &loop)) ||
        (a.size() > 3 && !Int(a[3], &publish))) {
      return false;
    }
    param.path = a[1];
    param.loop_count = loop;
    param.publish = publish != 0;
    (m.aem->*op)(param);
    return true;
  };
}

// Names are matched exactly and are distinct. PreloadMusic accepts the same optional loop and
// publish fields as StartPlayMusic, since both go through MusicOp.
const ManagerOp kManagerOps[] = {
    {"StartPlayMusic", 2, 4, MusicOp(&AudioEffectManager::StartPlayMusic)},
    {"PreloadMusic", 2, 4, MusicOp(&AudioEffectManager::PreloadMusic)},
    {"StopPlayMusic", 1, 1, IdOp(&AudioEffectManager::StopPlayMusic)},
    {"StopAllPlayMusic", 0, 0,
     [](const Managers& m, const Args&, int*, bool*) {
       m.aem->StopAllPlayMusic();
       return true;
     }},
    {"PausePlayMusic", 1, 1, IdOp(&AudioEffectManager::PausePlayMusic)},
    {"ResumePlayMusic", 1, 1, IdOp(&AudioEffectManager::ResumePlayMusic)},
    {"SetMusicPublishVolume", 2, 2,
     IdValueOp(&AudioEffectManager::SetMusicPublishVolume)},
    {"SetMusicPlayoutVolume", 2, 2,
     IdValueOp(&AudioEffectManager::SetMusicPlayoutVolume)},
    {"SetAllMusicVolume", 1, 1,
     IntOp([](const Managers& m, int v) { m.aem->SetAllMusicVolume(v); })},
    {"SeekMusicToPosInTime", 2, 2,
     [](const Managers& m, const Args& a, int*, bool*) {
       int64_t id = 0, ms = 0;
       if (!Int64(a[0], &id) || !Int64(a[1], &ms))
         return false;
       m.aem->SeekMusicToPosInTime(id, ms);
       return true;
     }},
    {"SetVoiceReverbType", 1, 1, IntOp([](const Managers& m, int v) {
       // The number is not compared with the enum's values here; it reaches the manager as given.
       m.aem->SetVoiceReverbType(static_cast<mi::VoiceReverbType>(v));
     })},
    {"SetVoiceChangerType", 1, 1, IntOp([](const Managers& m, int v) {
       m.aem->SetVoiceChangerType(static_cast<mi::VoiceChangerType>(v));
     })},
    {"SetVoicePitch", 1, 1,
     [](const Managers& m, const Args& a, int*, bool*) {
       double v = 0;
       if (!Float(a[0], &v))
         return false;
       m.aem->SetVoicePitch(v);
       return true;
     }},
    {"SetVoiceCaptureVolume", 1, 1,
     IntOp([](const Managers& m, int v) { m.aem->SetVoiceCaptureVolume(v); })},
    {"EnableAudioEarMonitoring", 1, 1, IntOp([](const Managers& m, int v) {
       m.aem->EnableAudioEarMonitoring(v != 0);
     })},
    {"SetAudioEarMonitoringVolume", 1, 1, IntOp([](const Managers& m, int v) {
       m.aem->SetAudioEarMonitoringVolume(v);
     })},
    {"SwitchCamera", 1, 1, DeviceOp([](DeviceManager* d, double v) {
       return d->SwitchCamera(v != 0);
     })},
    {"SetCameraZoomRatio", 1, 1, DeviceOp([](DeviceManager* d, double v) {
       return d->SetCameraZoomRatio(static_cast<float>(v));
     })},
    {"EnableCameraAutoFocus", 1, 1, DeviceOp([](DeviceManager* d, double v) {
       return d->EnableCameraAutoFocus(v != 0);
     })},
    {"SetCameraFocusPosition", 2, 2,
     [](const Managers& m, const Args& a, int* result, bool* answers) {
       // Written out because DeviceOp handles a single number.
       double x = 0, y = 0;
       if (!Float(a[0], &x) || !Float(a[1], &y))
         return false;
       *result = m.dm->SetCameraFocusPosition(static_cast<float>(x),
                                              static_cast<float>(y));
       *answers = true;
       return true;
     }},
    {"EnableCameraTorch", 1, 1, DeviceOp([](DeviceManager* d, double v) {
       return d->EnableCameraTorch(v != 0);
     })},
    {"SetSystemVolumeType", 1, 1, DeviceOp([](DeviceManager* d, double v) {
       return d->SetSystemVolumeType(
           static_cast<mi::SystemVolumeType>(static_cast<int>(v)));
     })},
    {"SetAudioRoute", 1, 1, DeviceOp([](DeviceManager* d, double v) {
       return d->SetAudioRoute(
           static_cast<mi::AudioRoute>(static_cast<int>(v)));
     })},
    {"SetExposureTargetBias", 1, 1, DeviceOp([](DeviceManager* d, double v) {
       return d->SetExposureTargetBias(static_cast<float>(v));
     })},
    {"SetCaptureResolution", 2, 2,
     [](const Managers& m, const Args& a, int* result, bool* answers) {
       // Parsed as whole numbers, unlike the DeviceOp entries: "1280.5" is refused, not cut.
       int w = 0, h = 0;
       if (!Int(a[0], &w) || !Int(a[1], &h))
         return false;
       *result = m.dm->SetCaptureResolution(w, h);
       *answers = true;
       return true;
     }},
    {"IsFrontCamera", 0, 0,
     [](const Managers& m, const Args&, int* result, bool* answers) {
       *result = m.dm->IsFrontCamera() ? 1 : 0;
       *answers = true;
       return true;
     }},
    {"IsCameraTorchSupported", 0, 0,
     [](const Managers& m, const Args&, int* result, bool* answers) {
       *result = m.dm->IsCameraTorchSupported() ? 1 : 0;
       *answers = true;
       return true;
     }},
    {"GetMusicDurationInMS", 1, 1,
     [](const Managers& m, const Args& a, int* result, bool* answers) {
       *result = static_cast<int>(m.aem->GetMusicDurationInMS(a[0]));
       *answers = true;
       return true;
     }},
};

// Null for an unknown name as well as for a wrong argument count; `args` is meaningful only when
// an operation is returned.
const ManagerOp* FindManagerOp(const std::string& text, Args* args) {
  // Empty fields are kept and count as arguments, so "StopAllPlayMusic:" has one too many. Every
  // colon splits, so a path cannot contain one.
  std::vector<std::string> parts = mav_base::SplitString(
      text, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  for (const ManagerOp& op : kManagerOps) {
    if (parts[0] != op.name)
      continue;
    args->assign(parts.begin() + 1, parts.end());
    if (args->size() < op.min_args || args->size() > op.max_args)
      return nullptr;
    return &op;
  }
  return nullptr;
}

// The manager API lines of the log, from their name on.
void PrintApiLine(const std::string& line, int) {
  // Whatever the logger puts before the tag is cut off. A line with neither tag prints nothing
  // here.
  for (const char* tag : {"aem_api: ", "dm_api: "}) {
    const size_t at = line.find(tag);
    if (at == std::string::npos)
      continue;
    std::string text = line.substr(at);
    // The newline is added back by printf, so the logged one would leave a blank line.
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    printf("%s\n", text.c_str());
    fflush(stdout);
    return;
  }
}

// The runner works in sequence, so once the posted signal has run, the tasks posted before it have
// finished. Tasks that those post in turn may still be queued. Calling this from the runner itself
// would wait forever.
void FlushRunner(mav_base::SequencedTaskRunner* runner) {
  mav_base::WaitableEvent done;
  // Unretained holds because `done` stays on this stack until Wait has seen the signal.
  runner->PostTask(FROM_HERE,
                   mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
  done.Wait();
}

}  // namespace

// Returns only for a usage error; otherwise the process ends here, with status 0, or 2 when an
// operation had bad values.
int RunManagerApi(const std::vector<std::string>& all_args) {
  std::vector<std::string> args;
  std::string root;
  // --root may stand anywhere, and the last one wins. Without a value after it, it is taken for an
  // operation and refused below.
  for (size_t i = 0; i < all_args.size(); ++i) {
    if (all_args[i] == "--root" && i + 1 < all_args.size())
      root = all_args[++i];
    else
      args.push_back(all_args[i]);
  }
  if (args.empty())
    return UsageError(kName);
  // Checks names and counts only. "StopPlayMusic:x" passes here and fails when its turn comes,
  // after the operations before it have run.
  for (const std::string& text : args) {
    Args op_args;
    if (!FindManagerOp(text, &op_args)) {
      fprintf(stderr, "%s: bad op %s\n", kName, text.c_str());
      return UsageError(kName);
    }
  }
  if (!root.empty())
    zy_shim::SetSandboxRoot(root);
  using mavel::vexa::Pipeline;
  // No room: the pipeline gets no room engine.
  Pipeline::EngineFactory factory;
  // The factory has to be in place before the pipeline is created, or the default one would be
  // used.
  factory.create = mav_base::BindRepeating(
      [](vexa::Engine::Client*,
         scoped_refptr<mavel::OnlineLogger>) -> vexa::Engine* {
        return nullptr;
      });
  // Nothing to free, as `create` hands out null.
  factory.destroy = mav_base::BindRepeating([](vexa::Engine*) {});
  Pipeline::SetEngineFactoryForTesting(factory);
  Pipeline::Initialize(Pipeline::GlobalInitParams());

  // Static, because the logging settings take its address and not a copy.
  static const mav_logging::LogCallback callback =
      mav_base::BindRepeating(&PrintApiLine);
  mav_logging::LoggingSettings settings;
  // The full log goes to standard error, which leaves standard output to the API lines and
  // results.
  settings.logging_dest = mav_logging::LOG_TO_STDERR;
  settings.log_callback = &callback;
  mav_logging::InitLogging(settings);

  scoped_refptr<mav_base::SequencedTaskRunner> runner =
      core::GetMainQueueTaskRunner();
  std::shared_ptr<Pipeline> pipeline = Pipeline::CreateNewPipeline();
  // Lets the steps posted during creation finish before the managers are fetched.
  FlushRunner(runner.get());
  std::shared_ptr<AudioEffectManager> aem = pipeline->GetAudioEffectManager();
  std::shared_ptr<DeviceManager> dm = pipeline->GetDeviceManager();
  const Managers managers{aem.get(), dm.get()};
  int status = 0;
  for (const std::string& text : args) {
    Args op_args;
    // Not null: the first pass accepted the same text.
    const ManagerOp* op = FindManagerOp(text, &op_args);
    int result = 0;
    bool answers = false;
    // A bad value ends the run and skips the remaining operations, but the teardown below still
    // takes place.
    if (!op->run(managers, op_args, &result, &answers)) {
      fprintf(stderr, "%s: bad arguments in %s\n", kName, text.c_str());
      status = 2;
      break;
    }
    if (answers) {
      printf("%s result=%d\n", op->name, result);
      fflush(stdout);
    }
    // The runner goes first, so that anything its tasks hand to the dispatch main queue is already
    // there when that queue is drained.
    FlushRunner(runner.get());
    zy_shim::DispatchMainQueueDrain();
  }
  // Replaces the settings that carry the callback before the teardown starts.
  mav_logging::InitLogging(mav_logging::LoggingSettings());
  // The manager references go before the pipeline, and the flush after them lets steps posted by
  // the release run.
  aem.reset();
  dm.reset();
  pipeline.reset();
  FlushRunner(runner.get());
  // _exit does not write out stdio buffers, so output still held would be lost without this.
  fflush(stdout);
  // The engine's process-wide parts are not torn down by a tool.
  _exit(status);
}

}  // namespace kora_probe
