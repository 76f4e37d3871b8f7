// kora-probe screen-share, screen-ext-fake and tunnel-packet: the app's side
// of whole-screen sharing (the whole-screen capturer on the real extension
// link and tunnel), the broadcast extension's stand-in in a process of its
// own, and the tunnel's packet bytes.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_bundle.h"
#include "shims/foundation/ns_file_manager_container.h"
#include "shims/notify/notify.h"
#include "testing/screen_ext/fake_screen_extension.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/common/video_frame.h"
#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"
#include "video/mac/Capture/ScreenShare/zyc_ios_screen_capturer.h"
#include "video/mac/Capture/zy_replay_kit_app.h"
#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace kora_probe {

namespace {

// Both processes name their notifications after the host app.
constexpr char kProbeBundleId[] = "com.mavel.kora-probe";

// Shared by the three print functions below, so that lines from different threads never mix on
// standard output.
std::mutex g_print_mutex;
bool g_last_printed = false;  // Guarded by g_print_mutex.

// Does not look at g_last_printed, so a call after the last line would still print. RunScreenShare
// therefore drains its queues before it calls PrintLastLine. The flush lets a reader on a pipe see
// the line at once.
void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print_mutex);
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
}

// The tunnel's reports, which stop once the last line is out (the
// extension may still close after it).
void PrintTunnelLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print_mutex);
  if (g_last_printed)
    return;
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
}

// The flag is set under the same lock as the write, so a tunnel report either comes out before
// this line or is dropped.
void PrintLastLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print_mutex);
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
  g_last_printed = true;
}

// Both long-running commands fill this through ParseCommon. They insist on group_root and
// notify_dir, while group may stay empty.
struct CommonArgs {
  std::string group, group_root, notify_dir;
};

// The two processes must be given the same directories to reach each other through notifications
// and the group container.
void SetUpPlatform(const CommonArgs& common) {
  zy_shim::NotifySetDirectory(common.notify_dir);
  zy_shim::SetAppGroupContainerRoot(common.group_root);
  std::string id;
  // An identifier that is already present is kept. The fallback applies when it is missing or
  // empty, so that two bare probe processes agree on one name.
  if (!zy_shim::NSBundleMainBundleObjectForInfoDictionaryKey(
          "CFBundleIdentifier", &id) ||
      id.empty()) {
    zy_shim::SetMainBundleInfoDictionary(
        {{"CFBundleIdentifier", kProbeBundleId}});
  }
}

// Reads back what SetUpPlatform left in place, so it has to be called after it.
std::string BundleId() {
  std::string id;
  zy_shim::NSBundleMainBundleObjectForInfoDictionaryKey("CFBundleIdentifier",
                                                        &id);
  return id;
}

// Acts as both the frame sink and the state delegate of the capturer. The FILE is borrowed and may
// be null: RunScreenShare opens it and closes it once the queues are drained.
class PrintingSubscriber : public mavel::ZyIVideoBindable,
                           public mavel::ZyIScreenCaptureDelegate {
 public:
  explicit PrintingSubscriber(FILE* out) : out_(out) {}

  void processVideoFrameResult(
      const std::shared_ptr<mavel::ZyCVideoFrameResult>& result) override {
    const auto& frame = result->videoFrame();
    // A result without a frame, or with a frame that holds no encoded data, is skipped and does
    // not enter the count.
    mavel::video::VideoFrame* encoded = frame ? frame->encodedData() : nullptr;
    if (!encoded)
      return;
    // The value after the increment is used, so the first frame prints n=1. The counter is atomic
    // because frames() may be read on a thread other than the one delivering frames.
    const int n = ++frames_;
    char line[256];
    snprintf(line, sizeof(line),
             "frame n=%d type=%d pts=%lld dts=%lld w=%u h=%u bytes=%zu", n,
             encoded->frame_type, static_cast<long long>(encoded->pts),
             static_cast<long long>(encoded->dts), encoded->width,
             encoded->height, encoded->data.size());
    PrintLine(line);
    if (out_) {
      // The encoded bytes are appended back to back with nothing between frames. The bytes= values
      // in the printed lines give the boundaries.
      fwrite(encoded->data.data(), 1, encoded->data.size(), out_);
      fflush(out_);
    }
  }
  void onCapturerDidStart() override { PrintLine("state=started"); }
  void onCapturerDidStop() override { PrintLine("state=finished"); }
  void onCapturerDidPause() override { PrintLine("state=paused"); }
  void onCapturerDidResume() override { PrintLine("state=resumed"); }

  int frames() const { return frames_.load(); }

 private:
  FILE* const out_;
  std::atomic<int> frames_{0};
};

