/*
 * Runs single room operations, such as messages, recordings, publishing and the packet listener,
 * against the pipeline in the context. With `check` true an operation only tests its arguments and
 * leaves the pipeline alone; with false it parses them again and acts. A false return means
 * malformed arguments, while a refusal by the pipeline shows at most in a printed "result" line.
 * Arguments are indexed directly, so the caller must supply enough of them. Two pieces of state
 * outlast a call: the start of the last audio recording and the extra data listener.
 */
#include "tools/kora-probe/room_pipeline/room_services_ops.h"

#include <atomic>
#include <memory>
#include <utility>

#include "base/strings/string_number_conversions.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/vexa/media/audio_packet_extra_data_listener.h"
#include "vexa/internal/room_records.h"

namespace kora_probe {

namespace {

namespace internal = mavel::vexa::internal;

// The last audio recording that started: when, and the speaker's samples
// then.
struct AudioRecStart {
  bool running = false;
  mav_base::TimeTicks at;
  // Stays -1 when the context has no sample counter; the stop then prints played_ms=-1.
  int64_t played = -1;
};
// Has no lock: RunAudioRec writes it and RunAudioRecStop reads and clears it, so the two must not
// run at the same time.
AudioRecStart g_audio_rec_start;

bool ToInt(const std::string& text, int* out) {
  return mav_base::StringToInt(text, out);
}

// Takes exactly "0" or "1"; on other text `out` keeps its value.
bool ToFlag(const std::string& text, bool* out) {
  if (text != "0" && text != "1")
    return false;
  *out = text == "1";
  return true;
}

// Tags each sent packet with the user and a sequence number and prints
// what arrives. Called on the engine's audio threads.
class ProbeAudioPacketListener : public mavel::IVexaAudioPacketListener {
 public:
  // `line` is copied and later called from audio threads, so it must bear calls from a thread
  // other than the one that made the listener.
  ProbeAudioPacketListener(std::string user,
                           std::function<void(const std::string&)> line)
      : user_(std::move(user)), line_(std::move(line)) {}

  bool OnAudioPacketReceived(const mavel::AudioPacketRecord& record) override {
    // An empty buffer may give null bytes; the length is then taken as 0 and the line ends in an
    // empty data=.
    const uint8_t* bytes = record.extra_data->cdata();
    line_("extra received user=" + std::string(record.user_id) + " data=" +
          std::string(reinterpret_cast<const char*>(bytes),
                      bytes ? record.extra_data->size() : 0));
    return false;
  }
  bool OnAudioPacketSending(mavel::AudioPacketRecord& record) override {
    // The number is raised before use, so the first packet of user "bob" carries "x-bob-1". It is
    // atomic because the calls come on the engine's threads.
    const std::string tag = "x-" + user_ + "-" + std::to_string(++seq_);
    record.extra_data->EnsureCapacity(tag.size());
    // The size must be set before the copy, which fills exactly these bytes and adds no
    // terminating zero.
    record.extra_data->SetSize(tag.size());
    tag.copy(reinterpret_cast<char*>(record.extra_data->data()), tag.size());
    return true;
  }

