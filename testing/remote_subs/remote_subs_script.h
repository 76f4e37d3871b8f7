// RemoteSubsScript: a started RemoteChannelManager on virtual time with a
// recording signal outlet and client, driven by script lines and printing
// what the manager does as lines. The remote-subs probe and the manager's
// subscription and service tests share it.
//
// Own tinyid 1, room 7; packets are built here and delivered from the
// server endpoint. Script lines are "T COMMAND ARGS..." with T the
// (non-decreasing) virtual time in ms since the script began:
//   mode manual|auto|audio|video
//   host enter|exit TINYID:UID...
//   av enter|change|exit TINYID:UID:STATE[:robot]...   (STATE hex)
//   robots RTINYID:RUID=MTINYID/MUID/STATE+...
//   packet TINYID TYPE [COUNT]          (20 ms apart)
//   arq                                 (a channel asks for the ARQ timer)
//   sub UID [TYPE] on|off view|mute
//   all audio|video on|off
//   prefer TYPE | prefer-user UID TYPE
//   role 20|21 | chorus 0|1 | cache MIN MAX | play KEY=VALUE...
//   max-audio N | reset | start | stop | end
// Output lines, each "t=T ..." with the time it happened:
//   subscribe TINYID:0xBITS,...
//   added|switched UID TYPE, removed UID TYPE reason=R,
//   available UID TYPE 0|1, output UID TYPE status=S reason=R,
//   keypath EVENT tinyid=N type=N, cache UID TYPE min=N max=N,
//   arq-timer on|off
//
// Single-threaded: construct, run and destroy it on one thread, which it
// makes the current task runner's.
#ifndef TESTING_REMOTE_SUBS_REMOTE_SUBS_SCRIPT_H_
#define TESTING_REMOTE_SUBS_REMOTE_SUBS_SCRIPT_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "net/base/ip_address.h"
#include "testing/mock_time_task_runner.h"
#include "testing/udt_media_packet.h"
#include "vexa/channel/remote_channel_manager.h"

