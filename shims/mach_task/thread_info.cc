#include "shims/mach_task/thread_info.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zy_shim {

namespace {

constexpr int64_t kNsPerSec = 1000000000;
// A window shorter than this says more about the scheduler's granularity
// than about the thread.
constexpr int64_t kMinWindowNs = 100 * 1000 * 1000;

// What the stand-in knows of one thread that task_threads listed.
struct Sample {
  bool taken = false;  // False until the thread's first query.
  int64_t cpu_ns = 0;
  int64_t wall_ns = 0;
  integer_t usage = 0;
};

std::mutex g_samples_mutex;
// Guarded by g_samples_mutex. Leaked: threads may query during exit.
std::unordered_map<pid_t, Sample>& Samples() {
  static auto* samples = new std::unordered_map<pid_t, Sample>;
  return *samples;
}

int64_t ClockNs(clockid_t clock) {
  timespec ts;
  if (clock_gettime(clock, &ts) != 0)
    return -1;
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

// The kernel's CPU-time clock of one thread of this process (the encoding
// the C library uses for pthread_getcpuclockid).
clockid_t ThreadCpuClock(pid_t tid) {
  return static_cast<clockid_t>((~static_cast<unsigned>(tid)) << 3 | 6u);
}

struct ThreadStat {
  char state = '?';
  int64_t utime_ticks = 0;
  int64_t stime_ticks = 0;
  int64_t start_ticks = 0;  // Since boot.
};

// /proc/self/task/<tid>/stat: "tid (name) state ppid ..."; the name may hold
// spaces and parentheses, so fields are counted from the last ')'.
bool ReadThreadStat(pid_t tid, ThreadStat* stat) {
  // Read with the system calls: a thread that ends between the open and
  // the read makes the read fail (ESRCH), which the stream library throws
  // out of an iterator, ending the process.
  const std::string path =
      "/proc/self/task/" + std::to_string(tid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0 ||
         (n < 0 && errno == EINTR)) {
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (n < 0)
    return false;
  size_t close = text.rfind(')');
  if (close == std::string::npos)
    return false;
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> f;
  std::string field;
  while (fields >> field)
    f.push_back(field);
  // After the name: state is field 3 of the file, utime 14, stime 15,
  // starttime 22.
  if (f.size() < 20 || f[0].size() != 1)
    return false;
  char* end = nullptr;
  stat->state = f[0][0];
  stat->utime_ticks = strtoll(f[11].c_str(), &end, 10);
  stat->stime_ticks = strtoll(f[12].c_str(), &end, 10);
  stat->start_ticks = strtoll(f[19].c_str(), &end, 10);
  return true;
}

integer_t RunState(char state) {
  switch (state) {
    case 'R':
      return TH_STATE_RUNNING;
    case 'D':
      return TH_STATE_UNINTERRUPTIBLE;
    case 'T':
    case 't':
      return TH_STATE_STOPPED;
    case 'Z':
    case 'X':
      return TH_STATE_HALTED;
    default:
      return TH_STATE_WAITING;
  }
}

time_value_t TicksToTimeValue(int64_t ticks, int64_t hz) {
  time_value_t value;
  value.seconds = static_cast<integer_t>(ticks / hz);
  value.microseconds = static_cast<integer_t>((ticks % hz) * 1000000 / hz);
  return value;
}

integer_t Usage(int64_t cpu_ns, int64_t wall_ns) {
  if (wall_ns <= 0 || cpu_ns <= 0)
    return 0;
  double usage = static_cast<double>(cpu_ns) * TH_USAGE_SCALE /
                 static_cast<double>(wall_ns);
  return static_cast<integer_t>(
      std::min<double>(usage, static_cast<double>(TH_USAGE_SCALE)));
}

}  // namespace

kern_return_t task_threads(task_t target_task,
                           thread_act_array_t* act_list,
                           mach_msg_type_number_t* act_list_count) {
  if (target_task != mach_task_self() || !act_list || !act_list_count)
    return KERN_INVALID_ARGUMENT;
  DIR* dir = opendir("/proc/self/task");
  if (!dir)
    return KERN_FAILURE;
  std::vector<thread_act_t> tids;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    unsigned long tid = strtoul(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && tid > 0)
      tids.push_back(static_cast<thread_act_t>(tid));
  }
  closedir(dir);
  if (tids.empty())
    return KERN_FAILURE;

  {
    // Forget threads that are gone, so that a reused id starts afresh, and
    // know the listed ones: like a thread port, a listed name stays
    // readable (as halted) when its thread ends before the next listing.
    std::unordered_set<pid_t> alive(tids.begin(), tids.end());
    std::lock_guard<std::mutex> lock(g_samples_mutex);
    auto& samples = Samples();
    for (auto it = samples.begin(); it != samples.end();) {
      if (alive.count(it->first))
        ++it;
      else
        it = samples.erase(it);
    }
    for (thread_act_t tid : tids)
      samples.try_emplace(static_cast<pid_t>(tid));
  }

  auto* list =
      static_cast<thread_act_t*>(malloc(tids.size() * sizeof(thread_act_t)));
  if (!list)
    return KERN_RESOURCE_SHORTAGE;
  std::copy(tids.begin(), tids.end(), list);
  *act_list = list;
  *act_list_count = static_cast<mach_msg_type_number_t>(tids.size());
  return KERN_SUCCESS;
}

kern_return_t thread_info(thread_act_t target_act,
                          thread_flavor_t flavor,
                          thread_info_t thread_info_out,
                          mach_msg_type_number_t* thread_info_count) {
  if (flavor != THREAD_BASIC_INFO || !thread_info_out || !thread_info_count ||
      *thread_info_count < THREAD_BASIC_INFO_COUNT || target_act == 0) {
    return KERN_INVALID_ARGUMENT;
  }
  const pid_t tid = static_cast<pid_t>(target_act);
  ThreadStat stat;
  if (!ReadThreadStat(tid, &stat)) {
    {
      std::lock_guard<std::mutex> lock(g_samples_mutex);
      if (!Samples().count(tid))
        return KERN_INVALID_ARGUMENT;
    }
    thread_basic_info_data_t info = {};
    info.policy = POLICY_TIMESHARE;
    info.run_state = TH_STATE_HALTED;
    info.flags = TH_FLAGS_IDLE;
    memcpy(thread_info_out, &info, sizeof(info));
    *thread_info_count = THREAD_BASIC_INFO_COUNT;
    return KERN_SUCCESS;
  }
  const int64_t hz = std::max<long>(sysconf(_SC_CLK_TCK), 1);
  const int64_t wall_ns = ClockNs(CLOCK_MONOTONIC);
  int64_t cpu_ns = ClockNs(ThreadCpuClock(tid));
  if (cpu_ns < 0)
    cpu_ns = (stat.utime_ticks + stat.stime_ticks) * kNsPerSec / hz;

  integer_t usage;
  {
    std::lock_guard<std::mutex> lock(g_samples_mutex);
    auto& samples = Samples();
    Sample& sample = samples[tid];
    if (!sample.taken || cpu_ns < sample.cpu_ns) {
      int64_t life_ns =
          ClockNs(CLOCK_BOOTTIME) - stat.start_ticks * kNsPerSec / hz;
      usage = Usage(cpu_ns, life_ns);
      sample = Sample{true, cpu_ns, wall_ns, usage};
    } else if (wall_ns - sample.wall_ns >= kMinWindowNs) {
      usage = Usage(cpu_ns - sample.cpu_ns, wall_ns - sample.wall_ns);
      sample = Sample{true, cpu_ns, wall_ns, usage};
    } else {
      usage = sample.usage;
    }
  }

  thread_basic_info_data_t info = {};
  info.user_time = TicksToTimeValue(stat.utime_ticks, hz);
  info.system_time = TicksToTimeValue(stat.stime_ticks, hz);
  info.cpu_usage = usage;
  info.policy = POLICY_TIMESHARE;
  info.run_state = RunState(stat.state);
  if (info.run_state != TH_STATE_RUNNING && usage == 0)
    info.flags = TH_FLAGS_IDLE;
  memcpy(thread_info_out, &info, sizeof(info));
  *thread_info_count = THREAD_BASIC_INFO_COUNT;
  return KERN_SUCCESS;
}

kern_return_t vm_deallocate(vm_map_t target_task,
                            vm_address_t address,
                            vm_size_t size) {
  if (target_task != mach_task_self())
    return KERN_INVALID_ARGUMENT;
  free(reinterpret_cast<void*>(address));
  return KERN_SUCCESS;
}

}  // namespace zy_shim
