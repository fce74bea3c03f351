// The libnotify notifier against a notification service on a private session bus (run by
// scripts/test.d/35-notifier.sh under dbus-run-session).
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <set>
#include <thread>

#include "notification_service.h"
#include "platform/linux/notifier_libnotify.h"

namespace vesperly {
namespace {

using testing::StandInNotificationService;

// The program iterates the default main context on its UI thread; libnotify follows the
// service's owner changes through it. Here a thread of the test stands in for that loop.
class DefaultMainLoop : public ::testing::Environment {
 public:
  void SetUp() override {
    loop_ = g_main_loop_new(nullptr, FALSE);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  void TearDown() override {
    g_main_context_invoke(
        nullptr,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }

 private:
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};
const auto* const kDefaultLoop = ::testing::AddGlobalTestEnvironment(new DefaultMainLoop);

// One service for the whole program once the first test that needs it starts: owners that come
// and go would only test how fast the bus tells libnotify about them.
StandInNotificationService& service_with(std::vector<std::string> capabilities) {
  static StandInNotificationService service({});
  service.reset(std::move(capabilities));
  return service;
}

// Runs first (declaration order): nobody owns the name and no service file can start one.
TEST(LibnotifyNotifier, WithoutANotificationServiceItGivesAnErrorText) {
  if (std::getenv("VESPERLY_REAL_NOTIFICATION_DAEMON")) GTEST_SKIP() << "a real daemon is running";
  auto notifier = make_libnotify_notifier();
  auto r = notifier->send_native_notification("vesperly-test-1", "标题", "副标题", "正文");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("无法弹出桌面通知：", 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::string("无法弹出桌面通知：").size());
}

TEST(LibnotifyNotifier, DeliversTheIdTitleAndTextsAndNamesItsChannel) {
  if (std::getenv("VESPERLY_REAL_NOTIFICATION_DAEMON")) GTEST_SKIP() << "a real daemon is running";
  auto& service = service_with({"body", "actions"});
  ASSERT_TRUE(service.owns_name());
  auto notifier = make_libnotify_notifier();
  auto r = notifier->send_native_notification("vesperly-issue-2025-03-01", "晓笺第 3 期已出刊",
                                              "新收 4 篇 · 免单 1 篇", "A & <B>（新收 4 篇）");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "libnotify");
  const auto got = service.notifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].app_name, "Vesperly Desktop");
  EXPECT_EQ(got[0].summary, "晓笺第 3 期已出刊");
  // This service shows plain text: the body goes as it is.
  EXPECT_EQ(got[0].body, "新收 4 篇 · 免单 1 篇\nA & <B>（新收 4 篇）");
  EXPECT_EQ(got[0].string_hints.at("x-vesperly-id"), "vesperly-issue-2025-03-01");
  EXPECT_EQ(got[0].string_hints.at("desktop-entry"), "com.vesperly.desktop");
}

TEST(LibnotifyNotifier, EscapesTheBodyForAServiceThatRendersMarkup) {
  if (std::getenv("VESPERLY_REAL_NOTIFICATION_DAEMON")) GTEST_SKIP() << "a real daemon is running";
  auto& service = service_with({"body", "body-markup"});
  ASSERT_TRUE(service.owns_name());
  auto notifier = make_libnotify_notifier();
  auto r = notifier->send_native_notification("id", "T <i>", "S", "A & <b>B</b>");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto got = service.notifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "T <i>");  // the summary is never markup
  EXPECT_EQ(got[0].body, "S\nA &amp; &lt;b&gt;B&lt;/b&gt;");
}

TEST(LibnotifyNotifier, TextThatIsNotUtf8ArrivesWithReplacementCharacters) {
  if (std::getenv("VESPERLY_REAL_NOTIFICATION_DAEMON")) GTEST_SKIP() << "a real daemon is running";
  auto& service = service_with({"body"});
  ASSERT_TRUE(service.owns_name());
  auto notifier = make_libnotify_notifier();
  ASSERT_TRUE(notifier->send_native_notification("id\xff", "T\xc3", "", "B\xe4\xb8").ok());
  const auto got = service.notifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "T\uFFFD");
  EXPECT_EQ(got[0].body, "B\uFFFD");  // no subtitle: no leading line
  EXPECT_EQ(got[0].string_hints.at("x-vesperly-id"), "id\uFFFD");
}

TEST(LibnotifyNotifier, CallsFromSeveralThreadsAllArrive) {
  if (std::getenv("VESPERLY_REAL_NOTIFICATION_DAEMON")) GTEST_SKIP() << "a real daemon is running";
  auto& service = service_with({"body"});
  ASSERT_TRUE(service.owns_name());
  auto notifier = make_libnotify_notifier();
  std::vector<std::thread> threads;
  std::atomic<int> delivered{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        if (notifier->send_native_notification("id-" + std::to_string(t) + "-" + std::to_string(i), "T", "S", "B").ok()) {
          ++delivered;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(delivered.load(), 20);
  const auto got = service.notifications();
  ASSERT_EQ(got.size(), 20u);
  std::set<std::string> ids;
  for (const auto& n : got) ids.insert(n.string_hints.at("x-vesperly-id"));
  EXPECT_EQ(ids.size(), 20u);
}

// With Debian's notification-daemon on the bus (the script starts it under Xvfb).
TEST(LibnotifyNotifier, TheRealDaemonTakesTheNotification) {
  if (!std::getenv("VESPERLY_REAL_NOTIFICATION_DAEMON")) GTEST_SKIP() << "no real daemon in this run";
  auto notifier = make_libnotify_notifier();
  // The daemon may still be claiming its name.
  Result<std::string> r = make_error("not tried");
  for (int i = 0; i < 50 && !r.ok(); ++i) {
    r = notifier->send_native_notification("vesperly-test-1", "晓笺第 1 期已出刊", "新收 0 篇 · 今日刊已备妥",
                                           "测试晨铃 · 你的私人纸刊已送达（新收 0 篇）");
    if (!r.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "libnotify");
}

}  // namespace
}  // namespace vesperly