namespace mav_testing {

// Drives a live manager from text and turns what it reports back into text. RunLine moves the
// virtual clock to the line's time and Execute turns the command into manager calls; the
// overridden callbacks format what comes back and hand it to Emit, which stamps it with the script
// time. Delayed work in the manager runs as AdvanceTo moves the clock, so its output can appear
// before the next command is executed. Media states, sequence numbers and cache limits are
// remembered between lines, so the effect of a command depends on the ones before it.
class RemoteSubsScript
    : public vexa::RemoteChannelManager::Client,
      public vexa::SignalManagerInterface,
      public vexa::RemoteChannelManager::ServiceObserverForTesting {
 public:
  static constexpr uint64_t kOwnTinyid = 1;
  static constexpr uint32_t kRoomId = 7;

  RemoteSubsScript() {
    // Away from the clock's zero, which reads as "never".
    runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
    // Script time zero is the clock after that jump. It is set before the manager exists because a
    // callback made during Start goes through Emit, which subtracts base_.
    base_ = runner_->NowTicks();
    manager_ = std::make_unique<vexa::RemoteChannelManager>(this, this, nullptr,
                                                            runner_->clock());
    // The observer is in place before Start, so cache limits applied while starting are noted too.
    manager_->SetServiceObserverForTesting(this);
    manager_->SetConnectionInfo(server_, kOwnTinyid, kRoomId);
    manager_->Start();
  }
  ~RemoteSubsScript() override {
    // What the manager reports while it is torn down is no script event.
    echo_ = false;
    // Destroyed here and not with the members: lines_ and cache_ are declared after manager_ and
    // would be gone first, while callbacks made during teardown still write to them.
    manager_.reset();
    // Tasks still queued are dropped without running, now that the manager they may have been
    // posted for is gone.
    runner_->ClearPendingTasks();
  }

  vexa::RemoteChannelManager* manager() { return manager_.get(); }
  mav_base::MockTimeTaskRunner* runner() { return runner_.get(); }
  const std::vector<std::string>& lines() const { return lines_; }
  bool ended() const { return ended_; }

  // Runs a whole script; false with `error` at the first bad line.
  bool Run(const std::string& script, std::string* error) {
    std::istringstream input(script);
    std::string line;
    // The flag is tested before reading, so lines after "end" are not even parsed, and a further
    // Run returns true at once.
    while (!ended_ && std::getline(input, line)) {
      // A comment needs its '#' in the first column. A line holding only blanks is not empty here
      // and fails in RunLine for want of a time.
      if (line.empty() || line[0] == '#')
        continue;
      if (!RunLine(line, error))
        return false;
    }
    return true;
  }

  // Virtual time advances to the line's T first, in 10 ms steps so that
  // the ARQ timer's changes are seen when they happen.
  bool RunLine(const std::string& line, std::string* error) {
    std::istringstream in(line);
    int64_t t = 0;
    std::string cmd;
    // An equal time is accepted, so several commands can share one instant. The clock may also
    // have moved past the previous line's T, since a packet command with a count advances it.
    if (!(in >> t >> cmd) || t < NowMs())
      return Fail(line, error);
    AdvanceTo(t);
    std::vector<std::string> args;
    for (std::string a; in >> a;)
      args.push_back(a);
    if (!Execute(cmd, args))
      return Fail(line, error);
    // A command can switch the timer without any time passing, so it is looked at again after the
    // command.
    CheckArqTimer();
    return true;
  }

  int64_t NowMs() const {
    return (runner_->NowTicks() - base_).InMilliseconds();
  }

  // The last step is shortened to land exactly on t: from 95 to 120 the steps are 10, 10 and 5. A
  // timer change inside a step is stamped with the end of that step. A t that is not in the future
  // does nothing.
  void AdvanceTo(int64_t t) {
    while (NowMs() < t) {
      const int64_t step = std::min<int64_t>(10, t - NowMs());
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(step));
      CheckArqTimer();
    }
  }

  // vexa::SignalManagerInterface.
  void Subscribe(const std::set<vexa::UserInfo>& users) override {
    // Users come out in the set's own order, not in the order the script named them. An empty set
    // still prints a line, with nothing after the word.
    std::string text;
    for (const vexa::UserInfo& u : users) {
      // The longest item is a comma, 20 digits, ":0x" and 8 hex digits, 32 characters in all, so
      // it fits.
      char item[64];
      snprintf(item, sizeof(item), "%s%llu:0x%x", text.empty() ? "" : ",",
               static_cast<unsigned long long>(u.tinyid), u.media_state);
      text += item;
    }
    Emit("subscribe " + text);
  }
  // What the manager asks for through these calls leaves no output line.
  void RequestKeyFrame(uint64_t, uint32_t) override {}
  void SendRpsAck(const vexa::internal::RpsAck&) override {}
  void SendArq(const vexa::internal::ArqRequestData&) override {}
  void OnVideoDecodeAbilityChanged(const vexa::VideoDecodeAbility&) override {}

  // vexa::RemoteChannelManager::Client.
  void OnChannelAdded(scoped_refptr<vexa::RemoteChannel> channel) override {
    Emit("added " + IdText(channel->GetId()));
  }
  void OnChannelRemoved(scoped_refptr<vexa::RemoteChannel> channel,
                        vexa::RemoveReason reason) override {
    Emit("removed " + IdText(channel->GetId()) +
         " reason=" + std::to_string(reason));
  }
  void OnRecvFirstRemoteAudioFrame(uint64_t) override {}
  void OnPlayFirstRemoteAudioFrame(const std::string&) override {}
  void OnKeyPathPointAdded(const vexa::KeyPathPoint& point) override {
    Emit("keypath " + std::to_string(point.event) +
         " tinyid=" + std::to_string(point.tinyid) +
         " type=" + std::to_string(point.stream_type));
  }
  void OnVideoReferenceStrategy(uint64_t, vexa::StreamType, uint32_t) override {
  }
  void OnChannelAvailable(const std::string& user_id,
                          vexa::StreamType type,
                          bool available) override {
    Emit("available " + user_id + " " + std::to_string(type) +
         (available ? " 1" : " 0"));
  }
  void OnVideoChannelSwitched(
      scoped_refptr<vexa::RemoteChannel> channel) override {
    Emit("switched " + IdText(channel->GetId()));
  }
  void OnStreamOutputStatusChanged(
      const vexa::StreamOutputStatus& status) override {
    Emit("output " + status.user_id + " " + std::to_string(status.stream_type) +
         " status=" + std::to_string(status.status) +
         " reason=" + std::to_string(status.reason));
  }
  void OnJitterBufferStatusChanged(const vexa::StreamOutputStatus&) override {}

