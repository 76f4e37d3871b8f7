#include "base/sequence_token.h"

#include <atomic>

#include "base/threading/thread_local.h"

namespace mav_base {

namespace {

std::atomic<int32_t> g_sequence_token_generator{0};
std::atomic<int32_t> g_task_token_generator{0};

ThreadLocalPointer<const SequenceToken>& CurrentSequenceToken() {
  static auto* slot = new ThreadLocalPointer<const SequenceToken>();
  return *slot;
}

ThreadLocalPointer<const TaskToken>& CurrentTaskToken() {
  static auto* slot = new ThreadLocalPointer<const TaskToken>();
  return *slot;
}

}  // namespace

bool SequenceToken::operator==(const SequenceToken& other) const {
  return IsValid() && token_ == other.token_;
}

bool SequenceToken::operator!=(const SequenceToken& other) const {
  return !IsValid() || token_ != other.token_;
}

bool SequenceToken::IsValid() const {
  return token_ != kInvalidToken;
}

SequenceToken SequenceToken::Create() {
  return SequenceToken(g_sequence_token_generator.fetch_add(1));
}

SequenceToken SequenceToken::GetForCurrentThread() {
  const SequenceToken* current = CurrentSequenceToken().Get();
  return current ? *current : SequenceToken();
}

bool TaskToken::operator==(const TaskToken& other) const {
  return IsValid() && token_ == other.token_;
}

bool TaskToken::operator!=(const TaskToken& other) const {
  return !IsValid() || token_ != other.token_;
}

bool TaskToken::IsValid() const {
  return token_ != kInvalidToken;
}

TaskToken TaskToken::Create() {
  return TaskToken(g_task_token_generator.fetch_add(1));
}

TaskToken TaskToken::GetForCurrentThread() {
  const TaskToken* current = CurrentTaskToken().Get();
  return current ? *current : TaskToken();
}

ScopedSetSequenceTokenForCurrentThread::ScopedSetSequenceTokenForCurrentThread(
    const SequenceToken& sequence_token)
    : sequence_token_(sequence_token), task_token_(TaskToken::Create()) {
  CurrentSequenceToken().Set(&sequence_token_);
  CurrentTaskToken().Set(&task_token_);
}

ScopedSetSequenceTokenForCurrentThread::
    ~ScopedSetSequenceTokenForCurrentThread() {
  CurrentSequenceToken().Set(nullptr);
  CurrentTaskToken().Set(nullptr);
}

}  // namespace mav_base
