// SequenceToken and TaskToken: process-wide numbers that tell which sequence
// and which task the current thread is running. The sequence manager and the
// pool workers set them around every task with
// ScopedSetSequenceTokenForCurrentThread. Tokens are plain values usable on
// any thread; the current ones are thread-locals, so each thread sees only
// its own. Task tokens are unique in the process but not handed out in
// order: each thread draws them from its own block of numbers.
#ifndef BASE_SEQUENCE_TOKEN_H_
#define BASE_SEQUENCE_TOKEN_H_

#include <stdint.h>

namespace mav_base {

class SequenceToken {
 public:
  // Invalid.
  constexpr SequenceToken() = default;
  SequenceToken(const SequenceToken& other) = default;
  SequenceToken& operator=(const SequenceToken& other) = default;

  // Only two valid tokens of the same value are equal; an invalid token
  // equals nothing, not even another invalid one.
  bool operator==(const SequenceToken& other) const;
  bool operator!=(const SequenceToken& other) const;

  bool IsValid() const;
  int32_t ToInternalValue() const { return token_; }

  static SequenceToken Create();
  // The calling thread's current token, or an invalid one.
  static SequenceToken GetForCurrentThread();

 private:
  static constexpr int32_t kInvalidToken = -1;

  explicit SequenceToken(int32_t token) : token_(token) {}

  int32_t token_ = kInvalidToken;
};

class TaskToken {
 public:
  // Invalid.
  constexpr TaskToken() = default;
  TaskToken(const TaskToken& other) = default;
  TaskToken& operator=(const TaskToken& other) = default;

  bool operator==(const TaskToken& other) const;
  bool operator!=(const TaskToken& other) const;

  bool IsValid() const;
  int32_t ToInternalValue() const { return token_; }

  // The calling thread's current token, or an invalid one.
  static TaskToken GetForCurrentThread();

 private:
  friend class ScopedSetSequenceTokenForCurrentThread;

  static constexpr int32_t kInvalidToken = -1;

  explicit TaskToken(int32_t token) : token_(token) {}
  static TaskToken Create();

  int32_t token_ = kInvalidToken;
};

// Makes `sequence_token` and a new task token the calling thread's current
// tokens for its lifetime. Lives on the stack of the thread it sets; does not
// nest: its end clears both tokens rather than restoring earlier ones.
class ScopedSetSequenceTokenForCurrentThread {
 public:
  explicit ScopedSetSequenceTokenForCurrentThread(
      const SequenceToken& sequence_token);
  ~ScopedSetSequenceTokenForCurrentThread();
  ScopedSetSequenceTokenForCurrentThread(
      const ScopedSetSequenceTokenForCurrentThread&) = delete;
  ScopedSetSequenceTokenForCurrentThread& operator=(
      const ScopedSetSequenceTokenForCurrentThread&) = delete;

 private:
  const SequenceToken sequence_token_;
  const TaskToken task_token_;
};

}  // namespace mav_base

#endif  // BASE_SEQUENCE_TOKEN_H_