  // vexa::RemoteChannelManager::ServiceObserverForTesting.
  void OnCacheApplied(const vexa::internal::InnerChannelId& id,
                      const vexa::CacheParams& params,
                      bool) override {
    // The stream type sits in the low four bits, so keys stay distinct for types below 16: tinyid
    // 5 with type 2 gives 82.
    const uint64_t key = id.tinyid * 16 + id.stream_type;
    const std::pair<int, int> limits(params.min_cache, params.max_cache);
    // Only a change is worth a line, so limits equal to the last ones noted for this stream are
    // dropped. Entries outlive the channel: one that is removed and added again with the same
    // limits prints nothing.
    auto it = cache_.find(key);
    if (it != cache_.end() && it->second == limits)
      return;
    cache_[key] = limits;
    std::string user =
        id.user_id.empty() ? std::to_string(id.tinyid) : id.user_id;
    Emit("cache " + user + " " + std::to_string(id.stream_type) +
         " min=" + std::to_string(params.min_cache) +
         " max=" + std::to_string(params.max_cache));
  }

 private:
  // A channel without a user id is named by its tinyid, so the line still tells which one it was.
  static std::string IdText(const vexa::internal::InnerChannelId& id) {
    return (id.user_id.empty() ? std::to_string(id.tinyid) : id.user_id) + " " +
           std::to_string(id.stream_type);
  }

  // Returns false so that callers can fail in one statement; error may be null.
  static bool Fail(const std::string& line, std::string* error) {
    if (error)
      *error = "bad line: " + line;
    return false;
  }

  // The whole text must be a number: "12x" fails. In base 16 a "0x" prefix is optional, so "1f"
  // and "0x1f" both give 31. The output is written before the check, so its value means nothing
  // after a false return.
  static bool ParseU64(const std::string& text, uint64_t* out, int base = 10) {
    if (text.empty())
      return false;
    char* end = nullptr;
    *out = strtoull(text.c_str(), &end, base);
    return end && *end == '\0';
  }

