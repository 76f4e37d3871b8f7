#include "base/sequence_token.h"

#include <atomic>

namespace mav_base {

namespace {

// Each on a line of its own: every thread that runs tasks draws from the
// task counter, and nothing that other threads read on every post should
// share its line.
alignas(64) std::atomic<int32_t> g_sequence_token_generator{0};
alignas(64) std::atomic<int32_t> g_task_token_generator{0};

// A thread takes task token numbers from the process-wide counter in blocks,
// so that a task costs no atomic operation on a shared line; the numbers stay
// unique in the process.
constexpr uint32_t kTaskTokenBlockSize = 128;

// Read and set around every task: plain thread-locals rather than slots.
// No destructor: the pointed-to tokens live in scopes on the stack.
constinit thread_local const SequenceToken* t_current_sequence_token = nullptr;
constinit thread_local const TaskToken* t_current_task_token = nullptr;

// The next number of this thread's block and how many are left in it.
constinit thread_local uint32_t t_next_task_token = 0;
constinit thread_local uint32_t t_task_tokens_left = 0;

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
  const SequenceToken* current = t_current_sequence_token;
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
  for (;;) {
    if (t_task_tokens_left == 0) {
      t_next_task_token = static_cast<uint32_t>(
          g_task_token_generator.fetch_add(kTaskTokenBlockSize));
      t_task_tokens_left = kTaskTokenBlockSize;
    }
    --t_task_tokens_left;
    const int32_t token = static_cast<int32_t>(t_next_task_token++);
    // Once the counter has wrapped, the invalid value may come up: skip it.
    if (token != kInvalidToken)
      return TaskToken(token);
  }
}

TaskToken TaskToken::GetForCurrentThread() {
  const TaskToken* current = t_current_task_token;
  return current ? *current : TaskToken();
}

ScopedSetSequenceTokenForCurrentThread::ScopedSetSequenceTokenForCurrentThread(
    const SequenceToken& sequence_token)
    : sequence_token_(sequence_token), task_token_(TaskToken::Create()) {
  t_current_sequence_token = &sequence_token_;
  t_current_task_token = &task_token_;
}

ScopedSetSequenceTokenForCurrentThread::
    ~ScopedSetSequenceTokenForCurrentThread() {
  t_current_sequence_token = nullptr;
  t_current_task_token = nullptr;
}

}  // namespace mav_base
