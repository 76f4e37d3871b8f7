// ObserverList: a list of observers that stays consistent while observers
// add and remove themselves during a notification.
//
//   for (auto& observer : observers_)
//     observer.OnDeviceChanged(id);
//
// Removal during an iteration only marks the entry, which iterations skip;
// the marked entries are erased when the outermost iteration ends. Under
// ObserverListPolicy::ALL an observer added during an iteration is reached
// by it; under EXISTING_ONLY only those present when the iteration began are.
// Observers that derive from CheckedObserver are held by weak pointer, and a
// notification that reaches one that died without removing itself ends the
// process. Choosing between the two needs the complete observer type; where
// the list is declared before its observer type is defined, name the adapter
// (internal::UncheckedObserverAdapter or internal::CheckedObserverAdapter).
//
// Owned by the notifying object; no locking: the list and its iterators are
// used on one sequence. For observers on several sequences see
// ObserverListThreadSafe.
#ifndef BASE_OBSERVER_LIST_H_
#define BASE_OBSERVER_LIST_H_

#include <stddef.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "base/logging.h"
#include "base/observer_list_internal.h"

namespace mav_base {

enum class ObserverListPolicy {
  // Observers added during a notification are notified too.
  ALL = 0,
  // Only observers present when the notification began are notified.
  EXISTING_ONLY = 1,
};

template <class ObserverType,
          bool check_empty = false,
          bool allow_reentrancy = true,
          class ObserverStorageType =
              internal::DefaultObserverAdapter<ObserverType>>
class ObserverList {
 public:
  // An iteration over the list. While it lives, removals only mark entries.
  // Destroying the list ends every live iteration.
  class Iter : private internal::ObserverListIterLink {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ObserverType;
    using difference_type = ptrdiff_t;
    using pointer = ObserverType*;
    using reference = ObserverType&;

    // Ended.
    Iter() = default;

    explicit Iter(const ObserverList* list)
        : list_(const_cast<ObserverList*>(list)),
          max_index_(list->policy_ == ObserverListPolicy::ALL
                         ? std::numeric_limits<size_t>::max()
                         : list->observers_.size()) {
      InsertBefore(&list_->live_iterators_);
      EnsureValidIndex();
    }

    Iter(const Iter& other)
        : internal::ObserverListIterLink(),
          index_(other.index_),
          max_index_(other.max_index_) {
      if (other.list_)
        Attach(other.list_);
    }

    Iter& operator=(const Iter& other) {
      if (this == &other)
        return *this;
      if (list_ != other.list_) {
        Detach();
        if (other.list_)
          Attach(other.list_);
      }
      index_ = other.index_;
      max_index_ = other.max_index_;
      return *this;
    }

    ~Iter() { Detach(); }

    // Equal when both are at the end, or at the same place of one list.
    bool operator==(const Iter& other) const {
      if (is_end() && other.is_end())
        return true;
      return list_ == other.list_ && index_ == other.index_;
    }

    Iter& operator++() {
      if (list_) {
        ++index_;
        EnsureValidIndex();
      }
      return *this;
    }

    Iter operator++(int) {
      Iter it(*this);
      ++(*this);
      return it;
    }

    ObserverType* operator->() const {
      ObserverType* const current = GetCurrent();
      DCHECK(current);
      return current;
    }

    ObserverType& operator*() const {
      ObserverType* const current = GetCurrent();
      DCHECK(current);
      return *current;
    }

   private:
    friend class ObserverList;

    void Attach(ObserverList* list) {
      list_ = list;
      InsertBefore(&list_->live_iterators_);
    }

    // The end of an iteration: the last one to end erases the marked
    // entries.
    void Detach() {
      if (!list_)
        return;
      if (prev == &list_->live_iterators_ && next == &list_->live_iterators_)
        list_->Compact();
      Unlink();
      list_ = nullptr;
    }

    // Called by the list's destructor.
    void Invalidate() {
      Unlink();
      list_ = nullptr;
    }

    size_t clamped_max_index() const {
      return std::min(max_index_, list_->observers_.size());
    }

    bool is_end() const { return !list_ || index_ >= clamped_max_index(); }

    void EnsureValidIndex() {
      DCHECK(list_);
      const size_t max_index = clamped_max_index();
      while (index_ < max_index &&
             list_->observers_[index_].IsMarkedForRemoval()) {
        ++index_;
      }
    }

    ObserverType* GetCurrent() const {
      DCHECK(list_);
      DCHECK_LT(index_, clamped_max_index());
      return ObserverStorageType::template Get<ObserverType>(
          list_->observers_[index_]);
    }

    ObserverList* list_ = nullptr;
    size_t index_ = 0;
    size_t max_index_ = 0;
  };

  using iterator = Iter;
  using const_iterator = Iter;
  using value_type = ObserverType;

  explicit ObserverList(ObserverListPolicy policy = ObserverListPolicy::ALL)
      : policy_(policy) {}
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  ~ObserverList() {
    if constexpr (check_empty) {
      Compact();
      DCHECK(observers_.empty()) << "Observers still in the list";
    }
    // Live iterations end here; their iterators become ended.
    while (live_iterators_.IsLinked()) {
      static_cast<Iter*>(live_iterators_.next)->Invalidate();
    }
  }

  const_iterator begin() const {
    if constexpr (!allow_reentrancy) {
      DCHECK(!live_iterators_.IsLinked())
          << "This list does not allow nested iteration";
    }
    if (observers_.empty())
      return const_iterator();
    return const_iterator(this);
  }
  const_iterator end() const { return const_iterator(); }

  // Adding an observer that is already there does nothing.
  void AddObserver(ObserverType* observer) {
    DCHECK(observer);
    if (HasObserver(observer))
      return;
    observers_.emplace_back(ObserverStorageType(observer));
  }

  // Removing an observer that is not there does nothing.
  void RemoveObserver(const ObserverType* observer) {
    DCHECK(observer);
    const auto it = std::find_if(
        observers_.begin(), observers_.end(),
        [observer](const auto& entry) { return entry.IsEqual(observer); });
    if (it == observers_.end())
      return;
    if (live_iterators_.IsLinked())
      it->MarkForRemoval();
    else
      observers_.erase(it);
  }

  bool HasObserver(const ObserverType* observer) const {
    if (!observer)
      return false;
    return std::any_of(
        observers_.begin(), observers_.end(),
        [observer](const auto& entry) { return entry.IsEqual(observer); });
  }

 private:
  void Compact() {
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [](const auto& entry) {
                                      return entry.IsMarkedForRemoval();
                                    }),
                     observers_.end());
  }

  std::vector<ObserverStorageType> observers_;
  // Ring of the live iterators; linked to itself when none lives.
  mutable internal::ObserverListIterLink live_iterators_;
  const ObserverListPolicy policy_;
};

}  // namespace mav_base

#endif  // BASE_OBSERVER_LIST_H_
