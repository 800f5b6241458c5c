#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>

namespace trv_2_99_115 {

namespace queue_detail {

// The links of a node; also the sentinel of each circular list.
struct Links {
  Links* next;
  Links* prev;
};

inline void makeEmpty(Links& head) {
  head.next = head.prev = &head;
}

inline void unlink(Links* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

// Links `node` in front of `position` (the sentinel for the end of the list).
inline void linkBefore(Links* node, Links* position) {
  node->next = position;
  node->prev = position->prev;
  position->prev->next = node;
  position->prev = node;
}

// The list machinery shared by the value form and the pointer form: the live list, the list of
// recycled nodes, their counts and the reuse lock. A node leaves the heap only when the queue
// is destroyed; moving it between the two lists only relinks it.
template <class E>
class QueueCore {
 protected:
  struct Node : Links {
    Node() : element() {}
    explicit Node(const E& e) : element(e) {}
    E element;
  };

 public:
  template <class Ref, class Ptr, class LinkPtr>
  class basic_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = E;
    using difference_type = std::ptrdiff_t;
    using pointer = Ptr;
    using reference = Ref;

    basic_iterator() : mNode(nullptr) {}
    explicit basic_iterator(LinkPtr node) : mNode(node) {}
    // A mutable iterator converts to a constant one.
    template <class R, class P, class L>
    basic_iterator(const basic_iterator<R, P, L>& other) : mNode(other.links()) {}

    Ref operator*() const { return static_cast<NodePtr>(mNode)->element; }
    Ptr operator->() const { return &static_cast<NodePtr>(mNode)->element; }
    basic_iterator& operator++() {
      mNode = mNode->next;
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator before = *this;
      mNode = mNode->next;
      return before;
    }
    basic_iterator& operator--() {
      mNode = mNode->prev;
      return *this;
    }
    basic_iterator operator--(int) {
      basic_iterator before = *this;
      mNode = mNode->prev;
      return before;
    }
    template <class R, class P, class L>
    bool operator==(const basic_iterator<R, P, L>& other) const {
      return mNode == other.links();
    }
    template <class R, class P, class L>
    bool operator!=(const basic_iterator<R, P, L>& other) const {
      return mNode != other.links();
    }
    LinkPtr links() const { return mNode; }

   private:
    using NodePtr =
        typename std::conditional<std::is_const<typename std::remove_pointer<LinkPtr>::type>::value,
                                  const Node*, Node*>::type;
    LinkPtr mNode;
  };

  using iterator = basic_iterator<E&, E*, Links*>;
  using const_iterator = basic_iterator<const E&, const E*, const Links*>;

  QueueCore() {
    makeEmpty(mList);
    makeEmpty(mFree);
  }
  QueueCore(const QueueCore&) = delete;
  QueueCore& operator=(const QueueCore&) = delete;

  int size() const { return mCount; }
  bool empty() const { return mCount == 0; }
  // Number of recycled nodes waiting for reuse.
  int freeCount() const { return mFreeCount; }
  bool isLocked() const { return mLocked; }

  iterator begin() { return iterator(mList.next); }
  iterator end() { return iterator(&mList); }
  const_iterator begin() const { return const_iterator(mList.next); }
  const_iterator end() const { return const_iterator(&mList); }

  // The first and the last element; the queue must not be empty.
  E& front() { return nodeOf(mList.next)->element; }
  E& back() { return nodeOf(mList.prev)->element; }
  const E& front() const { return nodeOf(mList.next)->element; }
  const E& back() const { return nodeOf(mList.prev)->element; }

  // Moves the first node to the end of the recycled list; its element stays in it.
  void pop_front() {
    if (mCount == 0) {
      throw std::logic_error(std::is_pointer<E>::value ? "TRVQueue<T*>::pop_front: Queue is empty\n"
                                                       : "TRVQueue<>::pop_front: Queue is empty\n");
    }
    Links* node = mList.next;
    unlink(node);
    linkBefore(node, &mFree);
    --mCount;
    ++mFreeCount;
  }

  void clear() {
    while (mCount > 0) pop_front();
  }

  // Moves the node at `position` (an element of the queue) to the end of the recycled list, its
  // element staying in it, and returns the position of the element after it.
  iterator recycle(iterator position) {
    Links* node = position.links();
    Links* next = node->next;
    unlink(node);
    linkBefore(node, &mFree);
    --mCount;
    ++mFreeCount;
    return iterator(next);
  }

  // The element held by the first recycled node, without locking; null when there is none.
  const E* peekFree() const { return mFreeCount == 0 ? nullptr : &nodeOf(mFree.next)->element; }

  // Adds recycled nodes holding default elements until the queue owns `count` nodes.
  void reserve(int count) {
    while (mCount + mFreeCount < count) {
      linkBefore(new Node(), &mFree);
      ++mFreeCount;
    }
  }

 protected:
  ~QueueCore() = default;

  static Node* nodeOf(Links* links) { return static_cast<Node*>(links); }
  static const Node* nodeOf(const Links* links) { return static_cast<const Node*>(links); }

  // The first recycled node, for lock; a queue without one cannot be locked.
  Node* firstFree() {
    if (mFreeCount == 0) {
      throw std::logic_error(std::is_pointer<E>::value
                                 ? "TRVQueue<T*>::lock: no recycled node to lock\n"
                                 : "TRVQueue<>::lock: no recycled node to lock\n");
    }
    return nodeOf(mFree.next);
  }

  // Inserts a new node holding a copy of `element` before `position`.
  Node* insertNew(Links* position, const E& element) {
    Node* node = new Node(element);
    linkBefore(node, position);
    ++mCount;
    return node;
  }

  // Moves the first recycled node before `position` and leaves the lock.
  Node* reuseFirstFree(Links* position) {
    Node* node = nodeOf(mFree.next);
    unlink(node);
    linkBefore(node, position);
    --mFreeCount;
    ++mCount;
    mLocked = false;
    return node;
  }

  // Calls `release` on the element of every node, the recycled ones first, and frees the nodes.
  template <class Release>
  void destroyNodes(Release release) {
    for (Links* head : {&mFree, &mList}) {
      Links* link = head->next;
      while (link != head) {
        Links* next = link->next;
        Node* node = nodeOf(link);
        release(node->element);
        delete node;
        link = next;
      }
      makeEmpty(*head);
    }
    mCount = 0;
    mFreeCount = 0;
  }

  Links mList;
  Links mFree;
  bool mLocked = false;
  int mCount = 0;
  int mFreeCount = 0;
};

}  // namespace queue_detail

// A doubly linked list that recycles its nodes: an element that leaves the queue keeps its node,
// which goes to a list of recycled nodes, and the next insertion reuses the oldest of them. With
// `lock` a caller takes the element held by the next recycled node, prepares it in place and
// inserts that very element again, without copying or allocating.
//
// The value form holds copies of its elements. A queue belongs to one thread at a time.
template <class T>
class TRVQueue : public queue_detail::QueueCore<T> {
  using Core = queue_detail::QueueCore<T>;
  using Node = typename Core::Node;

