/*
 * Owns signal tasks from queueing until removal and decides when each one runs. Sequenced tasks
 * wait in one queue per signal type, where the front runs first; the others share running_tasks_
 * and start at once or through a limiter kept per command. QueueTask first drops waiting tasks
 * that the new one supersedes, then rejects a repeat, then stores and perhaps runs the task.
 * Running a task does not remove it: the owner takes it out by seq or command and then calls
 * ExecuteNextSequencedTaskIfNeeded, as removal alone does not start the next in the queue.
 */
#include "vexa/signal_task_controller.h"

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"

namespace vexa {

namespace {

constexpr int32_t kDefaultFrequencyLimitIntervalMs = 50;
constexpr uint32_t kMaxFrequencyLimitIntervalMs = 1000;
constexpr uint32_t kQueryAccessCmd = 0x3001;
constexpr int32_t kEnterRoomCmd = 0x2001;

uint32_t Cmd(const SignalTask& task) {
  return static_cast<uint32_t>(task.cmd());
}

// The cast checks the actual class, so a task of another class gives null. The pointer refers into
// the task and is valid only as long as the task lives.
const CrossRoomLinkMicParams* LinkParams(const SignalTask& task) {
  const auto* link = dynamic_cast<const CrossRoomLinkMicTask*>(&task);
  return link ? &link->params() : nullptr;
}

const std::string* CdnStreamId(const SignalTask& task) {
  const auto* cdn = dynamic_cast<const CdnPublishingTask*>(&task);
  return cdn ? &cdn->stream_id() : nullptr;
}

// The sequence number is left out on purpose of the comparison: two tasks with different seq
// values count as the same request if command and hash agree.
bool SameRequest(const SignalTask& a, const SignalTask& b) {
  return a.cmd() == b.cmd() && a.request_hash() == b.request_hash();
}

// Whether the waiting task `w` is made unnecessary by the new task `n` of
// the same signal type.
bool IsUnnecessary(internal::SignalType type,
                   const SignalTask& n,
                   const SignalTask& w) {
  // True when the waiting task carries the command that GetOppositeCommand names for the new one,
  // so the two may cancel out.
  const bool opposite = w.cmd() == GetOppositeCommand(Cmd(n));
  switch (type) {
    case internal::kSignalTypeCrossRoomLink: {
      const CrossRoomLinkMicParams* np = LinkParams(n);
      const CrossRoomLinkMicParams* wp = LinkParams(w);
      if (!np || !wp || np->link_type != wp->link_type)
        return false;
      if (SameRequest(n, w))
        return true;
      if (!opposite)
        return false;
      // A room link is cancelled only by the opposite command for the same pair of rooms; links to
      // other rooms keep their place in the queue.
      if (np->link_type == kCrossRoomLinkRoom) {
        return np->origin_room_id == wp->origin_room_id &&
               np->destination_room_id == wp->destination_room_id;
      }
      // For other link types the rule works in one direction: a new 0x2019 removes a waiting
      // 0x2017, but a new 0x2017 does not remove a waiting 0x2019.
      return n.cmd() == 0x2019 && w.cmd() == 0x2017;
    }
    case internal::kSignalTypeMixedTranscoding:
      return (w.cmd() == n.cmd() || opposite) &&
             w.request_hash() == n.request_hash();
    case internal::kSignalTypeRelayedCdnPublishing:
      // A new 0x202B removes a waiting 0x2029 whatever its hash, whereas tasks with equal commands
      // must also have equal hashes.
      return SameRequest(n, w) || (n.cmd() == 0x202B && w.cmd() == 0x2029);
    case internal::kSignalTypeExternalCdnPublishing: {
      if (SameRequest(n, w))
        return true;
      if (n.cmd() != 0x2023 || w.cmd() != 0x2021)
        return false;
      // The stream id limits the effect: a new 0x2023 for stream s1 drops a waiting 0x2021 for s1
      // and keeps one for s2.
      const std::string* ns = CdnStreamId(n);
      const std::string* ws = CdnStreamId(w);
      return ns && ws && *ns == *ws;
    }
    default:
      return false;
  }
}

}  // namespace

SignalTaskController::SignalTaskController(
    Client* client,
    const std::string& name,
    const mav_base::TickClock* tick_clock)
    : client_(client), name_(name), tick_clock_(tick_clock) {}

SignalTaskController::~SignalTaskController() {
  // The limiters first: nothing is delivered into half-destroyed lists.
  frequency_limiters_.clear();
  running_tasks_.clear();
  sequenced_queues_.clear();
}

std::string SignalTaskController::ToString() const {
  return name_;
}

void SignalTaskController::QueueTask(std::unique_ptr<SignalTask> task) {
  if (!task)
    return;
  // This must precede the repeat check. Say X has started, its opposite Y waits, and a new X with
  // the same hash arrives: Y is dropped, X becomes the newest entry, and the new X can be filtered
  // as a repeat. In the other order the new X would be compared with Y and queued.
  if (task->sequenced())
    DropUnnecessaryTasks(*task);
  if (IsRepeat(*task)) {
    LOG(INFO) << ToString()
              << "The same task is already sending so can filtered, "
              << RequestToString(Cmd(*task), task->seq());
    return;
  }
  if (!task->sequenced()) {
    // An interval of -1 switches limiting off, and the task then runs at once like a command that
    // needs no limit.
    if (frequency_limit_interval_ms_ != -1 && IsNeedLimitFrequency(Cmd(*task))) {
      LimitFrequency(std::move(task));
      return;
    }
    SignalTask* raw = task.get();
    // Stored before it runs, so that a lookup by seq made during Run or the client's notification
    // finds it.
    running_tasks_.push_back(std::move(task));
    RunTask(raw);
    return;
  }
  TaskList& queue = sequenced_queues_[GetSignalTypeByCmd(Cmd(*task))];
  // Tested before the push: only a task entering an empty queue starts now, and a later one waits
  // until it is the front and the next execution is requested.
  const bool run_now = queue.empty();
  SignalTask* raw = task.get();
  queue.push_back(std::move(task));
  if (run_now)
    RunTask(raw);
}

void SignalTaskController::DropUnnecessaryTasks(const SignalTask& task) {
  const internal::SignalType type = GetSignalTypeByCmd(Cmd(task));
  auto queue_it = sequenced_queues_.find(type);
  if (queue_it == sequenced_queues_.end())
    return;
  TaskList& queue = queue_it->second;
  // Newest to oldest.
  for (auto it = queue.end(); it != queue.begin();) {
    --it;
    const SignalTask& waiting = **it;
    // A started task is kept even if superseded, since its Run can no longer be avoided.
    if (waiting.started() || !IsUnnecessary(type, task, waiting))
      continue;
    LOG(INFO) << ToString() << "The task is unnecessary so can filtered, "
              << RequestToString(Cmd(waiting), waiting.seq());
    // erase returns the element after the removed one, and the decrement at the top of the loop
    // then moves to the next older. In [a, b, c], erasing b yields c, and the next step examines
    // a.
    it = queue.erase(it);
  }
}

bool SignalTaskController::IsRepeat(const SignalTask& task) const {
  if (!IsNeedCheckRepeatRequest(Cmd(task)))
    return false;
  const internal::SignalType type = GetSignalTypeByCmd(Cmd(task));
  const TaskList* list = &running_tasks_;
  if (task.sequenced()) {
    auto queue_it = sequenced_queues_.find(type);
    if (queue_it == sequenced_queues_.end())
      return false;
    list = &queue_it->second;
  }
  // If X and then Y of one type are listed, a new X is not a repeat, because Y is the newest.
  // Comparing with older entries too would filter X and leave Y as the last request.
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    if (GetSignalTypeByCmd(Cmd(**it)) != type)
      continue;
    // Only the newest entry of the type is compared.
    return SameRequest(**it, task);
  }
  return false;
}

