/*
 * Checks the run log, the stage fields and the starting values of the app state. A pushed log line
 * gets a clock prefix and the list is capped, with the oldest entry leaving first. Constructing
 * the state sets its defaults without creating the configuration file.
 */
#include "core/state.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/snapshot.h"
#include "temp_dir.h"

namespace vesperly {
namespace {

TEST(RunLog, KeepsTheNewest180LinesInOrder) {
  AppStateInner s;
  for (int i = 1; i <= 181; ++i) push_log(s, "line " + std::to_string(i));
  ASSERT_EQ(s.logs.size(), 180u);
  EXPECT_TRUE(s.logs.front().ends_with("] line 2"));
  EXPECT_TRUE(s.logs.back().ends_with("] line 181"));
  push_log(s, "one more");
  EXPECT_EQ(s.logs.size(), 180u);
  EXPECT_TRUE(s.logs.front().ends_with("] line 3"));
}

TEST(RunLog, LineFormatAndNewlinesStayInOneEntry) {
  AppStateInner s;
  push_log(s, "已解除本机授权。");
  push_log(s, "two\nlines");
  ASSERT_EQ(s.logs.size(), 2u);
  // regex_match must cover the whole entry, so nothing may stand before the clock or after the
  // text.
  EXPECT_TRUE(std::regex_match(s.logs[0], std::regex(R"(\[\d\d:\d\d:\d\d\] 已解除本机授权。)"))) << s.logs[0];
  EXPECT_TRUE(s.logs[1].ends_with("] two\nlines"));
}

TEST(Stage, SetStageReplacesTheTripleOnly) {
  AppStateInner s;
  set_stage(s, "idle", "新标题", "新说明");
  EXPECT_EQ(s.stage, "idle");
  EXPECT_EQ(s.stage_title, "新标题");
  EXPECT_EQ(s.stage_subtitle, "新说明");
  EXPECT_TRUE(s.logs.empty());
}

TEST(AppStateNew, FreshStateHoldsTheInitialValues) {
  testing::TempDir dir;
  AppState state(dir.path() / "workspace", dir.path() / "desktop-config.json", dir.path() / "douyin-webview", true);
  auto s = state.lock();
  EXPECT_EQ(s->stage, "idle");
  EXPECT_EQ(s->stage_title, "把吃灰的收藏，编成每天清晨的私人纸刊");
  EXPECT_EQ(s->stage_subtitle, "只需扫码连接一次抖音，登录信息始终留在本机。同步前透明报价，绝不静默扣分。");
  EXPECT_EQ(s->trigger, "manual");
  EXPECT_EQ(s->target_count, 30u);
  EXPECT_EQ(s->sync_generation, 0u);
  EXPECT_EQ(s->pages_captured + s->risk_events + s->queued_count, 0u);
  EXPECT_TRUE(s->device_token_stored);
  EXPECT_FALSE(s->sync_running);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "desktop-config.json"));
}

}  // namespace
}  // namespace vesperly