 public:
  using typename Core::const_iterator;
  using typename Core::iterator;

  TRVQueue() = default;
  ~TRVQueue() {
    this->destroyNodes([](T&) {});
  }

  void push_back(const T& element) { insertAt(&this->mList, element, kPushBackLocked); }

  // Inserts before `position` and returns the position of the new element.
  iterator insert(iterator position, const T& element) {
    return iterator(insertAt(position.links(), element, kInsertLocked));
  }

  // Marks the queue locked and returns the element of the first recycled node, which the caller
  // may change in place and must then insert. Requires a recycled node.
  T& lock() {
    Node* node = this->firstFree();
    this->mLocked = true;
    return node->element;
  }

 private:
  static constexpr const char* kPushBackLocked = "TRVQueue<>::push_back: Queue is locked\n";
  static constexpr const char* kInsertLocked = "TRVQueue<>::insert: TRVQueue is locked\n";

  Node* insertAt(queue_detail::Links* position, const T& element, const char* lockedText) {
    if (this->mFreeCount == 0) return this->insertNew(position, element);
    Node* node = this->nodeOf(this->mFree.next);
    if (this->mLocked) {
      // Only the element handed out by lock may come back, and it is already in its node.
      if (&element != &node->element) throw std::logic_error(lockedText);
    } else {
      node->element = element;  // may throw; the lists are untouched until it succeeded
    }
    return this->reuseFirstFree(position);
  }
};

// The pointer form: nodes hold pointers and, while the queue is the owner (the default), the
// queue deletes the objects they point to when it destroys its nodes or when a reused node is
// given another object.
template <class T>
class TRVQueue<T*> : public queue_detail::QueueCore<T*> {
  using Core = queue_detail::QueueCore<T*>;
  using Node = typename Core::Node;

 public:
  using typename Core::const_iterator;
  using typename Core::iterator;

  TRVQueue() = default;
  ~TRVQueue() {
    const bool owner = mOwner;
    this->destroyNodes([owner](T*& object) {
      if (owner && object != nullptr) delete object;
    });
  }

  bool isOwner() const { return mOwner; }
  void setOwner(bool owner) { mOwner = owner; }

  void push_back(T* element) { insertAt(&this->mList, element, kPushBackLocked); }

  iterator insert(iterator position, T* element) {
    return iterator(insertAt(position.links(), element, kInsertLocked));
  }

  // Marks the queue locked and returns the pointer held by the first recycled node. Requires a
  // recycled node.
  T* lock() {
    Node* node = this->firstFree();
    this->mLocked = true;
    return node->element;
  }

 private:
  static constexpr const char* kPushBackLocked = "TRVQueue<T*>::push_back: TRVQueue is locked\n";
  static constexpr const char* kInsertLocked = "TRVQueue<T*>::insert: TRVQueue is locked\n";

  Node* insertAt(queue_detail::Links* position, T* element, const char* lockedText) {
    if (this->mFreeCount == 0) return this->insertNew(position, element);
    Node* node = this->nodeOf(this->mFree.next);
    if (this->mLocked) {
      if (element != node->element) throw std::logic_error(lockedText);
    } else {
      if (mOwner && node->element != nullptr && node->element != element) delete node->element;
      node->element = element;
    }
    return this->reuseFirstFree(position);
  }

  bool mOwner = true;
};

}  // namespace trv_2_99_115