void SignalTaskController::LimitFrequency(std::unique_ptr<SignalTask> task) {
  const uint32_t cmd = Cmd(*task);
  const uint32_t seq = task->seq();
  // The limiter carries only the seq, so the task has to be in the list before SetValue, which may
  // lead to ExecuteTaskBySeq.
  running_tasks_.push_back(std::move(task));
  auto it = frequency_limiters_.find(cmd);
  if (it == frequency_limiters_.end()) {
    std::unique_ptr<mavel::FrequencyLimiter<uint32_t>> limiter;
    // Without a task runner on this thread a null limiter is stored, and tasks of this command run
    // directly until ClearTasks empties the map. The weak pointer makes a late callback do nothing
    // once the controller is gone.
    if (mav_base::ThreadTaskRunnerHandle::IsSet()) {
      limiter = std::make_unique<mavel::FrequencyLimiter<uint32_t>>(
          frequency_limit_interval_ms_,
          mav_base::BindRepeating(&SignalTaskController::ExecuteTaskBySeq,
                                  weak_factory_.GetWeakPtr()),
          mav_base::ThreadTaskRunnerHandle::Get(), /*notify_first=*/true,
          mavel::kRestartWindow, tick_clock_);
    }
    it = frequency_limiters_.emplace(cmd, std::move(limiter)).first;
  }
  if (it->second)
    it->second->SetValue(seq);
  else
    ExecuteTaskBySeq(seq);
}

