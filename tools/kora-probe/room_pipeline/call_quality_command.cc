// kora-probe call-quality --case clean|jitter|loss5|burst20
//     --cache default|voice [--seconds S] [--seed N] [--keep DIR]
//     [--audio-qos BITRATE,FRAME_MS,FEC_PCT,FEC_DEPTH,ARQ_BPS[,PACING]]
// What a caller hears: two room clients (two processes of this probe, each
// on its own virtual sound card, kora-probe room-api) in one room of the
// loopback room simulator (kora-probe room-sim serve), each microphone
// playing a marked carrier (a: 440 Hz, b: 660 Hz; 1 kHz marks, see
// call_quality.h) for S seconds (default 20), each speaker recorded. Each
// sender's uplink is impaired by the simulator with its seed (default 1):
// clean: none; jitter: 40 ms delay with Gaussian 10 ms jitter; loss5: 5 %
// random loss; burst20: 20 % loss in bursts (Gilbert-Elliott, bursts of 4
// packets on average). The room serves its own configuration (FEC and
// NACK as a call uses them) with the default cache pair or, for voice, the
// voice-call pair (min_cache_anchor 40 ms, max_cache_anchor 400 ms). Prints
// one line per direction:
//   call-quality case=C cache=K direction=a2b|b2a marks=N
//     latency_p50_ms=X latency_p95_ms=Y latency_max_ms=Z longest_gap_ms=G
//     expand_pct=E jb_delay_ms=D
// Latency: mouth to ear of the marks heard after the first 500 ms of the
// far side's signal; gap: the longest run of 10 ms blocks 20 dB or more
// below the median after those 500 ms; expand_pct and jb_delay_ms: the
// receiving jitter buffer's own statistics (its expand operations per
// 10 ms decision, its mean current delay) over the collections that lie
// within the far side's signal. "none" where a figure cannot be told.
// --keep copies the run's files (recordings, clock files, logs, the
// relay's statistics, its packet trace and the simulator's transcript of
// signalling) to DIR. --audio-qos has the room's access server send each
// sender that audio instruction (a streaming-control push) once its audio
// reaches the relay (room-sim serve --audio-qos); without it none is sent
// and each sender keeps its own resend budget.
// Exit 0 when both clients entered the room and ran, else 1; 2 for bad
// arguments.
//
// kora-probe call-quality --analyse SENT.wav SENT_CLOCK HEARD.wav
//     HEARD_CLOCK [--series] [--gaps MS]
// The same measure on two recordings of another run: prints
//   marks=N latency_p50_ms=X latency_p95_ms=Y latency_max_ms=Z
//     longest_gap_ms=G clock_starts=A/B
// (A and B: the clock starts of the sender's and of the receiver's card);
// with --series first one line per mark heard, "mark at_ms=T
// latency_ms=L|none" (T from the recording's start); with --gaps, one line
// per gap of at least MS ms, "gap at_ms=T gap_ms=G" (T likewise).
//
// kora-probe call-quality --make-signal OUT.wav --hz HZ --seconds S
// Writes the marked carrier (48 kHz mono).
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "testing/room_sim/room_sim_core.h"
#include "tools/kora-probe/audio/probe_wav.h"
#include "tools/kora-probe/room_pipeline/call_quality.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

extern char** environ;

namespace kora_probe {

namespace {

constexpr char kName[] = "call-quality";
constexpr char kRoom[] = "9120";
constexpr int kCarrierHz[2] = {440, 660};
constexpr int kVoiceMinCache = 40;
constexpr int kVoiceMaxCache = 400;

struct Case {
  const char* name;
  const char* impairment;  // the uplink's, empty for none
};
constexpr Case kCases[] = {
    {"clean", ""},
    {"jitter", "delay=40,jitter=10/normal"},
    {"loss5", "loss=5"},
    {"burst20", "ge=6.25/25"},
};

int64_t MonotonicNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0)
    return std::string();
  path[n] = '\0';
  return path;
}

// One child of this probe, run with `args`, its standard output to
// `out_fd`, its standard error to `err_fd` and its standard input from
// `in_fd` (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& args,
            const std::vector<std::string>& extra_env,
            int in_fd,
            int out_fd,
            int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e)
    env_text.push_back(*e);
  std::vector<char*> envp;
  for (const std::string& e : env_text)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for `pid` up to `ms`; its exit status, or -1 when it is still