// Prints the connection, on the tunnel's thread.
class ConnectionPrinter : public mavel::ZyReplayKitAppDelegate {
 public:
  void onConnected() override { PrintLine("connected=1"); }
};

// False means that the flag is not a common one, and the caller then tries its own flags. The
// value itself is not checked here.
bool ParseCommon(const std::string& flag,
                 const std::string& value,
                 CommonArgs* common) {
  if (flag == "--group")
    common->group = value;
  else if (flag == "--group-root")
    common->group_root = value;
  else if (flag == "--notify-dir")
    common->notify_dir = value;
  else
    return false;
  return true;
}

// Appends to out in pieces of up to 64 KiB. False means that the file could not be opened; an
// empty file gives true and adds nothing.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
    out->insert(out->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

// Two digits make one byte, so "0aff" appends 10 and 255, and an odd length is refused before
// anything is added. Empty text is accepted and gives no bytes. Bytes before a bad pair stay in
// out, so callers drop the result on false.
bool ParseHex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2)
    return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string byte = hex.substr(i, 2);
    long v = strtol(byte.c_str(), &end, 16);
    // strtol stops at the first character it cannot use: for "1g" end points at the g, and the
    // pair is refused.
    if (*end)
      return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

}  // namespace

int RunScreenShare(const std::vector<std::string>& args) {
  CommonArgs common;
  // Times are milliseconds from the start of the loop below, and -1 means that the action was not
  // asked for.
  long run = -1, key_at = -1, pause_at = -1, stop_at = -1;
  long bitrate_at = -1, bitrate = 0;
  std::string out_path;
  for (size_t i = 0; i + 1 < args.size() || i < args.size(); ++i) {
    if (i + 1 >= args.size())
      return UsageError("screen-share");
    const std::string& a = args[i];
    // The extra increment consumes the value, so the loop's own increment lands on the next flag.
    const std::string& v = args[++i];
    if (ParseCommon(a, v, &common)) {
    } else if (a == "--run") {
      run = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--key-at") {
      key_at = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--pause-at") {
      pause_at = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--stop-at") {
      stop_at = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--bitrate-at") {
      // Time and rate come as one value: "2000:500" sets the bitrate to 500 once 2000 ms have
      // passed.
      if (sscanf(v.c_str(), "%ld:%ld", &bitrate_at, &bitrate) != 2)
        return UsageError("screen-share");
    } else {
      return UsageError("screen-share");
    }
  }
  // run starts at -1, which makes --run mandatory. A run of 0 is accepted and goes straight to the
  // shutdown steps.
  if (run < 0 || common.group_root.empty() || common.notify_dir.empty())
    return UsageError("screen-share");
  // Done before the shared link is first asked for, so that the directories and the bundle id are
  // in place when the link and the capturer start to work.
  SetUpPlatform(common);
  FILE* out = nullptr;
  if (!out_path.empty() && !(out = fopen(out_path.c_str(), "wb"))) {
    fprintf(stderr, "cannot write %s\n", out_path.c_str());
    return 1;
  }

  mavel::ZyReplayKitApp* link = mavel::ZyReplayKitApp::sharedInstance();
  // The tunnel's refusals and ends, before the capturer makes the server.
  mavel::ZyCIPCTunnelTransport::Settings tunnel;
  tunnel.on_peer_refused = [](int64_t uid) {
    PrintTunnelLine("refused uid=" + std::to_string(uid));
  };
  tunnel.on_disconnect =
      [](mavel::ZyCIPCTunnelTransport::DisconnectReason reason) {
        PrintTunnelLine(
            std::string("disconnect reason=") +
            mavel::ZyCIPCTunnelTransport::DisconnectReasonName(reason));
      };
  link->setTunnelSettingsForTesting(tunnel);

  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("probe-capture");
  auto output = std::make_shared<mavel::ZyCDispatchQueue>("probe-output");
  auto capturer = mavel::ZyCIOSScreenCapturer::create(queue, output);
  mavel::ZyCVideoCaptureConfig config;
  config.appGroupId = common.group;
  capturer->applyConfigs(config);
  // Held here as well as by the capturer's registration, because the frame count is read after the
  // observer has been removed.
  auto subscriber = std::make_shared<PrintingSubscriber>(out);
  link->addDelegateWithKey("kora-probe", std::make_shared<ConnectionPrinter>());
  // Comes after applyConfigs and addDelegateWithKey, so the group id and the connection printer
  // are in place by the time the capturer has an observer.
  capturer->addObserver(subscriber);

  // Built from the same group as the capturer's config, and used here just to name the socket type
  // in the listen line.
  const mavel::ZyCIPCTunnelEndPoint end_point =
      mavel::ZyCIPCTunnelEndPoint::initWithAppGroup(common.group);
  bool listen_printed = false;
  bool subscribed = true;
  const auto start = std::chrono::steady_clock::now();
  // The steady clock keeps the schedule independent of changes to the system time.
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  };
  // The host serves the main queue, where the notifications arrive.
  while (elapsed() < run) {
    // Draining and checking the schedule alternate on this thread, so an action runs on the first
    // pass at or after its time, not exactly on it.
    zy_shim::DispatchMainQueueDrainWait(5 * 1000 * 1000);
    // Read once per pass, so the checks below agree on the time. Actions due in the same pass run
    // in the order key frame, bitrate, pause, stop, whatever their order on the command line.
    const long now = static_cast<long>(elapsed());
    auto server = link->serverForTesting();
    // The server may not exist yet or may not be accepting, so this is tried on each pass until
    // the line has been printed once.
    if (!listen_printed && server && server->isAccept()) {
      listen_printed = true;
      const bool unix_file =
          end_point.type == mavel::ZyCIPCTunnelEndPoint::kTypeUnix;
      PrintLine(std::string("listen type=") + (unix_file ? "unix" : "tcp") +
                " port=" + std::to_string(server->transport()->boundPort()));
    }
    if (key_at >= 0 && now >= key_at) {
      // Going back to -1 makes the action run once; the other timed actions do the same.
      key_at = -1;
      capturer->requestKeyFrame();
    }
    if (bitrate_at >= 0 && now >= bitrate_at) {
      bitrate_at = -1;
      capturer->setBitrate(bitrate);
    }
    if (pause_at >= 0 && now >= pause_at) {
      pause_at = -1;
      link->pause();
    }
    // Stopping removes the observer but does not leave the loop. The main queue is served until
    // the run time is over, so notifications that follow the stop still arrive.
    if (stop_at >= 0 && now >= stop_at && subscribed) {
      stop_at = -1;
      subscribed = false;
      capturer->removeObserver(subscriber);
    }
  }
  if (subscribed)
    capturer->removeObserver(subscriber);
  // An empty synchronous block returns after the work queued ahead of it. The output queue is
  // drained again after the capture queue and after the link's queue, because either may have
  // handed it more work. Without these steps a frame could be printed after the final count or
  // written to a closed file.
  output->runSync([] {});
  queue->runSync([] {});
  output->runSync([] {});
  zy_shim::dispatch_sync(link->outputQueue(), [] {});
  output->runSync([] {});
  // Flushed before the last line, because PrintTunnelLine discards reports that come after it.
  if (auto server = link->serverForTesting())
    server->transport()->Flush();
  PrintLastLine("frames=" + std::to_string(subscriber->frames()));
  link->ResetForTesting();
  // Closed after the link has been reset, since the subscriber holds this same pointer.
  if (out)
    fclose(out);
  return 0;
}

