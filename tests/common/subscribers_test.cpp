#include "common/subscribers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace meters {
namespace {

TEST(SubscribersTest, EachIsToldInOrderUntilItsHandleGoesEvenFromWithinANotice) {
  Subscribers<int> list;
  std::string heard;
  Subscribers<int>::Subscription second;
  const auto first = list.Add([&](int n) {
    heard += 'a';
    heard += std::to_string(n);
    second.Cancel();  // the one after it is not told this time
  });
  second = list.Add([&](int n) {
    heard += 'b';
    heard += std::to_string(n);
  });
  std::optional<Subscribers<int>::Subscription> late;
  const auto third = list.Add([&](int n) {
    heard += 'c';
    heard += std::to_string(n);
    if (!late)
      late = list.Add([&](int m) {
        heard += 'd';
        heard += std::to_string(m);
      });
  });
  list.Notify(1);
  EXPECT_EQ(heard, "a1c1");  // one that subscribed while being told waits for the next time
  list.Notify(2);
  EXPECT_EQ(heard, "a1c1a2c2d2");
  { const auto gone = std::move(*late); }
  list.Notify(3);
  EXPECT_EQ(heard, "a1c1a2c2d2a3c3");
  EXPECT_FALSE(second.active());
  EXPECT_TRUE(first.active());
}

TEST(SubscribersTest, AHandleMayOutliveItsListAndAListItsSubscriber) {
  Subscribers<>::Subscription handle;
  {
    auto list = std::make_unique<Subscribers<>>();
    int told = 0;
    handle = list->Add([&] { ++told; });
    list->Notify();
    EXPECT_EQ(told, 1);
  }
  EXPECT_FALSE(handle.active());
  handle.Cancel();  // nothing left to leave
  Subscribers<> list;
  {
    const auto brief = list.Add([] {});
  }
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace meters
