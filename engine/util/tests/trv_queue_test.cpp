#include "engine/core/trv_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using trv_2_99_115::TRVQueue;

template <class Q>
std::vector<typename std::decay<decltype(*std::declval<Q&>().begin())>::type> contents(Q& q) {
  return {q.begin(), q.end()};
}

// A point that counts how often it is copied and can be told to fail when copied over.
struct Point {
  double time = 0;
  double value = 0;
  static int assignments;
  static bool failAssignment;
  Point() = default;
  Point(double t, double v) : time(t), value(v) {}
  Point(const Point&) = default;
  Point& operator=(const Point& other) {
    if (failAssignment) throw std::runtime_error("copy failed");
    ++assignments;
    time = other.time;
    value = other.value;
    return *this;
  }
  bool operator==(const Point& other) const { return time == other.time && value == other.value; }
};
int Point::assignments = 0;
bool Point::failAssignment = false;

// An object of the pointer form that records its deletion.
struct Frame {
  explicit Frame(int id, std::vector<int>* deleted) : id(id), deleted(deleted) {}
  virtual ~Frame() { deleted->push_back(id); }
  int id;
  std::vector<int>* deleted;
};

TEST(TRVQueue, RemovedNodesAreReusedOldestFirst) {
  TRVQueue<int> q;
  q.push_back(1);
  q.push_back(2);
  q.push_back(3);
  const int* firstNode = &q.front();
  const int* secondNode = &*std::next(q.begin());
  q.pop_front();
  q.pop_front();
  EXPECT_EQ(q.size(), 1);
  EXPECT_EQ(q.freeCount(), 2);
  q.push_back(4);
  EXPECT_EQ(q.size(), 2);
  EXPECT_EQ(q.freeCount(), 1);
  EXPECT_EQ(&q.back(), firstNode);  // the node recycled first holds the new element
  EXPECT_EQ(contents(q), (std::vector<int>{3, 4}));
  q.push_back(5);
  EXPECT_EQ(&q.back(), secondNode);
  EXPECT_EQ(q.freeCount(), 0);

  // Iteration both ways.
  std::vector<int> backwards;
  for (auto it = q.end(); it != q.begin();) backwards.push_back(*--it);
  EXPECT_EQ(backwards, (std::vector<int>{5, 4, 3}));

  q.clear();
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.freeCount(), 3);
  EXPECT_TRUE(q.begin() == q.end());
}

TEST(TRVQueue, ValueFormLockHandsOutTheRecycledElementAndTakesOnlyThatOneBack) {
  TRVQueue<Point> q;
  q.push_back(Point(1.0, 10.0));
  const Point* node = &q.front();
  q.pop_front();

  Point& recycled = q.lock();
  EXPECT_EQ(&recycled, node);
  EXPECT_EQ(recycled, Point(1.0, 10.0));  // the element the node held when it left
  EXPECT_TRUE(q.isLocked());

  // An equal point held elsewhere is refused; the queue stays as it was.
  const Point equal(1.0, 10.0);
  try {
    q.push_back(equal);
    FAIL() << "a locked queue took another element";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "TRVQueue<>::push_back: Queue is locked\n");
  }
  EXPECT_TRUE(q.isLocked());
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.freeCount(), 1);

  // The element is prepared in place and goes back without a copy.
  recycled.value = 20.0;
  Point::assignments = 0;
  q.push_back(recycled);
  EXPECT_EQ(Point::assignments, 0);
  EXPECT_FALSE(q.isLocked());
  EXPECT_EQ(q.size(), 1);
  EXPECT_EQ(q.freeCount(), 0);
  EXPECT_EQ(&q.front(), node);
  EXPECT_EQ(q.front(), Point(1.0, 20.0));
}

// Each form and operation refuses a foreign element with its own text.
TEST(TRVQueue, LockedQueueErrorTexts) {
  struct Case {
    const char* what;
    std::function<void()> scenario;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"value push_back",
       [] {
         TRVQueue<int> q;
         q.push_back(1);
         q.pop_front();
         q.lock();
         q.push_back(1);
       },
       "TRVQueue<>::push_back: Queue is locked\n"},
      {"value insert",
       [] {
         TRVQueue<int> q;
         q.push_back(1);
         q.pop_front();
         q.lock();
         q.insert(q.end(), 1);
       },
       "TRVQueue<>::insert: TRVQueue is locked\n"},
      {"pointer push_back",
       [] {
         TRVQueue<int*> q;
         q.setOwner(false);
         int a = 0;
         int b = 0;
         q.push_back(&a);
         q.pop_front();
         q.lock();
         q.push_back(&b);
       },
       "TRVQueue<T*>::push_back: TRVQueue is locked\n"},
      {"pointer insert",
       [] {
         TRVQueue<int*> q;
         q.setOwner(false);
         int a = 0;
         q.push_back(&a);
         q.pop_front();
         q.lock();
         q.insert(q.begin(), nullptr);
       },
       "TRVQueue<T*>::insert: TRVQueue is locked\n"},
  };
  for (const Case& c : cases) {
    try {
      c.scenario();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.text) << c.what;
    }
  }
}