void SignalTaskController::ExecuteTaskBySeq(uint32_t seq) {
  SignalTask* task = nullptr;
  for (const auto& entry : running_tasks_) {
    if (entry->seq() == seq) {
      task = entry.get();
      break;
    }
  }
  // The task may have been removed while the limiter held its seq; there is then nothing to run.
  if (!task)
    return;
  RunTask(task);
  const int32_t cmd = task->cmd();
  // Older tasks of the command that never started are superseded by this one. With 5 started and 6
  // and 7 waiting, running 7 erases 6 but keeps 5, which remains available for lookup by seq.
  for (auto it = running_tasks_.begin(); it != running_tasks_.end();) {
    const SignalTask& older = **it;
    if (older.cmd() == cmd && older.seq() < seq && !older.started())
      it = running_tasks_.erase(it);
    else
      ++it;
  }
}

void SignalTaskController::RunTask(SignalTask* task) {
  // Makes a second request harmless, for example when the front of a queue is still in progress.
  if (task->started())
    return;
  task->Run();
  client_->OnTaskRunningNotify(task);
}

// The argument serves only to find the queue by its type. A finished task must be removed from the
// queue first, or it is still the front and nothing new starts; its object must stay alive for
// this call.
void SignalTaskController::ExecuteNextSequencedTaskIfNeeded(
    const SignalTask* task) {
  if (!task || !task->sequenced())
    return;
  auto it = sequenced_queues_.find(GetSignalTypeByCmd(Cmd(*task)));
  if (it == sequenced_queues_.end() || it->second.empty())
    return;
  RunTask(it->second.front().get());
}

// Passes ownership to the caller, or returns null if no task has this seq. Only the first match is
// taken, with running_tasks_ searched before the queues.
std::unique_ptr<SignalTask> SignalTaskController::RemoveTaskBySeq(
    uint32_t seq) {
  std::unique_ptr<SignalTask> removed;
  auto take_from = [&](TaskList& list) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if ((*it)->seq() == seq) {
        removed = std::move(*it);
        list.erase(it);
        return true;
      }
    }
    return false;
  };
  if (!take_from(running_tasks_)) {
    for (auto& [type, queue] : sequenced_queues_) {
      if (take_from(queue))
        break;
    }
  }
  if (removed && Cmd(*removed) == kQueryAccessCmd) {
    LOG(INFO) << ToString() << "Remove QUERY_ACCESS_REQUEST task by seq:"
              << seq;
  }
  return removed;
}

