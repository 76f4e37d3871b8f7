#include "base/task/thread_pool/priority_queue.h"

#include <utility>

#include "base/logging.h"

namespace mav_base {
namespace internal {

TaskSourceAndSortKey::TaskSourceAndSortKey() = default;

TaskSourceAndSortKey::TaskSourceAndSortKey(RegisteredTaskSource task_source,
                                           const SequenceSortKey& sort_key)
    : task_source_(std::move(task_source)), sort_key_(sort_key) {
  DCHECK(task_source_);
}

TaskSourceAndSortKey::TaskSourceAndSortKey(TaskSourceAndSortKey&& other) =
    default;

TaskSourceAndSortKey& TaskSourceAndSortKey::operator=(
    TaskSourceAndSortKey&& other) = default;

TaskSourceAndSortKey::~TaskSourceAndSortKey() = default;

void TaskSourceAndSortKey::SetHeapHandle(const HeapHandle& handle) {
  DCHECK(task_source_);
  task_source_->SetHeapHandle(handle);
}

void TaskSourceAndSortKey::ClearHeapHandle() {
  // Entries the heap has moved from hold no source.
  if (task_source_)
    task_source_->ClearHeapHandle();
}

RegisteredTaskSource TaskSourceAndSortKey::take_task_source() {
  DCHECK(task_source_);
  task_source_->ClearHeapHandle();
  return std::move(task_source_);
}

PriorityQueue::PriorityQueue() : container_(std::make_unique<Heap>()) {}

PriorityQueue& PriorityQueue::operator=(PriorityQueue&& other) {
  if (this == &other)
    return *this;
  if (container_->empty()) {
    container_ = std::move(other.container_);
    num_task_sources_per_priority_ = other.num_task_sources_per_priority_;
  } else {
    // Keep what is queued here as well; dropping it would lose its tasks.
    while (!other.container_->empty()) {
      TaskSourceAndSortKey& top =
          const_cast<TaskSourceAndSortKey&>(other.container_->top());
      const SequenceSortKey sort_key = top.sort_key();
      RegisteredTaskSource task_source = top.take_task_source();
      other.container_->pop();
      container_->insert(
          TaskSourceAndSortKey(std::move(task_source), sort_key));
      IncrementNumTaskSourcesForPriority(sort_key.priority());
    }
  }
  is_flush_task_sources_on_destroy_enabled_ =
      is_flush_task_sources_on_destroy_enabled_ ||
      other.is_flush_task_sources_on_destroy_enabled_;
  other.container_ = std::make_unique<Heap>();
  other.num_task_sources_per_priority_ = {};
  other.is_flush_task_sources_on_destroy_enabled_ = false;
  return *this;
}

PriorityQueue::~PriorityQueue() {
  if (!is_flush_task_sources_on_destroy_enabled_)
    return;
  while (!container_->empty()) {
    RegisteredTaskSource task_source = PopTaskSource();
    Task clear_task = task_source.Clear();
    if (clear_task.task)
      std::move(clear_task.task).Run();
  }
}

void PriorityQueue::Push(
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  const SequenceSortKey sort_key =
      transaction_with_task_source.transaction.GetSortKey();
  container_->insert(TaskSourceAndSortKey(
      std::move(transaction_with_task_source.task_source), sort_key));
  IncrementNumTaskSourcesForPriority(sort_key.priority());
}

const SequenceSortKey& PriorityQueue::PeekSortKey() const {
  DCHECK(!IsEmpty());
  return container_->top().sort_key();
}

const RegisteredTaskSource& PriorityQueue::PeekTaskSource() const {
  DCHECK(!IsEmpty());
  return container_->top().task_source();
}

RegisteredTaskSource PriorityQueue::PopTaskSource() {
  DCHECK(!IsEmpty());
  // The top is about to leave the heap, so taking its source out of it does
  // not break the order.
  TaskSourceAndSortKey& top =
      const_cast<TaskSourceAndSortKey&>(container_->top());
  DecrementNumTaskSourcesForPriority(top.sort_key().priority());
  RegisteredTaskSource task_source = top.take_task_source();
  container_->pop();
  return task_source;
}

RegisteredTaskSource PriorityQueue::RemoveTaskSource(
    const TaskSource& task_source) {
  if (IsEmpty() || !Holds(task_source))
    return nullptr;
  const HeapHandle heap_handle = task_source.GetHeapHandle();
  TaskSourceAndSortKey& entry =
      const_cast<TaskSourceAndSortKey&>(container_->at(heap_handle));
  DecrementNumTaskSourcesForPriority(entry.sort_key().priority());
  RegisteredTaskSource registered_task_source = entry.take_task_source();
  container_->erase(heap_handle);
  return registered_task_source;
}

void PriorityQueue::UpdateSortKey(const TaskSource::Transaction& transaction) {
  DCHECK(transaction);
  const TaskSource& task_source = *transaction.task_source();
  if (IsEmpty() || !Holds(task_source))
    return;
  const HeapHandle heap_handle = task_source.GetHeapHandle();
  TaskSourceAndSortKey& entry =
      const_cast<TaskSourceAndSortKey&>(container_->at(heap_handle));
  const SequenceSortKey old_sort_key = entry.sort_key();
  const SequenceSortKey new_sort_key = transaction.GetSortKey();
  DecrementNumTaskSourcesForPriority(old_sort_key.priority());
  IncrementNumTaskSourcesForPriority(new_sort_key.priority());
  // The heap gives the source its new place.
  RegisteredTaskSource registered_task_source = entry.take_task_source();
  container_->Replace(
      heap_handle,
      TaskSourceAndSortKey(std::move(registered_task_source), new_sort_key));
}

bool PriorityQueue::IsEmpty() const {
  return container_->empty();
}

size_t PriorityQueue::Size() const {
  return container_->size();
}

size_t PriorityQueue::GetNumTaskSourcesWithPriority(
    TaskPriority priority) const {
  return num_task_sources_per_priority_[static_cast<size_t>(priority)];
}

void PriorityQueue::EnableFlushTaskSourcesOnDestroyForTesting() {
  is_flush_task_sources_on_destroy_enabled_ = true;
}

void PriorityQueue::IncrementNumTaskSourcesForPriority(TaskPriority priority) {
  ++num_task_sources_per_priority_[static_cast<size_t>(priority)];
}

void PriorityQueue::DecrementNumTaskSourcesForPriority(TaskPriority priority) {
  DCHECK_GT(num_task_sources_per_priority_[static_cast<size_t>(priority)], 0u);
  --num_task_sources_per_priority_[static_cast<size_t>(priority)];
}

bool PriorityQueue::Holds(const TaskSource& task_source) const {
  const HeapHandle heap_handle = task_source.GetHeapHandle();
  // A source queued in another group's queue has a valid place too, but
  // not one that points to it here.
  return heap_handle.IsValid() && heap_handle.index() < container_->size() &&
         container_->at(heap_handle).task_source().get() == &task_source;
}

}  // namespace internal
}  // namespace mav_base