// running (then it is killed and reaped).
int WaitFor(pid_t pid, int64_t ms) {
  const int64_t end = MonotonicNs() + ms * 1000000;
  while (true) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (got < 0 && errno != EINTR)
      return 128;
    if (MonotonicNs() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(20000);
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteSignal(const std::string& path, int hz, double seconds) {
  WavData wav;
  wav.sample_rate = 48000;
  wav.channels = 1;
  wav.samples = MarkedSignal(hz, seconds);
  std::string error;
  if (!WriteWav(path, wav, &error)) {
    fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return false;
  }
  return true;
}

std::string Ms(const std::optional<double>& v) {
  return v ? std::to_string(static_cast<long long>(llround(*v))) : "none";
}

std::string Latencies(const DirectionQuality& q) {
  const std::vector<double>& l = q.latencies_ms;
  std::optional<double> p50, p95, max;
  if (!l.empty()) {
    p50 = SortedQuantile(l, 0.5);
    p95 = SortedQuantile(l, 0.95);
    max = l.back();
  }
  return "marks=" + std::to_string(l.size()) + " latency_p50_ms=" + Ms(p50) +
         " latency_p95_ms=" + Ms(p95) + " latency_max_ms=" + Ms(max) +
         " longest_gap_ms=" +
         (q.heard.found ? std::to_string(q.heard.longest_gap_ms) : "none");
}

// One collection of the receiving jitter buffer's statistics, as room-api
// --jb-stats prints it.
struct JbStats {
  double mono_s = 0;
  double delay_ms = 0;
  double expand = 0;
};

std::vector<JbStats> ReadJbStats(const std::string& log) {
  std::vector<JbStats> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("event jb_stats ", 0) != 0)
      continue;
    JbStats s;
    bool has_time = false, has_delay = false, has_expand = false;
    std::istringstream words(line.substr(15));
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos)
        continue;
      const std::string key = word.substr(0, eq);
      const std::string value = word.substr(eq + 1);
      char* end = nullptr;
      const double v = strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0')
        continue;
      if (key == "mono_ms") {
        s.mono_s = v / 1000;
        has_time = true;
      } else if (key == "delay_ms") {
        s.delay_ms = v;
        has_delay = true;
      } else if (key == "expand") {
        s.expand = v;
        has_expand = true;
      }
    }
    if (has_time && has_delay && has_expand)
      out.push_back(s);
  }
  return out;
}

// expand_pct and jb_delay_ms over the collections within the far side's
// signal after its first 500 ms: a collection's counts cover the time
// since the one before it.
std::string JbFigures(const DirectionQuality& q,
                      const std::vector<JbStats>& stats) {
  std::optional<double> expand_pct, delay;
  if (q.heard_begin_mono && q.heard_end_mono) {
    const double from = *q.heard_begin_mono + 0.5;
    const double to = *q.heard_end_mono;
    double expands = 0, covered_s = 0, delay_sum = 0;
    int delays = 0;
    for (size_t i = 0; i < stats.size(); ++i) {
      if (stats[i].mono_s < from || stats[i].mono_s > to)
        continue;
      delay_sum += stats[i].delay_ms;
      ++delays;
      if (i > 0 && stats[i - 1].mono_s >= from) {
        expands += stats[i].expand;
        covered_s += stats[i].mono_s - stats[i - 1].mono_s;
      }
    }
    if (covered_s > 0)
      expand_pct = expands * 100 / (covered_s * 100);
    if (delays > 0)
      delay = delay_sum / delays;
  }
  char pct[32] = "none";
  if (expand_pct)
    snprintf(pct, sizeof(pct), "%.2f", *expand_pct);
  return std::string("expand_pct=") + pct + " jb_delay_ms=" + Ms(delay);
}

int Analyse(const std::vector<std::string>& files,
            bool series,
            std::optional<unsigned> gaps_from_ms) {
  const DirectionQuality q =
      MeasureDirection(files[0], files[1], files[2], files[3]);
  if (!q.error.empty()) {
    fprintf(stderr, "%s: %s\n", kName, q.error.c_str());
    return 1;
  }
  for (size_t i = 0; series && i < q.series.size(); ++i) {
    const double ms = q.series[i].second;
    printf("mark at_ms=%lld latency_ms=%s\n",
           static_cast<long long>(llround(q.series[i].first * 1000)),
           std::isnan(ms) ? "none" : Ms(ms).c_str());
  }
  for (const auto& [at_s, ms] : q.heard.gaps) {
    if (gaps_from_ms && ms >= static_cast<int>(*gaps_from_ms)) {
      printf("gap at_ms=%lld gap_ms=%d\n",
             static_cast<long long>(llround(at_s * 1000)), ms);
    }
  }
  printf("%s clock_starts=%d/%d\n", Latencies(q).c_str(), q.sent_clock_starts,
         q.heard_clock_starts);
  return 0;
}

struct RoomSim {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;  // open until it stops: it may still answer
};