// Plays the given stream file as the extension and reports the count in "sent=N". The exit code
// does not depend on that count: it is 0 once the stream file has been read.
int RunScreenExtFake(const std::vector<std::string>& args) {
  CommonArgs common;
  std::string in_path;
  long fps = 30, frames = 0, connect_delay = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size())
      return UsageError("screen-ext-fake");
    const std::string& a = args[i];
    const std::string& v = args[++i];
    if (ParseCommon(a, v, &common)) {
    } else if (a == "--in") {
      in_path = v;
    } else if (a == "--fps") {
      fps = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--frames") {
      frames = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--connect-delay") {
      connect_delay = strtol(v.c_str(), nullptr, 10);
    } else {
      return UsageError("screen-ext-fake");
    }
  }
  // The upper limits and signs are checked on the long values before they are narrowed to int
  // below. A frames value of 0, which is also the default, is accepted.
  if (in_path.empty() || fps <= 0 || fps > 1000 || frames < 0 ||
      common.group_root.empty() || common.notify_dir.empty()) {
    return UsageError("screen-ext-fake");
  }
  SetUpPlatform(common);
  mav_testing::FakeScreenExtension::Options options;
  if (!ReadFileBytes(in_path, &options.stream)) {
    fprintf(stderr, "cannot read %s\n", in_path.c_str());
    return 1;
  }
  options.bundle_id = BundleId();
  const std::string container =
      zy_shim::containerURLForSecurityApplicationGroupIdentifier(common.group);
  // With no container the option keeps its default, so no path is built from an empty directory.
  if (!container.empty())
    options.socket_file = container + "/" + mavel::kIPCTunnelSocketFileName;
  options.fps = static_cast<int>(fps);
  options.frames = static_cast<int>(frames);
  options.connect_delay_ms = static_cast<int>(connect_delay);
  // PrintLine is handed over so that the extension's lines take the same mutex as the ones printed
  // here. options is moved from and must not be used afterwards.
  mav_testing::FakeScreenExtension extension(std::move(options), PrintLine);
  extension.Start();
  const int sent = extension.SendStream(30000);
  // Printed before the wait, so a reader gets the count without waiting for the stop.
  PrintLine("sent=" + std::to_string(sent));
  extension.WaitForStop(10000);
  return 0;
}