 private:
  const std::string user_;
  const std::function<void(const std::string&)> line_;
  std::atomic<uint64_t> seq_{0};
};

// The adapter holds only a raw pointer to `app`, so this struct keeps `app` alive for as long as
// it is set there.
struct ExtraListener {
  std::shared_ptr<mavel::vexa::AudioPacketExtraDataListener> adapter;
  std::unique_ptr<ProbeAudioPacketListener> app;
};

ExtraListener& TheExtraListener() {
  // Never destroyed: the engine's threads may still call it at exit.
  static auto* listener = new ExtraListener;
  return *listener;
}

}  // namespace

bool RunMsg(RoomServicesContext& c, const RoomServicesArgs& a, bool check) {
  int cmd = 0;
  bool reliable = true, ordered = true;
  // The two flags come together or not at all: 5, hi, 1, 0 sends command 5 reliable and unordered,
  // 5, hi sends it with both on, and 5, hi, 1 is refused.
  if (!ToInt(a[0], &cmd) || cmd < 0 || a.size() == 3 ||
      (a.size() == 4 && (!ToFlag(a[2], &reliable) || !ToFlag(a[3], &ordered))))
    return false;
  if (check)
    return true;
  const bool sent = c.pipeline->SendCustomCmdMsg(static_cast<unsigned>(cmd),
                                                 a[1], reliable, ordered);
  c.line(std::string("result msg value=") + (sent ? "1" : "0"));
  return true;
}

bool RunMsgs(RoomServicesContext& c, const RoomServicesArgs& a, bool check) {
  int count = 0, cmd = 0, bytes = 0;
  if (!ToInt(a[0], &count) || count < 0 || !ToInt(a[1], &cmd) || cmd < 0 ||
      !ToInt(a[2], &bytes) || bytes < 0)
    return false;
  if (check)
    return true;
  int accepted = 0;
  for (int i = 0; i < count; ++i) {
    std::string text = std::to_string(i) + "-";
    // Pads or cuts to the exact size: message 12 is "12-mmmmm" at 8 bytes, but "12" at 2 bytes, so
    // short sizes lose part of the index.
    text.resize(static_cast<size_t>(bytes), 'm');
    if (c.pipeline->SendCustomCmdMsg(static_cast<unsigned>(cmd), text, true,
                                     true)) {
      ++accepted;
    }
  }
  c.line("result msgs accepted=" + std::to_string(accepted) +
         " refused=" + std::to_string(count - accepted));
  return true;
}

bool RunSei(RoomServicesContext& c, const RoomServicesArgs& a, bool check) {
  std::string data;
  int repeat = 0;
  // The payload is given in hex, so that it can hold any byte: "6869" sends "hi". The repeat count
  // goes on without a range check.
  if (!mav_base::HexStringToString(a[0], &data) || !ToInt(a[1], &repeat))
    return false;
  if (check)
    return true;
  const bool sent = c.pipeline->SendSEIMsg(
      mavel::CopyOnWriteBuffer(data.data(), data.size()), repeat);
  c.line(std::string("result sei value=") + (sent ? "1" : "0"));
  return true;
}

bool RunCustomData(RoomServicesContext& c,
                   const RoomServicesArgs& a,
                   bool check) {
  if (!check) {
    // Uses the same call as RunSei, but sends the text as it is, with a fixed -3 where RunSei
    // passes its repeat count, and prints no result.
    c.pipeline->SendSEIMsg(mavel::CopyOnWriteBuffer(a[0].data(), a[0].size()),
                           -3);
  }
  return true;
}

bool RunAudioRec(RoomServicesContext& c,
                 const RoomServicesArgs& a,
                 bool check) {
  int content = 0;
  if (!ToInt(a[1], &content))
    return false;
  if (check)
    return true;
  internal::VexaAudioRecordingParams params;
  params.file_path = a[0];
  params.recording_content = content;
  // Clock and counter are read before the start call, so the time that call takes counts towards
  // the recording.
  const int64_t played = c.played_samples ? c.played_samples() : -1;
  const mav_base::TimeTicks at = mav_base::TimeTicks::Now();
  const int32_t value = c.pipeline->StartAudioRecording(params);
  c.line("result audio-rec value=" + std::to_string(value));
  // A failed start leaves the record of an earlier one in place, so the next stop still measures
  // from that one.
  if (value == 0)
    g_audio_rec_start = {true, at, played};
  return true;
}

bool RunAudioRecStop(RoomServicesContext& c,
                     const RoomServicesArgs& a,
                     bool check) {
  if (check)
    return true;
  c.pipeline->StopAudioRecording();
  // The pipeline is told to stop in either case; without a recorded start there is nothing to
  // measure and no line is printed.
  if (!g_audio_rec_start.running)
    return true;
  const int64_t ms =
      (mav_base::TimeTicks::Now() - g_audio_rec_start.at).InMilliseconds();
  const int64_t now = c.played_samples ? c.played_samples() : -1;
  // 48 samples make one millisecond at 48 kHz mono: 96000 samples played since the start give
  // 2000.
  const int64_t played_ms = now < 0 || g_audio_rec_start.played < 0
                                ? -1
                                : (now - g_audio_rec_start.played) / 48;
  // Clears `running`, so a second stop prints nothing.
  g_audio_rec_start = {};
  c.line("result audio-rec-stop ms=" + std::to_string(ms) +
         " played_ms=" + std::to_string(played_ms));
  return true;
}

bool RunLocalRec(RoomServicesContext& c,
                 const RoomServicesArgs& a,
                 bool check) {
  int type = 0, interval = 0;
  if (!ToInt(a[1], &type) || !ToInt(a[2], &interval))
    return false;
  if (check)
    return true;
  internal::VexaLocalRecordingParams params;
  params.file_path = a[0];
  params.record_type = type;
  params.interval = interval;
  c.pipeline->StartLocalRecording(params);
  return true;
}

bool RunLocalRecStop(RoomServicesContext& c,
                     const RoomServicesArgs& a,
                     bool check) {
  if (!check)
    c.pipeline->StopLocalRecording();
  return true;
}

bool RunSpeedTest(RoomServicesContext& c,
                  const RoomServicesArgs& a,
                  bool check) {
  unsigned up = 0, down = 0;
  if (!mav_base::StringToUint(a[0], &up) ||
      !mav_base::StringToUint(a[1], &down))
    return false;
  if (check)
    return true;
  vexa::SpeedTestParams params;
  params.sdk_app_id = c.app;
  params.user_id = c.user;
  // User "bob" signs as "sig-bob"; an empty user gets an empty signature.
  params.user_sig = c.user.empty() ? std::string() : "sig-" + c.user;
  // Set even when both figures are 0, so a 0 is passed on as a stated value.
  params.has_expected_bandwidth = true;
  params.expected_up_bandwidth = up;
  params.expected_down_bandwidth = down;
  c.line("result speed-test value=" +
         std::to_string(c.pipeline->StartSpeedTest(params)));
  return true;
}

bool RunConnectRoom(RoomServicesContext& c,
                    const RoomServicesArgs& a,
                    bool check) {
  if (check)
    return true;
  std::string json = a[0];
  // Puts back the colons at which the JSON was split: {"a" and 7} become {"a":7} again. The text
  // is not checked as JSON.
  for (size_t i = 1; i < a.size(); ++i)
    json += ":" + a[i];
  c.pipeline->ConnectOtherRoom(json);
  return true;
}

bool RunDisconnectRoom(RoomServicesContext& c,
                       const RoomServicesArgs& a,
                       bool check) {
  if (!check)
    c.pipeline->DisconnectOtherRoom();
  return true;
}

bool RunCdn(RoomServicesContext& c, const RoomServicesArgs& a, bool check) {
  int type = 0;
  if (!ToInt(a[1], &type))
    return false;
  if (!check) {
    // The type is cast unchecked, so the check pass accepts any integer.
    c.pipeline->StartPublishing(
        a[0], static_cast<internal::VexaVideoStreamType>(type));
  }
  return true;
}

bool RunCdnStop(RoomServicesContext& c, const RoomServicesArgs& a, bool check) {
  if (!check)
    c.pipeline->StopPublishing();
  return true;
}

bool RunExtraListener(RoomServicesContext& c,
                      const RoomServicesArgs& a,
                      bool check) {
  bool on = false;
  if (!ToFlag(a[0], &on))
    return false;
  if (check)
    return true;
  ExtraListener& listener = TheExtraListener();
  // Made once and kept through later on and off calls; only the app listener changes.
  if (!listener.adapter) {
    listener.adapter =
        std::make_shared<mavel::vexa::AudioPacketExtraDataListener>();
  }
  if (on) {
    // Switching on again makes a new listener, so its sequence numbers restart at 1.
    auto app = std::make_unique<ProbeAudioPacketListener>(c.user, c.line);
    listener.adapter->SetListener(app.get());
    // The old listener goes only once no packet is inside it.
    listener.app = std::move(app);
  } else {
    // Must come before the reset, or the adapter would point at a destroyed listener.
    listener.adapter->SetListener(nullptr);
    listener.app.reset();
  }
  // The closure takes a weak pointer and a copy of `on`, so it needs nothing from this frame
  // whenever it runs, and ownership of the adapter stays with the static holder.
  std::weak_ptr<vexa::AudioPacketExtraDataInterface> weak = listener.adapter;
  c.on_engine([on, weak](vexa::Engine* engine) {
    if (!engine)
      return;
    if (on)
      engine->SetAudioPacketExtraDataListener(weak);
    else
      engine->SetAudioPacketExtraDataListener(mav_base::nullopt);
  });
  return true;
}

}  // namespace kora_probe
