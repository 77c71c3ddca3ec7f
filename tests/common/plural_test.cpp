// The Russian noun after a count: the form after the number and the genitive after "из".
#include "common/plural.h"

#include <gtest/gtest.h>

#include <string>

namespace meters {
namespace {

TEST(RussianPluralTest, FormFollowsTheLastTwoDigits) {
  struct Case {
    long long n;
    const char* form;    // "61 точка"
    const char* out_of;  // "из 61 точки"
  };
  const Case cases[] = {
      {0, "точек", "точек"},   {1, "точка", "точки"},   {2, "точки", "точек"},
      {4, "точки", "точек"},   {5, "точек", "точек"},   {11, "точек", "точек"},
      {12, "точек", "точек"},  {14, "точек", "точек"},  {21, "точка", "точки"},
      {22, "точки", "точек"},  {25, "точек", "точек"},  {101, "точка", "точки"},
      {111, "точек", "точек"}, {112, "точек", "точек"}, {1000001, "точка", "точки"},
      {-1, "точка", "точки"},  {-12, "точек", "точек"}, {-23, "точки", "точек"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(RussianPlural(c.n, "точка", "точки", "точек")), c.form) << c.n;
    EXPECT_EQ(std::string(RussianGenitive(c.n, "точки", "точек")), c.out_of) << c.n;
  }
}

}  // namespace
}  // namespace meters
