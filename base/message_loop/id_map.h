// IDMap: pointers kept under int ids handed out by the map, counting up from
// 1 and never reused, so a stale id finds nothing. Ids removed while an
// iterator is alive are only marked and erased when the last iterator goes,
// so removing (even the current entry) while iterating is safe. The map
// does not own what it points to. Used on one thread.
#ifndef BASE_MESSAGE_LOOP_ID_MAP_H_
#define BASE_MESSAGE_LOOP_ID_MAP_H_

#include <stddef.h>

#include <map>
#include <set>

#include "base/logging.h"

namespace mav_base {

template <typename V>
class IDMap {
 public:
  using KeyType = int;

 private:
  // Ordered: adding while iterating keeps iterators valid.
  using HashTable = std::map<KeyType, V*>;

 public:
  IDMap() = default;
  IDMap(const IDMap&) = delete;
  IDMap& operator=(const IDMap&) = delete;
  ~IDMap() { DCHECK_EQ(0, iteration_depth_); }

  // Keeps `data` under a new id.
  KeyType Add(V* data) {
    const KeyType this_id = next_id_++;
    data_[this_id] = data;
    return this_id;
  }

  void Remove(KeyType id) {
    typename HashTable::iterator i = data_.find(id);
    if (i == data_.end() || removed_ids_.count(id))
      return;
    if (iteration_depth_ == 0)
      data_.erase(i);
    else
      removed_ids_.insert(id);
  }

  // Null for an id never given, removed, or kept with a null pointer.
  V* Lookup(KeyType id) const {
    typename HashTable::const_iterator i = data_.find(id);
    if (i == data_.end() || !i->second || removed_ids_.count(id))
      return nullptr;
    return i->second;
  }

  size_t size() const { return data_.size() - removed_ids_.size(); }
  bool IsEmpty() const { return size() == 0; }

  // Walks the live entries by id; entries added meanwhile may be seen.
  class Iterator {
   public:
    explicit Iterator(IDMap<V>* map) : map_(map), iter_(map_->data_.begin()) {
      ++map_->iteration_depth_;
      SkipRemovedEntries();
    }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    ~Iterator() {
      if (--map_->iteration_depth_ == 0)
        map_->Compact();
    }

    bool IsAtEnd() const { return iter_ == map_->data_.end(); }
    KeyType GetCurrentKey() const { return iter_->first; }
    V* GetCurrentValue() const { return iter_->second; }
    void Advance() {
      ++iter_;
      SkipRemovedEntries();
    }

   private:
    void SkipRemovedEntries() {
      while (iter_ != map_->data_.end() &&
             map_->removed_ids_.count(iter_->first))
        ++iter_;
    }

    IDMap<V>* const map_;
    typename HashTable::const_iterator iter_;
  };

 private:
  void Compact() {
    for (KeyType id : removed_ids_)
      data_.erase(id);
    removed_ids_.clear();
  }

  int iteration_depth_ = 0;
  std::set<KeyType> removed_ids_;
  KeyType next_id_ = 1;
  HashTable data_;
};

}  // namespace mav_base

#endif  // BASE_MESSAGE_LOOP_ID_MAP_H_
