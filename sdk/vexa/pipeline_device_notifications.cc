/*
 * Turns notifications of the audio device and the device manager into log lines, dashboard lines,
 * numbered monitor events for the engine and callbacks for the clients. Logging and monitor events
 * happen on the calling thread, while callbacks are posted to the clients' queue with their values
 * bound into the task. The microphone flag and the exit completion move to the runner through a
 * weak pointer. The object keeps no record of earlier notifications, so what a handler does
 * depends on its arguments and the host alone.
 */
#include "sdk/vexa/pipeline_device_notifications.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/log/log_message.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "vexa/internal/vexa_conversions.h"

namespace mavel {
namespace vexa {

namespace {

// "[code:N|msg:TEXT]" of the device's error and warning lines.
std::string DeviceEventText(int code, const audio::AudioEventMsg& msg) {
  return "[code:" + std::to_string(code) + "|msg:" + msg.ToString() + "]";
}

// A rate of 48000 with 2 channels gives "[sample rate:48000|channel:2]".
std::string ParamsText(const audio::AudioMetadata& params) {
  return "[sample rate:" + std::to_string(params.sample_rate) +
         "|channel:" + std::to_string(params.channels) + "]";
}

// The faces know only the earpiece apart from the other routes.
manager::internal::AudioRoute ToClientRoute(audio::AudioRouteType type) {
  // Headsets count as speakerphone here, so a change from wired to Bluetooth headset reaches the
  // clients as speakerphone to speakerphone; the monitor events still tell the two apart.
  return type == audio::kAudioRouteEarPhone
             ? manager::internal::kAudioRouteEarpiece
             : manager::internal::kAudioRouteSpeakerphone;
}

// Device errors after which the microphone no longer runs.
bool StopsTheMicrophone(int code) {
  // Errors outside this list are still logged and passed to the clients, but leave the microphone
  // flag as it is.
  return code == -1319 || code == -1318 || code == -1317 || code == -1302;
}

// Also in the list of StopsTheMicrophone, so this code both adds a monitor event and clears the
// flag; the other three codes there only clear it.
constexpr int kMicPermissionDenied = -1317;
constexpr int kCaptureInterruptedWarning = 1203;

}  // namespace

// The host is kept as a plain pointer and not owned, so it must outlive this object.
PipelineDeviceNotifications::PipelineDeviceNotifications(
    Host* host,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : host_(host), runner_(std::move(runner)) {}

// The weak factory is the last member and so goes first: runner tasks still queued then find a
// null pointer. The null check is no lock, so destruction must not overlap a task running on the
// runner.
PipelineDeviceNotifications::~PipelineDeviceNotifications() = default;

// An event that comes before the engine exists is dropped, not kept for later. `second` is nullopt
// for events that carry one number.
void PipelineDeviceNotifications::DoAddDeviceEvent(
    uint32_t id,
    uint32_t first,
    mav_base::Optional<uint32_t> second) {
  if (::vexa::Engine* engine = host_->GetCreatedEngine()) {
    engine->AddMonitorEvent(CreateEventReport(
        id, std::string(), first, second, static_cast<::vexa::StreamType>(0)));
  }
}

// The flag is only ever cleared from this class; whoever starts the microphone has to set it.
void PipelineDeviceNotifications::ClearMicRunningFlag() {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineDeviceNotifications> self) {
            // The object may have been destroyed between posting and running.
            if (self)
              self->host_->SetMicRunning(false);
          },
          weak_factory_.GetWeakPtr()));
}

// Callers pass their own __func__ as `name`, because __func__ in here would give this helper's
// name. The name appears in the log line only; the dashboard gets the bare text.
void PipelineDeviceNotifications::LogDeviceEvent(const char* name,
                                                 const std::string& text) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << kPipelineLogTag << " " << name << " " << text;
  host_->LocalDashboardLog(::vexa::kStreamTypeAudio, text);
}

