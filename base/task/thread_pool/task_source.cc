#include "base/task/thread_pool/task_source.h"

#include <string.h>

#include <utility>

#include "base/logging.h"
#include "base/task/thread_pool/task_tracker.h"

namespace mav_base {
namespace internal {

namespace {

// TaskTraits keeps its priority in byte 9, after the 9 bytes of the
// extension, with bit 7 marking it as given explicitly.
constexpr size_t kTraitsPriorityByte = 9;
static_assert(sizeof(TaskTraitsExtensionStorage) == kTraitsPriorityByte,
              "the priority byte follows the extension");

void SetExplicitPriority(TaskTraits* traits, TaskPriority priority) {
  const unsigned char byte =
      static_cast<unsigned char>(priority) | TaskTraits::kExplicitBit;
  memcpy(reinterpret_cast<unsigned char*>(traits) + kTraitsPriorityByte, &byte,
         1);
}

}  // namespace

TaskSource::Transaction::Transaction(TaskSource* task_source)
    : task_source_(task_source) {
  task_source_->lock_.Acquire();
}

TaskSource::Transaction::Transaction(Transaction&& other)
    : task_source_(other.task_source_) {
  other.task_source_ = nullptr;
}

TaskSource::Transaction::~Transaction() {
  Release();
}

void TaskSource::Transaction::Release() {
  if (task_source_) {
    task_source_->lock_.Release();
    task_source_ = nullptr;
  }
}

SequenceSortKey TaskSource::Transaction::GetSortKey() const {
  DCHECK(task_source_);
  return task_source_->GetSortKey();
}

void TaskSource::Transaction::UpdatePriority(TaskPriority priority) {
  DCHECK(task_source_);
  SetExplicitPriority(&task_source_->traits_, priority);
  task_source_->priority_racy_.store(priority, std::memory_order_relaxed);
}

TaskTraits TaskSource::Transaction::traits() const {
  DCHECK(task_source_);
  return task_source_->traits_;
}

TaskSource::TaskSource(const TaskTraits& traits,
                       TaskRunner* task_runner,
                       TaskSourceExecutionMode execution_mode)
    : traits_(traits),
      priority_racy_(traits.priority()),
      task_runner_(task_runner),
      execution_mode_(execution_mode) {}

TaskSource::~TaskSource() = default;

TaskSource::Transaction TaskSource::BeginTransaction() {
  return Transaction(this);
}

RegisteredTaskSource::RegisteredTaskSource() = default;

RegisteredTaskSource::RegisteredTaskSource(std::nullptr_t)
    : RegisteredTaskSource() {}

RegisteredTaskSource::RegisteredTaskSource(
    scoped_refptr<TaskSource> task_source,
    TaskTracker* task_tracker)
    : task_source_(std::move(task_source)), task_tracker_(task_tracker) {}

RegisteredTaskSource::RegisteredTaskSource(
    RegisteredTaskSource&& other) noexcept
    : task_source_(std::move(other.task_source_)),
      task_tracker_(other.task_tracker_) {
  other.task_tracker_ = nullptr;
}

RegisteredTaskSource& RegisteredTaskSource::operator=(
    RegisteredTaskSource&& other) {
  if (this == &other)
    return *this;
  Unregister();
  task_source_ = std::move(other.task_source_);
  task_tracker_ = other.task_tracker_;
  other.task_tracker_ = nullptr;
  return *this;
}

RegisteredTaskSource::~RegisteredTaskSource() {
  Unregister();
}

// static
RegisteredTaskSource RegisteredTaskSource::CreateForTesting(
    scoped_refptr<TaskSource> task_source,
    TaskTracker* task_tracker) {
  return RegisteredTaskSource(std::move(task_source), task_tracker);
}

scoped_refptr<TaskSource> RegisteredTaskSource::Unregister() {
  TaskTracker* const task_tracker = task_tracker_;
  task_tracker_ = nullptr;
  scoped_refptr<TaskSource> task_source = std::move(task_source_);
  if (task_source && task_tracker)
    return task_tracker->UnregisterTaskSource(std::move(task_source));
  return task_source;
}

TaskSource::RunStatus RegisteredTaskSource::WillRunTask() const {
  DCHECK(task_source_);
  return task_source_->WillRunTask();
}

Task RegisteredTaskSource::TakeTask(TaskSource::Transaction* transaction) {
  DCHECK(task_source_);
  DCHECK(!transaction || transaction->task_source() == get());
  return task_source_->TakeTask(transaction);
}

Task RegisteredTaskSource::Clear(TaskSource::Transaction* transaction) {
  DCHECK(task_source_);
  DCHECK(!transaction || transaction->task_source() == get());
  return task_source_->Clear(transaction);
}

bool RegisteredTaskSource::DidProcessTask(
    TaskSource::Transaction* transaction) {
  DCHECK(task_source_);
  DCHECK(!transaction || transaction->task_source() == get());
  return task_source_->DidProcessTask(transaction);
}

TransactionWithRegisteredTaskSource::TransactionWithRegisteredTaskSource(
    RegisteredTaskSource task_source_in,
    TaskSource::Transaction transaction_in)
    : task_source(std::move(task_source_in)),
      transaction(std::move(transaction_in)) {
  DCHECK_EQ(task_source.get(), transaction.task_source());
}

TransactionWithRegisteredTaskSource::TransactionWithRegisteredTaskSource(
    TransactionWithRegisteredTaskSource&& other) = default;

TransactionWithRegisteredTaskSource::~TransactionWithRegisteredTaskSource() =
    default;

// static
TransactionWithRegisteredTaskSource
TransactionWithRegisteredTaskSource::FromTaskSource(
    RegisteredTaskSource task_source_in) {
  TaskSource::Transaction transaction = task_source_in->BeginTransaction();
  return TransactionWithRegisteredTaskSource(std::move(task_source_in),
                                             std::move(transaction));
}

}  // namespace internal
}  // namespace mav_base