// Starts the simulator; its environment (JSON) from its ready line.
bool StartRoomSim(const std::string& self,
                  const std::string& dir,
                  const Case& c,
                  const std::string& answer,
                  uint64_t seed,
                  bool trace,
                  const std::string& audio_qos,
                  RoomSim* sim,
                  std::string* env) {
  std::vector<std::string> args = {self,
                                   "room-sim",
                                   "serve",
                                   "--addr",
                                   "auto",
                                   "--forward-all",
                                   "--seed",
                                   std::to_string(seed),
                                   "--relay-stats",
                                   dir + "/relay-stats.txt"};
  // A line per packet, and one per signalling message (retransmission
  // requests and the server's pushes among them): only for a run that is
  // kept.
  if (trace) {
    args.push_back("--trace");
    args.push_back(dir + "/relay-trace.txt");
    args.push_back("--transcript");
    args.push_back(dir + "/room-sim-transcript.txt");
  }
  if (!answer.empty()) {
    args.push_back("--config-answer");
    args.push_back(answer);
  }
  if (!audio_qos.empty()) {
    args.push_back("--audio-qos");
    args.push_back(audio_qos);
  }
  if (*c.impairment) {
    args.push_back("--impair");
    args.push_back(std::string("up:*:") + c.impairment);
  }
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0)
    return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  const int log = open((dir + "/room-sim.log").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  sim->pid = log >= 0 ? Spawn(args, {}, in[0], out[1], log) : -1;
  if (log >= 0)
    close(log);
  close(in[0]);
  close(out[1]);
  sim->stdin_fd = in[1];
  sim->stdout_fd = out[0];
  if (sim->pid < 0)
    return false;
  // The ready line, read byte by byte: nothing more is read from it.
  std::string line;
  char ch = 0;
  while (read(out[0], &ch, 1) == 1 && ch != '\n')
    line += ch;
  const size_t at = line.find(" env=");
  if (line.rfind("ready ", 0) != 0 || at == std::string::npos) {
    fprintf(stderr, "%s: the room simulator did not start: %s\n", kName,
            line.c_str());
    return false;
  }
  *env = line.substr(at + 5);
  return true;
}

void StopRoomSim(RoomSim* sim) {
  if (sim->stdin_fd >= 0)
    close(sim->stdin_fd);
  sim->stdin_fd = -1;
  if (sim->pid > 0 && WaitFor(sim->pid, 3000) < 0)
    fprintf(stderr, "%s: the room simulator did not stop\n", kName);
  sim->pid = -1;
  if (sim->stdout_fd >= 0)
    close(sim->stdout_fd);
  sim->stdout_fd = -1;
}

std::string MakeRunDir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/kora-call-quality-XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  return mkdtemp(text.data()) ? std::string(text.data()) : std::string();
}