// Code -1317 adds event 2002 with 4, clears the microphone flag and tells the clients; -1302 does
// the same without the event; a code outside both checks only reaches the logs and the clients.
void PipelineDeviceNotifications::OnAudioError(
    audio::ZyMavelError error,
    const audio::AudioEventMsg& msg) {
  const std::string text = DeviceEventText(error, msg);
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << "vexa_api: OnAudioError " << text;
  host_->LocalDashboardLog(::vexa::kStreamTypeAudio, "OnAudioError " + text);
  if (error == kMicPermissionDenied)
    DoAddDeviceEvent(2002, 4, mav_base::nullopt);
  if (StopsTheMicrophone(error))
    ClearMicRunningFlag();
  // The task runs later, when `msg` may be gone, so it holds a copy of the message. The code
  // travels as an int because the audio engine and the client interface have separate enums; the
  // casts keep the number.
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnError(static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      static_cast<int>(error), msg.message));
}

void PipelineDeviceNotifications::OnAudioWarning(
    audio::ZyMavelWarning warning,
    const audio::AudioEventMsg& msg) {
  const std::string text = DeviceEventText(warning, msg);
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << "vexa_api: OnAudioWarning " << text;
  host_->LocalDashboardLog(::vexa::kStreamTypeAudio, "OnAudioWarning " + text);
  // The one warning handled like a microphone failure: same event as a denied permission, and the
  // flag is cleared too.
  if (warning == kCaptureInterruptedWarning) {
    DoAddDeviceEvent(2002, 4, mav_base::nullopt);
    ClearMicRunningFlag();
  }
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        // The extra info is an empty dictionary here but a default-constructed value in OnWarning,
        // so a client must check its type before reading it as a dictionary.
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     mav_base::Value(mav_base::Value::Type::DICTIONARY));
      },
      static_cast<int>(warning), msg.message));
}

void PipelineDeviceNotifications::OnAudioCaptureStarted(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  // The time is in monotonic ticks, not wall-clock time, so it is comparable only with other tick
  // values.
  host_->AddApiKeyPathPoint(::vexa::KeyPathPoint(
      30010, static_cast<uint64_t>(mav_base::TimeTicks::NowMs())));
  host_->PostToClients(
      mav_base::BindOnce([](PipelineClientWrapper* w) { w->OnMicDidReady(); }));
}

void PipelineDeviceNotifications::OnAudioCaptureStopped(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, host_->GetLogger(),
             __func__, false, this)
          .stream()
      << kPipelineLogTag << "set stop local audio flag";
  // In this order, so that the exit completion sees the microphone stopped.
  ClearMicRunningFlag();
  // Called off the runner, both tasks are posted and the sequenced runner keeps their order;
  // called on it, both run at once, one after the other. The error and warning handlers clear the
  // flag without asking for the exit completion.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineDeviceNotifications> self) {
            if (self)
              self->host_->DoExitRoomByRunningModule();
          },
          weak_factory_.GetWeakPtr()));
}

