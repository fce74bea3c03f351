#include "cloud/proxy_requests.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

TEST(HttpCancel, TheBackendsHookRunsOnceWhetherItCameBeforeOrAfterTheCancel) {
  for (const bool hook_first : {true, false}) {
    HttpCancel c;
    int stops = 0;
    if (hook_first) c.on_cancel([&] { ++stops; });
    EXPECT_TRUE(c.cancel());
    EXPECT_FALSE(c.cancel()) << "a second cancel stops nothing more";
    if (!hook_first) c.on_cancel([&] { ++stops; });
    EXPECT_TRUE(c.cancelled());
    EXPECT_EQ(stops, 1) << (hook_first ? "hook first" : "cancel first");
  }
}

// A cancel reaches only the call of the same window, page and id, and only while it is out.
TEST(ProxyRequests, ACancelReachesOnlyItsOwnCallWhileItIsOut) {
  auto requests = ProxyRequests::make();
  const ProxyRequestKey key{"main", 3, "r1"};
  auto entry = requests->begin(key);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(requests->begin(key)) << "one call per id and page at a time";
  const std::vector<ProxyRequestKey> others = {
      {"main", 4, "r1"}, {"main", 3, "r2"}, {"main", 3, "R1"}, {"other", 3, "r1"}, {"main", 3, ""}};
  for (const auto& other : others) {
    EXPECT_FALSE(requests->cancel(other)) << other.window << " " << other.document << " " << other.id;
  }
  EXPECT_FALSE(entry->cancel()->cancelled());
  EXPECT_TRUE(requests->cancel(key));
  EXPECT_TRUE(entry->cancel()->cancelled());
  entry.reset();
  EXPECT_FALSE(requests->cancel(key)) << "an ended call is no longer reachable";
  EXPECT_EQ(requests->in_flight(), 0u);
  auto again = requests->begin(key);
  ASSERT_TRUE(again) << "the id is free once its call has ended";
  EXPECT_FALSE(again->cancel()->cancelled()) << "a new call starts uncancelled";
}

// The call's task may start on the pool after the page's cancel was already answered: the call
// then begins stopped, and only that call.
TEST(ProxyRequests, ACancelHeardBeforeItsCallBeganStopsTheCallAsItBegins) {
  auto requests = ProxyRequests::make();
  const ProxyRequestKey key{"main", 3, "r7"};
  EXPECT_FALSE(requests->cancel(key)) << "no call was out yet";
  auto neighbour = requests->begin({"main", 3, "r8"});
  ASSERT_TRUE(neighbour);
  EXPECT_FALSE(neighbour->cancel()->cancelled());
  auto entry = requests->begin(key);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->cancel()->cancelled());
  entry.reset();
  auto again = requests->begin(key);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cancel()->cancelled()) << "the early cancel stopped one call, not every later one";

  // The memory of early cancels is bounded: a page sending cancels for calls that never come
  // does not grow it for ever, and the most recent ones still hold.
  for (int i = 0; i < 10000; ++i) requests->cancel({"main", 5, "x" + std::to_string(i)});
  auto recent = requests->begin({"main", 5, "x9999"});
  ASSERT_TRUE(recent);
  EXPECT_TRUE(recent->cancel()->cancelled());
  auto forgotten = requests->begin({"main", 5, "x0"});
  ASSERT_TRUE(forgotten);
  EXPECT_FALSE(forgotten->cancel()->cancelled());
}

}  // namespace
}  // namespace vesperly