int RunMeasure(const Case& c,
               const std::string& cache,
               unsigned seconds,
               uint64_t seed,
               const std::string& keep,
               const std::string& audio_qos) {
  const std::string self = SelfPath();
  const std::string dir = MakeRunDir();
  if (self.empty() || dir.empty()) {
    fprintf(stderr, "%s: no run directory\n", kName);
    return 1;
  }
  std::string answer;
  if (cache == "voice") {
    // The simulator's own configuration answer with the voice-call cache
    // pair in place of the default 300/1600.
    answer = dir + "/room_config.json";
    std::ofstream f(answer);
    f << "{\"1\":{\"1\":1,\"6\":1},\"2\":{\"11\":" << kVoiceMinCache
      << ",\"12\":" << kVoiceMaxCache
      << "},\"3\":{\"1\":1,\"4\":0},\"4\":{\"9\":6},\"5\":{\"1\":4,\"2\":0},"
         "\"6\":{\"1\":0},\"8\":{\"1\":0}}\n";
  }
  int status = 1;
  RoomSim sim;
  std::string env;
  const char* const kSides[2] = {"a", "b"};
  pid_t clients[2] = {-1, -1};
  if (StartRoomSim(self, dir, c, answer, seed, !keep.empty(), audio_qos,
                   &sim, &env)) {
    bool made = true;
    for (int i = 0; i < 2 && made; ++i) {
      const std::string side = dir + "/" + kSides[i];
      made = WriteSignal(side + "_mic.wav", kCarrierHz[i], seconds + 2.0) &&
             mkdir((side + "_root").c_str(), 0700) == 0;
    }
    for (int i = 0; i < 2 && made; ++i) {
      const std::string side = dir + "/" + kSides[i];
      const int log = open((side + ".log").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (log < 0) {
        made = false;
        break;
      }
      clients[i] = Spawn(
          {self, "room-api", "--env", env, "--root", side + "_root", "--user",
           std::string("cq-") + kSides[i], "--room", kRoom, "--seconds",
           std::to_string(seconds), "--mic", "wav:" + side + "_mic.wav",
           "--speaker", side + "_heard.wav", "--jb-stats"},
          {"ZY_VIRTUAL_AUDIO_CLOCK=file:" + side + "_clock.txt"}, -1, log, log);
      close(log);
      made = clients[i] > 0;
    }
    int results[2] = {-1, -1};
    // Entry, the run and the leave; a loaded sanitizer build is slow.
    const int64_t wait_ms = (int64_t{seconds} + 60) * 1000;
    const int64_t start = MonotonicNs();
    for (int i = 0; i < 2; ++i) {
      if (clients[i] > 0) {
        const int64_t left = wait_ms - (MonotonicNs() - start) / 1000000;
        results[i] = WaitFor(clients[i], std::max<int64_t>(left, 1000));
      }
    }
    StopRoomSim(&sim);
    if (made && results[0] == 0 && results[1] == 0) {
      status = 0;
      for (int i = 0; i < 2; ++i) {
        const std::string from = dir + "/" + kSides[i];
        const std::string to = dir + "/" + kSides[1 - i];
        const DirectionQuality q =
            MeasureDirection(from + "_mic.wav", from + "_clock.txt",
                             to + "_heard.wav", to + "_clock.txt");
        const std::vector<JbStats> stats = ReadJbStats(ReadText(to + ".log"));
        printf("call-quality case=%s cache=%s direction=%s %s %s\n", c.name,
               cache.c_str(), i == 0 ? "a2b" : "b2a", Latencies(q).c_str(),
               JbFigures(q, stats).c_str());
      }
    } else {
      for (int i = 0; i < 2; ++i) {
        fprintf(stderr, "%s: client %s ended with %d: %s\n", kName, kSides[i],
                results[i], ReadText(dir + "/" + kSides[i] + ".log").c_str());
      }
    }
  } else {
    StopRoomSim(&sim);
  }
  fflush(stdout);
  std::error_code ec;
  if (!keep.empty()) {
    std::filesystem::create_directories(keep, ec);
    std::filesystem::copy(dir, keep,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec)
      fprintf(stderr, "%s: cannot keep %s\n", kName, keep.c_str());
  }
  std::filesystem::remove_all(dir, ec);
  return status;
}

}  // namespace

int RunCallQuality(const std::vector<std::string>& args) {
  std::string case_name, cache, keep, make_signal, audio_qos;
  std::vector<std::string> analyse;
  unsigned seconds = 20, hz = 0, n = 0;
  uint64_t seed = 1;
  bool has_seconds = false, series = false;
  std::optional<unsigned> gaps_from_ms;
  room_sim::AudioQos qos;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--case" && has_value) {
      case_name = args[++i];
    } else if (a == "--cache" && has_value) {
      cache = args[++i];
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n >= 2 && n <= 3600) {
      seconds = n;
      has_seconds = true;
    } else if (a == "--seed" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      seed = n;
    } else if (a == "--keep" && has_value) {
      keep = args[++i];
    } else if (a == "--audio-qos" && has_value &&
               room_sim::ParseAudioQos(args[i + 1], &qos)) {
      audio_qos = args[++i];
    } else if (a == "--gaps" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      gaps_from_ms = n;
    } else if (a == "--series") {
      series = true;
    } else if (a == "--make-signal" && has_value) {
      make_signal = args[++i];
    } else if (a == "--hz" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n >= 100 && n <= 4000) {
      hz = n;
    } else if (a == "--analyse" && i + 4 < args.size()) {
      analyse.assign(args.begin() + static_cast<long>(i) + 1,
                     args.begin() + static_cast<long>(i) + 5);
      i += 4;
    } else {
      return UsageError(kName);
    }
  }
  if (!analyse.empty()) {
    if (!case_name.empty() || !cache.empty() || !make_signal.empty())
      return UsageError(kName);
    return Analyse(analyse, series, gaps_from_ms);
  }
  if (!make_signal.empty()) {
    if (!case_name.empty() || !cache.empty() || hz == 0 || !has_seconds)
      return UsageError(kName);
    return WriteSignal(make_signal, static_cast<int>(hz), seconds) ? 0 : 1;
  }
  const Case* chosen = nullptr;
  for (const Case& c : kCases) {
    if (case_name == c.name)
      chosen = &c;
  }
  if (!chosen || (cache != "default" && cache != "voice") || hz != 0)
    return UsageError(kName);
  return RunMeasure(*chosen, cache, seconds, seed, keep, audio_qos);
}

}  // namespace kora_probe
