// Task sources: what a pool worker takes work from.
//
// TaskSource is a reference-counted, lockable container of tasks that sits
// in a thread group's priority queue while it has work and no worker. Its
// lock is taken through a Transaction; the owner of the queue it sits in
// (a thread group or a single-thread delegate) guards its heap handle and
// calls WillRunTask under the owner's lock. Lock order: a source's lock
// before its owner's, never the reverse.
//
// RegisteredTaskSource is a source known to the task tracker; only
// TaskTracker::RegisterTaskSource makes non-empty ones, and letting one go
// unregisters it. TransactionWithRegisteredTaskSource pairs one with an
// open transaction: the unit pushed into a priority queue.
#ifndef BASE_TASK_THREAD_POOL_TASK_SOURCE_H_
#define BASE_TASK_THREAD_POOL_TASK_SOURCE_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <cstddef>

#include "base/containers/heap_handle.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/sequence_token.h"
#include "base/task/task_runner.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/task/thread_pool/sequence_sort_key.h"
#include "base/task/thread_pool/task.h"
#include "base/threading/sequence_local_storage_map.h"

namespace mav_base {
namespace internal {

class TaskTracker;

enum class TaskSourceExecutionMode : int32_t {
  kParallel = 0,
  kSequenced = 1,
  kSingleThread = 2,
  kMax = kSingleThread,
};

// What the tracker installs on the worker thread around each task.
struct ExecutionEnvironment {
  SequenceToken token;
  SequenceLocalStorageMap* sequence_local_storage = nullptr;
};

class TaskSource : public RefCountedThreadSafe<TaskSource> {
 public:
  // The answer of WillRunTask.
  enum class RunStatus : int {
    // The source may not run now.
    kDisallowed = 0,
    // It may run, and further workers may run it at the same time.
    kAllowedNotSaturated = 1,
    // It may run, and this worker saturates it.
    kAllowedSaturated = 2,
  };

  // Holds the source's lock from BeginTransaction() to its destruction.
  // Move-only; a moved-from transaction holds nothing. Lives on the stack
  // (or in a TransactionWithRegisteredTaskSource) of one thread.
  class Transaction {
   public:
    Transaction(Transaction&& other);
    Transaction& operator=(Transaction&& other) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    explicit operator bool() const { return task_source_ != nullptr; }

    // The source's key; it must have a task.
    SequenceSortKey GetSortKey() const;
    // Makes `priority` the traits' priority, marked as given explicitly.
    void UpdatePriority(TaskPriority priority);
    TaskTraits traits() const;

    TaskSource* task_source() const { return task_source_; }

    // Releases the lock before the transaction's end.
    void Release();

   protected:
    explicit Transaction(TaskSource* task_source);

   private:
    friend class TaskSource;

    TaskSource* task_source_;
  };

  // `task_runner` is the runner that created the source (not owned; may be
  // null).
  TaskSource(const TaskTraits& traits,
             TaskRunner* task_runner,
             TaskSourceExecutionMode execution_mode);
  TaskSource(const TaskSource&) = delete;
  TaskSource& operator=(const TaskSource&) = delete;

  // The sequence token and the sequence-local storage of the source's tasks.
  virtual ExecutionEnvironment GetExecutionEnvironment() = 0;
  // How many more workers could run the source now. Called under the
  // owner's lock.
  virtual size_t GetRemainingConcurrency() const = 0;

  // Takes the source's lock.
  [[nodiscard]] Transaction BeginTransaction();

  // The parts of the traits that never change may be read without the lock.
  TaskShutdownBehavior shutdown_behavior() const {
    return traits_.shutdown_behavior();
  }
  ThreadPolicy thread_policy() const { return traits_.thread_policy(); }
  // The current priority, readable without the lock (it may be about to
  // change).
  TaskPriority priority_racy() const {
    return priority_racy_.load(std::memory_order_relaxed);
  }

  // The source's place in a priority queue; guarded by the queue owner's
  // lock. Invalid when it is in none.
  HeapHandle GetHeapHandle() const { return heap_handle_; }
  void SetHeapHandle(const HeapHandle& handle) { heap_handle_ = handle; }
  void ClearHeapHandle() { heap_handle_ = HeapHandle(); }