// Playout starting and stopping is only logged; it touches neither the microphone flag nor the
// exit completion.
void PipelineDeviceNotifications::OnAudioPlayoutStarted(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void PipelineDeviceNotifications::OnAudioPlayoutStopped(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void PipelineDeviceNotifications::OnAudioCaptureParamsChanged(
    const audio::AudioMetadata& params) {
  const std::string text = ParamsText(params);
  host_->LogApi("vexa_api: OnAudioCaptureParamsChanged " + text);
  host_->LocalDashboardLog(::vexa::kStreamTypeAudio,
                           "OnAudioCaptureParamsChanged " + text);
  // 48000 Hz stereo is reported as event 3008 with 48000 and 2; playout uses 3009 with the same
  // layout.
  DoAddDeviceEvent(3008, static_cast<uint32_t>(params.sample_rate),
                   static_cast<uint32_t>(params.channels));
}

void PipelineDeviceNotifications::OnAudioPlayoutParamsChanged(
    const audio::AudioMetadata& params) {
  const std::string text = ParamsText(params);
  host_->LogApi("vexa_api: OnAudioPlayoutParamsChanged " + text);
  host_->LocalDashboardLog(::vexa::kStreamTypeAudio,
                           "OnAudioPlayoutParamsChanged " + text);
  DoAddDeviceEvent(3009, static_cast<uint32_t>(params.sample_rate),
                   static_cast<uint32_t>(params.channels));
}

// Reports leaving the old route first, then entering the new one. Wired to Bluetooth headset gives
// 1001 with 0, then 1002 with 1; wired headset to earpiece gives 1001 with 0, then 3004 with 1.
void PipelineDeviceNotifications::OnAudioDeviceChanged(
    const audio::AudioEventMsg& msg,
    audio::AudioRouteType from,
    audio::AudioRouteType to) {
  LogDeviceEvent(__func__, msg.ToString());
  // The callback takes the new route first and the previous one second, the reverse of this
  // method's parameters.
  host_->PostToClients(mav_base::BindOnce(
      [](manager::internal::AudioRoute route,
         manager::internal::AudioRoute previous,
         PipelineClientWrapper* w) { w->OnAudioRouteChanged(route, previous); },
      ToClientRoute(to), ToClientRoute(from)));
  // The comparison with `to` keeps a repeated notification for the same headset from being
  // reported as a removal.
  if (from == audio::kAudioRouteWiredHeadset &&
      to != audio::kAudioRouteWiredHeadset) {
    DoAddDeviceEvent(1001, 0, mav_base::nullopt);
  } else if (from == audio::kAudioRouteBluetoothHeadset &&
             to != audio::kAudioRouteBluetoothHeadset) {
    DoAddDeviceEvent(1002, 0, mav_base::nullopt);
  }
  // Looks at `to` alone, so a notification that repeats the current route reports it again.
  switch (to) {
    case audio::kAudioRouteEarPhone:
      DoAddDeviceEvent(3004, 1, mav_base::nullopt);
      break;
    case audio::kAudioRouteSpeakerPhone:
      DoAddDeviceEvent(3004, 0, mav_base::nullopt);
      break;
    case audio::kAudioRouteWiredHeadset:
      DoAddDeviceEvent(1001, 1, mav_base::nullopt);
      break;
    case audio::kAudioRouteBluetoothHeadset:
      DoAddDeviceEvent(1002, 1, mav_base::nullopt);
      break;
    // Other routes add no entering event, though leaving a headset for one of them has been
    // reported above.
    default:
      break;
  }
}

void PipelineDeviceNotifications::OnAudioDeviceVolumeChanged(
    const audio::AudioEventMsg& msg,
    int volume) {
  LogDeviceEvent(__func__, msg.ToString());
}

void PipelineDeviceNotifications::OnAudioSystemVolumeTypeChanged(
    const audio::AudioEventMsg& msg,
    bool voip) {
  LogDeviceEvent(__func__, msg.ToString());
}

// An interruption is event 2003 with 2 and its end 2003 with 0. The microphone flag stays as it is
// in both.
void PipelineDeviceNotifications::OnAudioInterrupted(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  DoAddDeviceEvent(2003, 2, mav_base::nullopt);
}

void PipelineDeviceNotifications::OnAudioResumedFromInterruption(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  DoAddDeviceEvent(2003, 0, mav_base::nullopt);
}

void PipelineDeviceNotifications::OnAudioRestarted(
    const audio::AudioEventMsg& msg,
    bool success) {
  LogDeviceEvent(__func__, msg.ToString());
}

void PipelineDeviceNotifications::OnOtherAudioAppPlayStateChanged(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void PipelineDeviceNotifications::OnFirstVideoFrame(const std::string& user_id,
                                                    uint32_t width,
                                                    uint32_t height) {
  host_->LogApiLocal(PipelineApiLine("OnFirstVideoFrame")
                         .Add("user_id", user_id)
                         .AddInt("width", width)
                         .AddInt("height", height)
                         .ToString());
  // The device manager reports only the main stream's first frame.
  host_->PostToClients(mav_base::BindOnce(
      [](std::string user_id, uint32_t width, uint32_t height,
         PipelineClientWrapper* w) {
        w->OnFirstVideoFrame(user_id, internal::kVexaVideoStreamTypeBig, width,
                             height);
      },
      user_id, width, height));
}

// Separate from OnAudioWarning: the code is logged and handed to the clients without
// interpretation, so even 1203 adds no event and leaves the microphone flag alone.
void PipelineDeviceNotifications::OnWarning(int code,
                                            const std::string& message) {
  host_->LogApiLocal(PipelineApiLine("OnWarning")
                         .AddInt("code", code)
                         .Add("msg", message)
                         .ToString());
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     mav_base::Value());
      },
      code, message));
}

void PipelineDeviceNotifications::OnCameraDeviceAdd(
    const std::string& device_id) {}

void PipelineDeviceNotifications::OnCameraDeviceRemove(
    const std::string& device_id) {}

void PipelineDeviceNotifications::OnCameraStateChanged(
    const std::string& device_id,
    int state) {}

}  // namespace vexa
}  // namespace mavel
