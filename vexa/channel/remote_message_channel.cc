#include "vexa/channel/remote_message_channel.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/threading/thread_task_runner_handle.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/server_requests.h"

namespace vexa {

namespace {

constexpr size_t kDuplicateWindow = 300;
constexpr int32_t kResetJump = 301;
constexpr int64_t kOrderedWaitUs = 5000000;

}  // namespace

RemoteMessageChannel::RemoteMessageChannel(
    SignalManager::Client* client,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : client_(client), logger_(std::move(logger)), clock_(clock) {}

RemoteMessageChannel::~RemoteMessageChannel() = default;

mav_base::TimeTicks RemoteMessageChannel::Now() const {
  return clock_ ? clock_->NowTicks() : mav_base::TimeTicks::Now();
}

void RemoteMessageChannel::Clear() {
  stash_.clear();
  last_seq_.clear();
  received_.clear();
  scheduled_.clear();
}

void RemoteMessageChannel::HandleS2CPushCustomMsg(
    const AccessChannelHeader& header,
    const CustomMessagePushRequest& push,
    const std::string& user_id) {
  HandleMessage(header.GetStreamId(), header.GetTinyid(), header.GetStreamSeq(),
                header.GetReliable(), header.GetOrdered(), push.GetMessage(),
                user_id);
}

void RemoteMessageChannel::HandleMessage(uint32_t stream_id,
                                         uint64_t tinyid,
                                         uint32_t seq,
                                         bool reliable,
                                         bool ordered,
                                         const std::string& data,
                                         const std::string& user_id) {
  const std::string key = mav_base::StringPrintf(
      "[%u|%llu]", stream_id, static_cast<unsigned long long>(tinyid));
  auto last = last_seq_.find(key);
  if (last != last_seq_.end()) {
    const int32_t jump = static_cast<int32_t>(seq - last->second);
    if (jump >= kResetJump || jump <= -kResetJump) {
      LOG(INFO) << ToString()
                << " Clear Msg Channel. latest seq: " << last->second
                << " current seq: " << seq << " key: " << key;
      Clear();
    }
  }
  std::set<uint32_t>& received = received_[key];
  if (!received.insert(seq).second)
    return;
  if (received.size() > kDuplicateWindow)
    received.erase(received.begin());

  internal::RecvCustomMessage message;
  message.stream_id = stream_id;
  message.seq = seq;
  message.data = data;
  message.recv_time = Now();
  message.tinyid = tinyid;
  message.user_id = user_id;
  message.reliable = reliable;
  message.ordered = ordered;
  scheduled_.erase(key);
  switch (CheckMessage(key, message)) {
    case Check::kDeliver:
      Deliver(key, std::move(message));
      RetryStash(key);
      break;
    case Check::kStash:
      stash_[key].emplace(seq, std::move(message));
      break;
    case Check::kDrop:
      break;
  }
  ScheduleWakeUp(key);
}

RemoteMessageChannel::Check RemoteMessageChannel::CheckMessage(
    const std::string& key,
    const internal::RecvCustomMessage& message) const {
  if (!message.ordered)
    return Check::kDeliver;
  auto last = last_seq_.find(key);
  if (last == last_seq_.end() || message.seq == last->second + 1)
    return Check::kDeliver;
  if (message.seq > last->second) {
    return (Now() - message.recv_time).InMicroseconds() > kOrderedWaitUs
               ? Check::kDeliver
               : Check::kStash;
  }
  LOG(WARNING) << ToString() << " Drop expired MSG with seq: " << message.seq
               << " for: " << key;
  return Check::kDrop;
}

void RemoteMessageChannel::Deliver(const std::string& key,
                                   internal::RecvCustomMessage message) {
  auto last = last_seq_.find(key);
  if (message.ordered && last != last_seq_.end() &&
      message.seq > last->second) {
    message.missed_count = message.seq - last->second - 1;
  }
  last_seq_[key] = message.seq;
  if (client_)
    client_->OnCustomMessageReceived(message);
}

void RemoteMessageChannel::RetryStash(const std::string& key) {
  bool delivered = true;
  while (delivered) {
    delivered = false;
    auto stash = stash_.find(key);
    if (stash == stash_.end())
      return;
    for (auto it = stash->second.begin(); it != stash->second.end();) {
      const Check check = CheckMessage(key, it->second);
      if (check == Check::kStash) {
        ++it;
        continue;
      }
      internal::RecvCustomMessage message = std::move(it->second);
      it = stash->second.erase(it);
      if (check == Check::kDeliver) {
        Deliver(key, std::move(message));
        delivered = true;
      }
    }
    if (stash->second.empty()) {
      stash_.erase(stash);
      return;
    }
  }
}

void RemoteMessageChannel::ScheduleWakeUp(const std::string& key) {
  auto stash = stash_.find(key);
  if (stash == stash_.end() || stash->second.empty())
    return;
  const internal::RecvCustomMessage& first = stash->second.begin()->second;
  const int64_t waited = (Now() - first.recv_time).InMicroseconds();
  const int64_t left_us =
      waited >= kOrderedWaitUs ? 0 : kOrderedWaitUs - waited;
  const uint64_t generation = ++next_generation_;
  scheduled_[key] = generation;
  if (!mav_base::ThreadTaskRunnerHandle::IsSet())
    return;
  // One microsecond past the wait, so the check sees it as over.
  mav_base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&RemoteMessageChannel::OnWakeUp,
                         weak_factory_.GetWeakPtr(), key, generation),
      mav_base::TimeDelta::FromMicroseconds(left_us + 1));
}

void RemoteMessageChannel::OnWakeUp(const std::string& key,
                                    uint64_t generation) {
  auto it = scheduled_.find(key);
  if (it == scheduled_.end() || it->second != generation)
    return;
  scheduled_.erase(it);
  RetryStash(key);
  ScheduleWakeUp(key);
}

}  // namespace vexa
