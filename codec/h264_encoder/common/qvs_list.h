// A doubly linked list over a pooled node array, for the thread pool's
// task and thread lists: no allocation per element once the array has
// room (50 nodes on first use, doubled when full). Not thread-safe: each
// list is guarded by its owner's lock.
#ifndef CODEC_H264_ENCODER_COMMON_QVS_LIST_H_
#define CODEC_H264_ENCODER_COMMON_QVS_LIST_H_

#include <stdint.h>
#include <stdlib.h>

namespace Qv264Common {

template <typename T>
class CQvsList {
 public:
  explicit CQvsList(int32_t capacity = 50)
      : capacity_(capacity > 0 ? capacity : 50) {}
  virtual ~CQvsList() { free(nodes_); }
  CQvsList(const CQvsList&) = delete;
  CQvsList& operator=(const CQvsList&) = delete;

  int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // False for null or when the node array cannot grow.
  bool push_back(T* element) {
    if (!element)
      return false;
    if (!nodes_ && !Allocate())
      return false;
    if (free_ < 0 && !Grow())
      return false;
    const int32_t n = free_;
    free_ = nodes_[n].next;
    nodes_[n].element = element;
    nodes_[n].prev = tail_;
    nodes_[n].next = -1;
    if (tail_ >= 0)
      nodes_[tail_].next = n;
    else
      head_ = n;
    tail_ = n;
    ++size_;
    return true;
  }

  T* begin() const { return head_ >= 0 ? nodes_[head_].element : nullptr; }

  // The first element, removed; null when empty.
  T* pop_front() {
    if (head_ < 0)
      return nullptr;
    T* element = nodes_[head_].element;
    Unlink(head_);
    return element;
  }

  bool erase(T* element) {
    const int32_t n = Find(element);
    if (n < 0)
      return false;
    Unlink(n);
    return true;
  }

  bool findNode(T* element) const { return Find(element) >= 0; }

  // The i-th element from the front, or null.
  T* getNode(int32_t index) const {
    int32_t n = head_;
    for (int32_t i = 0; n >= 0 && i < index; ++i)
      n = nodes_[n].next;
    return n >= 0 && index >= 0 ? nodes_[n].element : nullptr;
  }

 private:
  struct Node {
    T* element;
    int32_t prev;
    int32_t next;
  };

  bool Allocate() {
    nodes_ = static_cast<Node*>(malloc(sizeof(Node) * capacity_));
    if (!nodes_)
      return false;
    ChainFree(0, capacity_);
    return true;
  }

  // Copies the nodes into an array of twice the room.
  bool Grow() {
    const int32_t capacity = capacity_ * 2;
    Node* nodes = static_cast<Node*>(realloc(nodes_, sizeof(Node) * capacity));
    if (!nodes)
      return false;
    nodes_ = nodes;
    const int32_t old = capacity_;
    capacity_ = capacity;
    ChainFree(old, capacity);
    return true;
  }

  void ChainFree(int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
      nodes_[i].element = nullptr;
      nodes_[i].prev = -1;
      nodes_[i].next = i + 1 < to ? i + 1 : free_;
    }
    free_ = from;
  }

  int32_t Find(const T* element) const {
    for (int32_t n = head_; n >= 0; n = nodes_[n].next) {
      if (nodes_[n].element == element)
        return n;
    }
    return -1;
  }

  // The node goes back to the free chain.
  void Unlink(int32_t n) {
    const int32_t prev = nodes_[n].prev, next = nodes_[n].next;
    if (prev >= 0)
      nodes_[prev].next = next;
    else
      head_ = next;
    if (next >= 0)
      nodes_[next].prev = prev;
    else
      tail_ = prev;
    nodes_[n].element = nullptr;
    nodes_[n].prev = -1;
    nodes_[n].next = free_;
    free_ = n;
    --size_;
  }

  Node* nodes_ = nullptr;
  int32_t capacity_;
  int32_t size_ = 0;
  int32_t head_ = -1;
  int32_t tail_ = -1;
  int32_t free_ = -1;
};

// A list that holds each element at most once.
template <typename T>
class CQvsNonDuplicatedList : public CQvsList<T> {
 public:
  explicit CQvsNonDuplicatedList(int32_t capacity = 50)
      : CQvsList<T>(capacity) {}
  bool push_back(T* element) {
    if (this->findNode(element))
      return false;
    return CQvsList<T>::push_back(element);
  }
};

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_QVS_LIST_H_