  TaskRunner* task_runner() const { return task_runner_; }
  TaskSourceExecutionMode execution_mode() const { return execution_mode_; }

 protected:
  virtual ~TaskSource();

  // Called under the owner's lock when a worker is about to run the source.
  virtual RunStatus WillRunTask() = 0;
  // These three take the source's lock themselves when `transaction` is
  // null; otherwise the caller holds it through `transaction`.
  // The next task to run; called after WillRunTask allowed it.
  virtual Task TakeTask(Transaction* transaction) = 0;
  // A worker is done with the task it took; true when the source must be
  // queued again.
  virtual bool DidProcessTask(Transaction* transaction) = 0;
  // A task that destroys every queued task without running it.
  virtual Task Clear(Transaction* transaction) = 0;
  // Called under the lock.
  virtual SequenceSortKey GetSortKey() const = 0;

  // Guarded by `lock_` (only the priority byte ever changes).
  TaskTraits traits_;
  std::atomic<TaskPriority> priority_racy_;
  mutable CheckedLock lock_;

 private:
  friend class RefCountedThreadSafe<TaskSource>;
  friend class RegisteredTaskSource;

  HeapHandle heap_handle_;
  TaskRunner* const task_runner_;
  const TaskSourceExecutionMode execution_mode_;
};

class RegisteredTaskSource {
 public:
  RegisteredTaskSource();
  RegisteredTaskSource(std::nullptr_t);  // NOLINT(runtime/explicit)
  RegisteredTaskSource(RegisteredTaskSource&& other) noexcept;
  // Unregisters the source held before.
  RegisteredTaskSource& operator=(RegisteredTaskSource&& other);
  RegisteredTaskSource(const RegisteredTaskSource&) = delete;
  RegisteredTaskSource& operator=(const RegisteredTaskSource&) = delete;
  ~RegisteredTaskSource();

  // A registration that a test makes by hand; with a null tracker, letting
  // it go unregisters nothing.
  static RegisteredTaskSource CreateForTesting(
      scoped_refptr<TaskSource> task_source,
      TaskTracker* task_tracker = nullptr);

  // Ends the registration now and hands back the source.
  scoped_refptr<TaskSource> Unregister();

  explicit operator bool() const { return task_source_ != nullptr; }
  TaskSource* operator->() const { return task_source_.get(); }
  TaskSource* get() const { return task_source_.get(); }

  // Forwarded to the source (see TaskSource).
  TaskSource::RunStatus WillRunTask() const;
  Task TakeTask(TaskSource::Transaction* transaction = nullptr);
  Task Clear(TaskSource::Transaction* transaction = nullptr);
  bool DidProcessTask(TaskSource::Transaction* transaction = nullptr);

 private:
  friend class TaskTracker;

  RegisteredTaskSource(scoped_refptr<TaskSource> task_source,
                       TaskTracker* task_tracker);

  scoped_refptr<TaskSource> task_source_;
  TaskTracker* task_tracker_ = nullptr;
};

// Destroys the transaction (releasing the lock) before the registration.
struct TransactionWithRegisteredTaskSource {
  TransactionWithRegisteredTaskSource(RegisteredTaskSource task_source_in,
                                      TaskSource::Transaction transaction_in);
  TransactionWithRegisteredTaskSource(
      TransactionWithRegisteredTaskSource&& other);
  TransactionWithRegisteredTaskSource& operator=(
      TransactionWithRegisteredTaskSource&&) = delete;
  TransactionWithRegisteredTaskSource(
      const TransactionWithRegisteredTaskSource&) = delete;
  ~TransactionWithRegisteredTaskSource();

  // Takes the source's lock and pairs the two.
  static TransactionWithRegisteredTaskSource FromTaskSource(
      RegisteredTaskSource task_source_in);

  RegisteredTaskSource task_source;
  TaskSource::Transaction transaction;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_TASK_SOURCE_H_