TEST(TRVQueue, OwningPointerFormDeletesTheObjectOfAReusedNodeOnly) {
  std::vector<int> deleted;
  {
    TRVQueue<Frame*> q;
    EXPECT_TRUE(q.isOwner());
    Frame* first = new Frame(1, &deleted);
    q.push_back(first);
    q.pop_front();
    // Another object in the recycled node: the old one goes.
    q.push_back(new Frame(2, &deleted));
    EXPECT_EQ(deleted, std::vector<int>{1});
    EXPECT_EQ(q.front()->id, 2);

    // The lock protocol hands the object back; re-inserting it deletes nothing.
    q.pop_front();
    Frame* again = q.lock();
    EXPECT_EQ(again->id, 2);
    q.push_back(again);
    EXPECT_EQ(deleted, std::vector<int>{1});

    // Pushing the pointer the recycled node already holds deletes nothing either.
    q.pop_front();
    q.push_back(again);
    EXPECT_EQ(deleted, std::vector<int>{1});
  }
  EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
}

TEST(TRVQueue, NonOwningPointerFormLeavesObjectsAlone) {
  std::vector<int> deleted;
  Frame a(1, &deleted);
  Frame b(2, &deleted);
  {
    TRVQueue<Frame*> q;
    q.setOwner(false);
    q.push_back(&a);
    q.pop_front();
    q.push_back(&b);
    EXPECT_EQ(q.front(), &b);
  }
  EXPECT_TRUE(deleted.empty());
}

TEST(TRVQueue, DestroyingAnOwningQueueDeletesBothListsOnceAndSkipsNull) {
  std::vector<int> deleted;
  {
    TRVQueue<Frame*> q;
    for (int id = 1; id <= 4; ++id) q.push_back(new Frame(id, &deleted));
    q.push_back(nullptr);
    q.pop_front();  // 1 recycled
    q.pop_front();  // 2 recycled
    q.reserve(7);   // two more recycled nodes holding null
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q.freeCount(), 4);
  }
  std::multiset<int> once(deleted.begin(), deleted.end());
  EXPECT_EQ(once, (std::multiset<int>{1, 2, 3, 4}));
  // Recycled nodes go first.
  ASSERT_EQ(deleted.size(), 4u);
  EXPECT_EQ(deleted[0], 1);
  EXPECT_EQ(deleted[1], 2);
}

TEST(TRVQueue, InsertPlacesBeforeThePositionAndReturnsIt) {
  TRVQueue<int> q;
  auto last = q.insert(q.end(), 1);
  EXPECT_EQ(*last, 1);
  last = q.insert(q.end(), 3);
  EXPECT_EQ(&*last, &q.back());
  auto middle = q.insert(last, 2);
  EXPECT_EQ(*middle, 2);
  auto first = q.insert(q.begin(), 0);
  EXPECT_TRUE(first == q.begin());
  EXPECT_EQ(contents(q), (std::vector<int>{0, 1, 2, 3}));

  // A recycled node goes wherever it is inserted.
  q.pop_front();
  auto reused = q.insert(std::next(q.begin()), 9);
  EXPECT_EQ(*reused, 9);
  EXPECT_EQ(contents(q), (std::vector<int>{1, 9, 2, 3}));
  EXPECT_EQ(q.freeCount(), 0);
}

TEST(TRVQueue, ReserveTopsUpTheNodeCount) {
  struct Case {
    int elements;
    int recycled;
    int reserve;
    int expectedFree;
  };
  const Case cases[] = {
      {3, 5, 20, 17},  // adds 12 recycled nodes
      {3, 5, 8, 5},    // already 8 nodes
      {3, 5, 4, 5},    // below the total: nothing
      {0, 0, 20, 20},
  };
  for (const Case& c : cases) {
    TRVQueue<Point> q;
    for (int i = 0; i < c.elements + c.recycled; ++i) q.push_back(Point(i, i));
    for (int i = 0; i < c.recycled; ++i) q.pop_front();
    q.reserve(c.reserve);
    EXPECT_EQ(q.size(), c.elements) << c.reserve;
    EXPECT_EQ(q.freeCount(), c.expectedFree) << c.reserve;
  }
  // Reserved nodes hold default elements, which lock hands out.
  TRVQueue<Point> q;
  q.reserve(2);
  EXPECT_EQ(q.lock(), Point());
}

TEST(TRVQueue, MisuseIsRefusedWithoutChangingTheQueue) {
  TRVQueue<int> q;
  EXPECT_THROW(q.pop_front(), std::logic_error);
  EXPECT_THROW(q.lock(), std::logic_error);  // no recycled node
  EXPECT_FALSE(q.isLocked());

  TRVQueue<Frame*> p;
  EXPECT_THROW(p.pop_front(), std::logic_error);
  EXPECT_THROW(p.lock(), std::logic_error);

  // A copy that fails leaves both lists and the counts as they were.
  TRVQueue<Point> points;
  points.push_back(Point(1, 1));
  points.push_back(Point(2, 2));
  points.pop_front();
  Point::failAssignment = true;
  EXPECT_THROW(points.push_back(Point(3, 3)), std::runtime_error);
  Point::failAssignment = false;
  EXPECT_EQ(points.size(), 1);
  EXPECT_EQ(points.freeCount(), 1);
  EXPECT_EQ(points.front(), Point(2, 2));
}

}  // namespace