bool SignalTaskController::RemoveTaskByCmd(int32_t cmd) {
  bool found = false;
  uint32_t last_seq = 0;
  auto remove_from = [&](TaskList& list) {
    for (auto it = list.begin(); it != list.end();) {
      if ((*it)->cmd() == cmd) {
        found = true;
        last_seq = (*it)->seq();
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  };
  remove_from(running_tasks_);
  // The sequenced queues are searched only if running_tasks_ held no match, and then all of them;
  // within a searched list every task with the command goes.
  if (!found) {
    for (auto& [type, queue] : sequenced_queues_)
      remove_from(queue);
  }
  if (found && static_cast<uint32_t>(cmd) == kQueryAccessCmd) {
    LOG(INFO) << ToString()
              << "Remove QUERY_ACCESS_REQUEST task by cmd, current_seq:"
              << last_seq;
  }
  return found;
}

void SignalTaskController::RemoveQueryAccessTask(
    uint32_t seq,
    const mav_net::IPEndPoint& server) {
  for (auto it = running_tasks_.begin(); it != running_tasks_.end();) {
    // Both values must match, so a task with the same seq but another server stays.
    if ((*it)->seq() == seq && (*it)->server() == server)
      it = running_tasks_.erase(it);
    else
      ++it;
  }
}

// The returned pointer is borrowed: the list still owns the task, and removing the task
// invalidates it.
SignalTask* SignalTaskController::PeekTask(uint32_t seq) const {
  for (const auto& task : running_tasks_) {
    if (task->seq() == seq)
      return task.get();
  }
  for (const auto& [type, queue] : sequenced_queues_) {
    for (const auto& task : queue) {
      if (task->seq() == seq)
        return task.get();
    }
  }
  return nullptr;
}

// If several tasks share the channel id, the first one found is returned, unsequenced tasks coming
// before queued ones.
SignalTask* SignalTaskController::PeekTaskByChannelId(
    uint32_t channel_id) const {
  for (const auto& task : running_tasks_) {
    if (task->channel_id() == channel_id)
      return task.get();
  }
  for (const auto& [type, queue] : sequenced_queues_) {
    for (const auto& task : queue) {
      if (task->channel_id() == channel_id)
        return task.get();
    }
  }
  return nullptr;
}

void SignalTaskController::ClearTasks(bool keep_enter_room) {
  // Goes first so that no limiter delivers the seq of a task being dropped; later tasks get new
  // limiters with the interval then in force.
  frequency_limiters_.clear();
  if (!keep_enter_room) {
    // Moved out first: a destructor's callback finds the lists consistent.
    TaskList running = std::move(running_tasks_);
    // A moved-from container is valid but need not be empty, so it is cleared explicitly before
    // any task is destroyed.
    running_tasks_.clear();
    std::map<internal::SignalType, TaskList> queues =
        std::move(sequenced_queues_);
    sequenced_queues_.clear();
    running.clear();
    queues.clear();
    return;
  }
  auto drop_others = [](TaskList& list) {
    for (auto it = list.begin(); it != list.end();) {
      if ((*it)->cmd() != kEnterRoomCmd)
        it = list.erase(it);
      else
        ++it;
    }
  };
  drop_others(running_tasks_);
  // Emptied queues stay in the map, which does no harm because QueueTask tests for an empty queue
  // rather than a missing one.
  for (auto& [type, queue] : sequenced_queues_)
    drop_others(queue);
}

// 0 selects the default of 50 ms, 1 to 1000 are taken as they are, and 0xFFFFFFFF becomes -1,
// which disables limiting. Any other value, such as 1001, leaves the previous setting. Limiters
// that already exist were built with the old interval and are not updated here.
void SignalTaskController::SetFrequencyLimitInterval(uint32_t interval) {
  if (interval == 0) {
    frequency_limit_interval_ms_ = kDefaultFrequencyLimitIntervalMs;
  } else if (interval <= kMaxFrequencyLimitIntervalMs ||
             interval == 0xFFFFFFFFu) {
    frequency_limit_interval_ms_ = static_cast<int32_t>(interval);
  }
  LOG(INFO) << ToString()
            << "SetFrequencyLimitInterval:" << frequency_limit_interval_ms_;
}

}  // namespace vexa
