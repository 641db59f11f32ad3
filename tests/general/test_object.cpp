#include "general/cobject.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

namespace quorel {

namespace {

class Named : public NonAbstractObject {
public:
  const char* nameOf() const override { return "Named"; }
};

TEST(NonAbstractObject, AnswersTheRootQueries) {
  NonAbstractObject a, b;
  EXPECT_EQ(a.isA(), 256);
  EXPECT_STREQ(a.nameOf(), "NonAbstractObject");
  EXPECT_EQ(a.hashValue(), a.hashValue());
  EXPECT_TRUE(a.isEqual(a));
  EXPECT_FALSE(a.isEqual(b));
  std::ostringstream out;
  a.printOn(out);
  EXPECT_EQ(out.str(), "NonAbstractObject\n");
}

// Objects side by side hash apart: a table keyed by the hash does not pile them in one slot.
TEST(NonAbstractObject, DistinctObjectsHaveDistinctHashes) {
  std::vector<NonAbstractObject> objects(1000);
  std::set<ushort> hashes;
  for (const NonAbstractObject& object : objects) hashes.insert(object.hashValue());
  EXPECT_EQ(hashes.size(), objects.size());
}

TEST(NonAbstractObject, PrintOnUsesTheDerivedName) {
  Named n;
  const NonAbstractObject& root = n;
  std::ostringstream out;
  root.printOn(out);
  EXPECT_EQ(out.str(), "Named\n");
}

}  // namespace

}  // namespace quorel
