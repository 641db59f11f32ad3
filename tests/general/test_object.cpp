#include "cobject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace {

class Named : public NonAbstractObject {
public:
  const char* nameOf() const override { return "Named"; }
};

TEST(NonAbstractObject, AnswersTheRootQueries) {
  NonAbstractObject a, b;
  EXPECT_EQ(a.isA(), 256);
  EXPECT_STREQ(a.nameOf(), "NonAbstractObject");
  EXPECT_EQ(a.hashValue(), ushort(reinterpret_cast<std::uintptr_t>(&a)));
  EXPECT_TRUE(a.isEqual(a));
  EXPECT_FALSE(a.isEqual(b));
  std::ostringstream out;
  a.printOn(out);
  EXPECT_EQ(out.str(), "NonAbstractObject\n");
}

TEST(NonAbstractObject, PrintOnUsesTheDerivedName) {
  Named n;
  const NonAbstractObject& root = n;
  std::ostringstream out;
  root.printOn(out);
  EXPECT_EQ(out.str(), "Named\n");
}

}  // namespace