// Header fields are first collected by name, whatever the type. The branch for the type then takes
// the names it knows, and a name left over is an error. This lets --type, --header and --payload
// come in any order.
int RunTunnelPacket(const std::vector<std::string>& args) {
  long type = -1;
  std::map<std::string, long long> fields;
  std::vector<uint8_t> payload;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size())
      return UsageError("tunnel-packet");
    const std::string& a = args[i];
    const std::string& v = args[++i];
    if (a == "--type") {
      type = strtol(v.c_str(), nullptr, 10);
    } else if (a == "--payload") {
      if (!ParseHex(v, &payload))
        return UsageError("tunnel-packet");
    } else if (a == "--header") {
      size_t at = 0;
      // Splits "pts=5,width=0x10" at the commas. The <= lets a trailing comma, or an empty value,
      // produce one empty piece, which has no equals sign and is refused.
      while (at <= v.size()) {
        size_t comma = v.find(',', at);
        std::string kv = v.substr(
            at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t eq = kv.find('=');
        if (eq == std::string::npos)
          return UsageError("tunnel-packet");
        // Base 0 accepts decimal, 0x hex and octal with a leading 0. A repeated name keeps its
        // last value.
        fields[kv.substr(0, eq)] = strtoll(kv.c_str() + eq + 1, nullptr, 0);
        if (comma == std::string::npos)
          break;
        at = comma + 1;
      }
    } else {
      return UsageError("tunnel-packet");
    }
  }
  // Also catches a missing --type, which leaves -1. The upper bound keeps the cast to uint32_t
  // below from changing the number.
  if (type < 0 || type > 0xFFFFFFFFL)
    return UsageError("tunnel-packet");
  // Erasing the entry marks the name as known for the check after the branches. A field that was
  // not given counts as 0.
  auto take = [&fields](const char* key) {
    auto it = fields.find(key);
    if (it == fields.end())
      return 0LL;
    long long v = it->second;
    fields.erase(it);
    return v;
  };
  namespace rk = mavel::replayKit;
  std::vector<uint8_t> bytes;
  const uint32_t t = static_cast<uint32_t>(type);
  // Generic because each packet type has its own header struct. The length covers that header plus
  // the payload.
  auto finish = [&](auto packet) {
    packet.payload = payload;
    packet.length =
        static_cast<uint32_t>(sizeof(*packet.header) + payload.size());
    return rk::SerializeIPCTunnelPacket(packet);
  };
  if (t == rk::kIPCTunnelPacketTypeVideo) {
    rk::VideoTypeHeader h;
    h.frame_type = static_cast<uint16_t>(take("frame_type"));
    h.pts = static_cast<uint32_t>(take("pts"));
    h.dts = static_cast<uint32_t>(take("dts"));
    h.width = static_cast<uint32_t>(take("width"));
    h.height = static_cast<uint32_t>(take("height"));
    bytes = finish(rk::MakeIPCTunnelPacket(t, h));
  } else if (t == rk::kIPCTunnelPacketTypeAudio) {
    rk::AudioTypeHeader h;
    h.sample_rate = static_cast<int32_t>(take("sample_rate"));
    h.channels = static_cast<int32_t>(take("channels"));
    bytes = finish(rk::MakeIPCTunnelPacket(t, h));
  } else if (t == rk::kIPCTunnelPacketTypeEncodeParams) {
    rk::EncodeParamsTypeHeader h;
    h.is_annexb = static_cast<uint16_t>(take("is_annexb"));
    h.rc_method = static_cast<uint16_t>(take("rc_method"));
    h.width = static_cast<uint32_t>(take("width"));
    h.height = static_cast<uint32_t>(take("height"));
    h.framerate = static_cast<uint32_t>(take("framerate"));
    h.bitrate = static_cast<uint32_t>(take("bitrate"));
    h.gop = static_cast<uint32_t>(take("gop"));
    bytes = finish(rk::MakeIPCTunnelPacket(t, h));
  } else if (t == rk::kIPCTunnelPacketTypeTimeNotify) {
    rk::TimeNotifyTypeHeader h;
    h.offset = take("offset");
    bytes = finish(rk::MakeIPCTunnelPacket(t, h));
  } else {
    // Other types carry no header struct, so the length is the payload alone: three payload bytes
    // give length 3. A --header field given here is never taken and fails the check below.
    rk::BarePacket packet;
    packet.type = t;
    packet.length = static_cast<uint32_t>(payload.size());
    packet.payload = payload;
    bytes = rk::SerializeIPCTunnelPacket(packet);
  }
  // Has to follow the branches, since they remove the known names. The message names the first
  // leftover in alphabetical order.
  if (!fields.empty()) {
    fprintf(stderr, "unknown header field %s\n", fields.begin()->first.c_str());
    return UsageError("tunnel-packet");
  }
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  // High half first, so the byte 0x3f becomes "3f".
  for (uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  PrintLine("hex=" + hex);
  return 0;
}

}  // namespace kora_probe
