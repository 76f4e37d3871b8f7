/*
 * Checks scoped_refptr by watching two things: HasOneRef() on the object, and a counter in the
 * test that Node's destructor raises. The tests pass references around by assignment, move,
 * release and adoption, then compare both readings. The counter is declared before the pointers,
 * so it is still there when the last node dies at the end of a scope.
 */
#include "base/memory/scoped_refptr.h"

#include <utility>

#include <gtest/gtest.h>

#include "base/memory/ref_counted.h"

namespace mav_base {
namespace scoped_refptr_test {
namespace {

class Node : public RefCounted<Node> {
 public:
  explicit Node(int* destroyed) : destroyed_(destroyed) {}

  // An owning link: destroying a node drops its reference to the next one.
  scoped_refptr<Node> next;

 protected:
  friend class RefCounted<Node>;
  virtual ~Node() { ++*destroyed_; }

 private:
  int* destroyed_;
};

class DerivedNode : public Node {
 public:
  using Node::Node;
};

TEST(ScopedRefptrTest, MakeRefCountedGivesTheFirstReference) {
  int destroyed = 0;
  scoped_refptr<Node> node = MakeRefCounted<Node>(&destroyed);
  EXPECT_TRUE(node->HasOneRef());
  scoped_refptr<Node> wrapped = WrapRefCounted(new Node(&destroyed));
  EXPECT_TRUE(wrapped->HasOneRef());
}

TEST(ScopedRefptrTest, SelfAssignmentKeepsTheObject) {
  struct Case {
    const char* name;
    void (*assign)(scoped_refptr<Node>& p);
  };
  const Case kCases[] = {
      {"raw pointer", [](scoped_refptr<Node>& p) { p = p.get(); }},
      {"copy",
       [](scoped_refptr<Node>& p) {
         // The alias makes source and target the same pointer object, so the assignment must cope
         // with its own storage.
         scoped_refptr<Node>& alias = p;
         p = alias;
       }},
      {"move",
       [](scoped_refptr<Node>& p) {
         scoped_refptr<Node>& alias = p;
         p = std::move(alias);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    scoped_refptr<Node> p = MakeRefCounted<Node>(&destroyed);
    c.assign(p);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->HasOneRef());
    EXPECT_EQ(destroyed, 0);
    // Going from 0 to 1 here shows that self-assignment left exactly one reference, neither lost
    // nor leaked.
    p = nullptr;
    EXPECT_EQ(destroyed, 1);
  }
}

TEST(ScopedRefptrTest, AssignmentTakesTheNewObjectBeforeReleasingTheOld) {
  int destroyed = 0;
  scoped_refptr<Node> head = MakeRefCounted<Node>(&destroyed);
  head->next = MakeRefCounted<Node>(&destroyed);
  // The only other reference to the next node lives in the head that this
  // assignment releases.
  head = head->next.get();
  ASSERT_TRUE(head);
  // One death is the old head; the second node outlives it on the reference taken first.
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(head->HasOneRef());
}

TEST(ScopedRefptrTest, MoveLeavesTheSourceNullAndCopyAddsAReference) {
  int destroyed = 0;
  scoped_refptr<Node> a = MakeRefCounted<Node>(&destroyed);
  scoped_refptr<Node> b = a;
  EXPECT_FALSE(a->HasOneRef());
  scoped_refptr<Node> c = std::move(a);
  EXPECT_FALSE(a);
  // The move passed a's reference to c without changing the count, so b and c now share the node.
  EXPECT_EQ(b, c);
  b.reset();
  EXPECT_TRUE(c->HasOneRef());

  scoped_refptr<DerivedNode> derived = MakeRefCounted<DerivedNode>(&destroyed);
  scoped_refptr<Node> base = derived;
  EXPECT_EQ(base, derived);
  scoped_refptr<Node> moved_base = std::move(derived);
  EXPECT_FALSE(derived);
  EXPECT_FALSE(moved_base->HasOneRef());
  EXPECT_EQ(destroyed, 0);
}

TEST(ScopedRefptrTest, ReleaseAndAdoptHandTheReferenceOver) {
  int destroyed = 0;
  scoped_refptr<Node> p = MakeRefCounted<Node>(&destroyed);
  // After release() nobody drops this reference automatically; AdoptRef below takes it over
  // without adding another, so the count stays at one.
  Node* raw = p.release();
  EXPECT_FALSE(p);
  EXPECT_TRUE(raw->HasOneRef());
  scoped_refptr<Node> adopted = AdoptRef(raw);
  EXPECT_TRUE(adopted->HasOneRef());
  adopted = nullptr;
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace scoped_refptr_test
}  // namespace mav_base