  // Empty parts are kept in the middle but not at the end: "5::3" gives three parts, "5:" gives
  // just "5", and an empty text gives none. ParseUser therefore rejects "5:" but accepts an empty
  // user id when a state follows.
  static std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
      parts.push_back(part);
    return parts;
  }

  void Emit(const std::string& what) {
    lines_.push_back("t=" + std::to_string(NowMs()) + " " + what);
    if (echo_) {
      printf("%s\n", lines_.back().c_str());
      fflush(stdout);
    }
  }

  // The manager is polled, and a line is written only when the answer differs from the last one
  // seen. A timer that goes on and off again between two polls leaves no trace.
  void CheckArqTimer() {
    const bool on = manager_->IsArqProcessTimerStart();
    if (on == arq_on_)
      return;
    arq_on_ = on;
    Emit(on ? "arq-timer on" : "arq-timer off");
  }

  // Without av the form is exactly TINYID:UID. With av a hex state must follow, and then
  // optionally the word "robot": "5:u5:1f:robot" gives tinyid 5, state 0x1f and the robot flag.
  // The user may be half filled when this returns false.
  bool ParseUser(const std::string& text, vexa::UserInfo* user, bool av) {
    std::vector<std::string> f = Split(text, ':');
    if (f.size() < 2 || !ParseU64(f[0], &user->tinyid))
      return false;
    user->user_id = f[1];
    if (!av)
      return f.size() == 2;
    uint64_t state = 0;
    if (f.size() < 3 || f.size() > 4 || !ParseU64(f[2], &state, 16))
      return false;
    user->media_state = static_cast<vexa::MediaState>(state);
    if (f.size() == 4) {
      if (f[3] != "robot")
        return false;
      user->is_mixing_robot = true;
    }
    return true;
  }

  // Returns false for an unknown command or bad arguments, which RunLine reports as a bad line.
  // List commands parse all their entries before calling the manager, so one bad entry keeps the
  // whole list from it.
  bool Execute(const std::string& cmd, const std::vector<std::string>& a) {
    if (cmd == "end") {
      ended_ = true;
      return a.empty();
    }
    if (cmd == "mode") {
      static const std::map<std::string, vexa::StreamRecvMode> kModes = {
          {"manual", vexa::kStreamRecvModeManual},
          {"auto", vexa::kStreamRecvModeAuto},
          {"audio", vexa::kStreamRecvModeAudioOnly},
          {"video", vexa::kStreamRecvModeVideoOnly}};
      // A wrong argument count takes the same path as an unknown mode.
      auto it = a.size() == 1 ? kModes.find(a[0]) : kModes.end();
      if (it == kModes.end())
        return false;
      manager_->SetStreamRecvMode(it->second);
      return true;
    }
    if (cmd == "host") {
      if (a.size() < 2 || (a[0] != "enter" && a[0] != "exit"))
        return false;
      std::vector<vexa::RemoteUserInfo> users;
      for (size_t i = 1; i < a.size(); ++i) {
        vexa::UserInfo u;
        if (!ParseUser(a[i], &u, false))
          return false;
        // Each host gets the same role, one of the two values the role command accepts.
        users.emplace_back(u.tinyid, u.user_id, 20);
      }
      if (a[0] == "enter")
        manager_->UpdateHostUserList(users, {});
      else
        manager_->UpdateHostUserList({}, users);
      return true;
    }
    if (cmd == "av") {
      if (a.size() < 2)
        return false;
      std::vector<vexa::UserInfo> users;
      for (size_t i = 1; i < a.size(); ++i) {
        vexa::UserInfo u;
        if (!ParseUser(a[i], &u, true))
          return false;
        // Filled from what the script last said about this user, or zero for one not seen. After
        // "enter 5:u5:1", "change 5:u5:3" passes previous state 1 and new state 3.
        u.previous_media_state = states_[u.tinyid];
        users.push_back(u);
      }
      if (a[0] == "enter") {
        for (vexa::UserInfo& u : users) {
          // Entering starts from nothing, even if an earlier state is still remembered for this
          // tinyid.
          u.previous_media_state = 0;
          states_[u.tinyid] = u.media_state;
        }
        manager_->UpdateAVUserList(users, {}, {});
      } else if (a[0] == "change") {
        // The remembered state is replaced only now, after the old one was copied into the entry.
        for (const vexa::UserInfo& u : users)
          states_[u.tinyid] = u.media_state;
        manager_->UpdateAVUserList({}, users, {});
      } else if (a[0] == "exit") {
        // The user is forgotten, so a later change for the same tinyid begins from zero.
        for (const vexa::UserInfo& u : users)
          states_.erase(u.tinyid);
        manager_->UpdateAVUserList({}, {}, users);
      } else {
        return false;
      }
      return true;
    }
    if (cmd == "robots") {
      // "9:r9=5/u5/1+6/u6/3" makes robot 9 with members 5 and 6. Nothing after the '=' makes a
      // robot without members, and no arguments at all pass an empty list to the manager.
      std::vector<vexa::MixingRobotInfo> robots;
      for (const std::string& text : a) {
        const size_t eq = text.find('=');
        if (eq == std::string::npos)
          return false;
        vexa::UserInfo head;
        if (!ParseUser(text.substr(0, eq), &head, false))
          return false;
        vexa::MixingRobotInfo robot;
        robot.tinyid = head.tinyid;
        robot.user_id = head.user_id;
        for (const std::string& m : Split(text.substr(eq + 1), '+')) {
          std::vector<std::string> f = Split(m, '/');
          vexa::UserInfo member;
          uint64_t state = 0;
          if (f.size() != 3 || !ParseU64(f[0], &member.tinyid) ||
              !ParseU64(f[2], &state, 16)) {
            return false;
          }
          member.user_id = f[1];
          member.media_state = static_cast<vexa::MediaState>(state);
          robot.users.push_back(member);
        }
        robots.push_back(robot);
      }
      manager_->UpdateMixingRobotList(robots);
      return true;
    }
    if (cmd == "packet") {
      uint64_t tinyid = 0, type = 0, count = 1;
      if (a.size() < 2 || a.size() > 3 || !ParseU64(a[0], &tinyid) ||
          !ParseU64(a[1], &type) || (a.size() == 3 && !ParseU64(a[2], &count)))
        return false;
      for (uint64_t i = 0; i < count; ++i) {
        // The wait comes before each packet but the first: a count of 3 at t=100 sends at 100, 120
        // and 140 and leaves the clock at 140, so the next line's T must be at least that.
        if (i > 0)
          AdvanceTo(NowMs() + 20);
        UdtMediaPacket p;
        p.tinyid = tinyid;
        p.room_id = kRoomId;
        p.stream_type = static_cast<uint8_t>(type);
        // Numbering is per stream and starts at 1, since the counter is raised before use. It runs
        // on through reset, stop and start. The timestamp grows by 960 for each packet, which over
        // 20 ms is a 48 kHz clock.
        uint32_t& seq = seqs_[tinyid * 16 + type];
        ++seq;
        p.seq = p.mixed_seq = seq;
        p.timestamp = 960 * seq;
        manager_->ReceivePacket(p.Buffer(), server_, runner_->NowTicks());
        CheckArqTimer();
      }
      return true;
    }
    if (cmd == "arq") {
      // What a channel with ARQ work does.
      manager_->EnsureArqProcessTimerStart();
      return a.empty();
    }
    if (cmd == "sub") {
      if (a.size() < 3 || a.size() > 4)
        return false;
      // Left unset when the line names no type. The index then skips the type if there is one:
      // "on" is a[1] in "sub u5 on view" and a[2] in "sub u5 2 on view".
      mav_base::Optional<vexa::StreamType> type;
      size_t i = 1;
      uint64_t t = 0;
      if (a.size() == 4) {
        if (!ParseU64(a[1], &t))
          return false;
        type = static_cast<vexa::StreamType>(t);
        i = 2;
      }
      if ((a[i] != "on" && a[i] != "off") ||
          (a[i + 1] != "view" && a[i + 1] != "mute")) {
        return false;
      }
      manager_->SetSubscription(a[0], type, a[i] == "on", a[i + 1] == "view");
      return true;
    }
    if (cmd == "all") {
      if (a.size() != 2 || (a[0] != "audio" && a[0] != "video") ||
          (a[1] != "on" && a[1] != "off")) {
        return false;
      }
      manager_->SetAllUserSubscription(
          a[0] == "audio" ? vexa::kMediaTypeAudio : vexa::kMediaTypeVideo,
          a[1] == "on");
      return true;
    }
    if (cmd == "prefer" || cmd == "prefer-user") {
      // The type is the last argument in both forms, so the expected count also locates it.
      const size_t n = cmd == "prefer" ? 1 : 2;
      uint64_t type = 0;
      if (a.size() != n || !ParseU64(a[n - 1], &type))
        return false;
      if (n == 1)
        manager_->SetPreferredRemoteVideo(static_cast<vexa::StreamType>(type));
      else
        manager_->SetUserPreferredRemoteVideo(
            a[0], static_cast<vexa::StreamType>(type));
      return true;
    }
    if (cmd == "role") {
      uint64_t role = 0;
      if (a.size() != 1 || !ParseU64(a[0], &role) || (role != 20 && role != 21))
        return false;
      manager_->SetAudioPlayCacheType(static_cast<vexa::VexaRole>(role));
      return true;
    }
    if (cmd == "chorus") {
      if (a.size() != 1 || (a[0] != "0" && a[0] != "1"))
        return false;
      manager_->EnableChorus(a[0] == "1");
      return true;
    }
    if (cmd == "cache") {
      if (a.size() != 2)
        return false;
      vexa::CacheParams params;
      params.min_cache = atoi(a[0].c_str());
      params.max_cache = atoi(a[1].c_str());
      manager_->SetCacheParams(params);
      return true;
    }
    if (cmd == "play")
      return Play(a);
    if (cmd == "max-audio") {
      if (a.size() != 1)
        return false;
      manager_->SetMaxAudioChannelsToPlay(atoi(a[0].c_str()));
      return true;
    }
    // The commands from here on take no arguments.
    if (!a.empty())
      return false;
    if (cmd == "reset")
      manager_->ResetState();
    else if (cmd == "start")
      manager_->Start();
    else if (cmd == "stop")
      manager_->Stop();
    else
      return false;
    return true;
  }

  bool Play(const std::vector<std::string>& a) {
    // A new configuration is built for each play line: keys not given keep its defaults, and
    // values from an earlier play line are not carried over.
    mavel::ServerAudioPlayConfig play;
    // The pointers lead into the local play, so the loop below writes straight into it. It must be
    // copied into the server configuration only after the loop.
    const std::map<std::string, int32_t*> fields = {
        {"min_cache_anchor", &play.min_cache_anchor},
        {"max_cache_anchor", &play.max_cache_anchor},
        {"min_cache_audience", &play.min_cache_audience},
        {"max_cache_audience", &play.max_cache_audience},
        {"min_cache_chorus", &play.min_cache_chorus},
        {"max_cache_chorus", &play.max_cache_chorus},
        {"max_loading", &play.max_loading},
        {"max_cache_chorus_by_packet_receive_jitter",
         &play.max_cache_chorus_by_packet_receive_jitter},
        {"low_latency_packet_receive_jitter",
         &play.low_latency_packet_receive_jitter}};
    for (const std::string& kv : a) {
      const size_t eq = kv.find('=');
      // A missing '=' and an unknown key both end at fields.end() and fail the line.
      auto it = eq == std::string::npos ? fields.end()
                                        : fields.find(kv.substr(0, eq));
      if (it == fields.end())
        return false;
      *it->second = atoi(kv.c_str() + eq + 1);
    }
    vexa::VexaServerConfig config;
    config.audio_play = play;
    manager_->OnServerConfig(config);
    return true;
  }

 public:
  // Prints every output line as it happens (the probe).
  void set_echo(bool echo) { echo_ = echo; }

 private:
  // Order matters here: the handle and the manager rely on the runner, so it is built before them
  // and destroyed after them.
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  // Makes runner_ the current task runner of this thread for as long as the script object lives.
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  const mav_net::IPEndPoint server_{mav_net::IPAddress(127, 0, 0, 9), 8000};
  mav_base::TimeTicks base_;
  std::unique_ptr<vexa::RemoteChannelManager> manager_;
  std::vector<std::string> lines_;
  // Last media state per tinyid, as set by enter and change.
  std::map<uint64_t, vexa::MediaState> states_;
  std::map<uint64_t, uint32_t> seqs_;
  std::map<uint64_t, std::pair<int, int>> cache_;
  bool arq_on_ = false;
  bool ended_ = false;
  bool echo_ = false;
};

}  // namespace mav_testing

#endif  // TESTING_REMOTE_SUBS_REMOTE_SUBS_SCRIPT_H_
