// LRUCache: a map that keeps its entries in order of use and, when it is
// full, drops the least recently used one to make room. The log rate control
// keeps one entry per call site in it, so that a process with many log
// statements holds state only for the ones that logged lately.
//
// Entries are (key, value) pairs in a list, most recently used first; an
// index from key to list position finds them. Get() and Put() move an entry
// to the front; iteration and Erase() do not. A maximum size of 0 means no
// bound. Iterators stay valid until their entry is erased or evicted.
//
// Not thread-safe: it lives on its owner's sequence or behind the owner's
// lock. The cache owns its keys and values.
#ifndef BASE_CONTAINERS_LRU_CACHE_H_
#define BASE_CONTAINERS_LRU_CACHE_H_

#include <stddef.h>

#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <type_traits>
#include <utility>

namespace mav_base {

// Index policy: an ordered map from key to list position.
template <class KeyCompare>
struct LRUCacheStandardMap {
  template <class Key, class Value>
  using Map = std::map<Key, Value, KeyCompare>;
};

// The list, the index and the bound; `GetKeyFromValue` reads the key of a
// stored value.
template <class ValueType, class GetKeyFromValue, class KeyIndexTemplate>
class LRUCacheBase {
 public:
  using value_type = ValueType;

 private:
  using ValueList = std::list<value_type>;
  using KeyType = std::remove_cvref_t<decltype(GetKeyFromValue()(
      std::declval<const value_type&>()))>;
  using KeyIndex =
      typename KeyIndexTemplate::template Map<KeyType,
                                              typename ValueList::iterator>;

 public:
  using size_type = typename ValueList::size_type;
  using iterator = typename ValueList::iterator;
  using const_iterator = typename ValueList::const_iterator;

  // 0 = unbounded.
  explicit LRUCacheBase(size_type max_size) : max_size_(max_size) {}
  LRUCacheBase(const LRUCacheBase&) = delete;
  LRUCacheBase& operator=(const LRUCacheBase&) = delete;
  ~LRUCacheBase() = default;

  size_type max_size() const { return max_size_; }
  size_type size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }

  // The entry of `key`, made the most recent; end() when missing.
  iterator Get(const KeyType& key) {
    auto found = index_.find(key);
    if (found == index_.end())
      return end();
    ordering_.splice(ordering_.begin(), ordering_, found->second);
    return ordering_.begin();
  }

  // Inserts `value` as the most recent entry, replacing an entry of the same
  // key. A new key in a full cache evicts from the least recent end first.
  iterator Put(value_type&& value) {
    const KeyType& key = GetKeyFromValue()(value);
    auto found = index_.find(key);
    if (found != index_.end()) {
      ordering_.erase(found->second);
      index_.erase(found);
    } else if (max_size_ != 0) {
      ShrinkToSize(max_size_ - 1);
    }
    ordering_.push_front(std::move(value));
    index_.emplace(GetKeyFromValue()(ordering_.front()), ordering_.begin());
    return ordering_.begin();
  }

  // Returns the position after the erased entry.
  iterator Erase(iterator pos) {
    index_.erase(GetKeyFromValue()(*pos));
    return ordering_.erase(pos);
  }

  // Erases least recent entries while more than `new_size` are held.
  void ShrinkToSize(size_type new_size) {
    while (size() > new_size)
      Erase(std::prev(end()));
  }

  // Most recent first.
  iterator begin() { return ordering_.begin(); }
  const_iterator begin() const { return ordering_.begin(); }
  iterator end() { return ordering_.end(); }
  const_iterator end() const { return ordering_.end(); }

 private:
  ValueList ordering_;
  KeyIndex index_;
  const size_type max_size_;
};

namespace internal {

struct GetKeyFromKVPair {
  template <class T1, class T2>
  const T1& operator()(const std::pair<T1, T2>& pair) const {
    return pair.first;
  }
};

}  // namespace internal

// A key to value cache on an ordered index.
template <class Key, class Value, class KeyCompare = std::less<Key>>
class LRUCache : public LRUCacheBase<std::pair<Key, Value>,
                                     internal::GetKeyFromKVPair,
                                     LRUCacheStandardMap<KeyCompare>> {
  using Base = LRUCacheBase<std::pair<Key, Value>,
                            internal::GetKeyFromKVPair,
                            LRUCacheStandardMap<KeyCompare>>;

 public:
  using key_type = Key;
  using mapped_type = Value;
  using Base::Base;
  using Base::Put;

  typename Base::iterator Put(Key key, Value value) {
    return Base::Put(std::make_pair(std::move(key), std::move(value)));
  }
};

}  // namespace mav_base

#endif  // BASE_CONTAINERS_LRU_CACHE_H_
