/*
 * Tests the tray from the texts it shows to the effects of its clicks. The first tests turn
 * capture snapshots into menus and tooltips without any tray. The fixture then installs a
 * recording tray over a real state and a fake shell, so a menu or icon event can be followed to
 * the window calls, the saved configuration, the published event and the refreshed tray. The rest
 * cover an installation that fails and the JSON view of the tray.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/state.h"
#include "fake_shell.h"
#include "shell/publish.h"
#include "temp_dir.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

namespace vesperly {
namespace {

using testing::FakeShell;
using testing::TempDir;

// A tray backend that draws nothing and remembers what it was given. The mutex guards the menu,
// the tooltip and the counter; spec_ stays as it was at installation and is read without the lock.
class FakeTray : public Tray {
 public:
  // The menu and tooltip are copied from spec_, not from the moved-from parameter. This relies on
  // spec_ being declared before them, since members are initialised in declaration order.
  explicit FakeTray(TraySpec spec) : spec_(std::move(spec)), menu_(spec_.menu), tooltip_(spec_.tooltip) {}
  void set_menu(TrayMenu menu) override {
    std::lock_guard g(m_);
    menu_ = std::move(menu);
    // Counts replacements only; the menu passed at construction leaves it at 0.
    ++menu_sets_;
  }
  void set_tooltip(std::string tooltip) override {
    std::lock_guard g(m_);
    tooltip_ = std::move(tooltip);
  }
  void set_icon(TrayIconImage) override {}
  TrayView view() const override {
    std::lock_guard g(m_);
    return TrayView{spec_.id, tooltip_, menu_, TrayHost::none};
  }
  int menu_sets() const {
    std::lock_guard g(m_);
    return menu_sets_;
  }
  TraySpec spec_;

 private:
  mutable std::mutex m_;
  TrayMenu menu_;
  std::string tooltip_;
  int menu_sets_ = 0;
};

// Builds a snapshot by hand with the enabled flag and the next-run text in agreement, because the
// menu takes its pause item from the one and its schedule line from the other.
CaptureSnapshot snapshot_with(bool enabled, std::optional<std::string> last_sync, std::uint64_t new_count,
                              std::uint64_t free_count) {
  CaptureSnapshot s;
  s.stage_title = "已连接抖音，正在安静同步最近 30 条收藏…";
  s.schedule = default_schedule_config();
  s.schedule.enabled = enabled;
  s.last_sync_display = std::move(last_sync);
  s.last_new_count = new_count;
  s.last_free_hit_count = free_count;
  s.next_schedule_display = enabled ? "今日 23:00（夜间主同步 · 北京时间）" : "已暂停自动同步";
  return s;
}

// Builds an expected entry. Entries are compared whole, so the enabled flag matters as much as the
// text: information lines are disabled, actions enabled.
TrayMenuEntry item(const char* id, const char* text, bool enabled) {
  return TrayMenuEntry{TrayMenuEntry::Kind::item, id, text, enabled};
}
const TrayMenuEntry kSep{TrayMenuEntry::Kind::separator, "", "", false};

// The cases hold the edges of the formatting. A missing last sync gets a fallback text, while an
// empty one is shown as it is, and the largest 64-bit count must come out in full and unsigned.
TEST(TrayMenu, FromSnapshots) {
  struct Case {
    const char* name;
    CaptureSnapshot snapshot;
    TrayMenu expected;
  } cases[] = {
      {"before the first sync",
       snapshot_with(true, std::nullopt, 0, 0),
       {item("tray_info_last", "上次同步：尚未完成同步", false), item("tray_info_stats", "上次新收 0 篇 · 免单 0 篇", false),
        item("tray_info_next", "下次定时：今日 23:00（夜间主同步 · 北京时间）", false), kSep,
        item("tray_sync_now", "立即同步", true), item("tray_open_main", "打开晓笺主窗", true),
        item("tray_toggle_pause", "暂停自动同步", true), kSep, item("tray_quit", "退出", true)}},
      {"after a sync, running",
       snapshot_with(true, "12月15日 23:01", 12, 18446744073709551615ull),
       {item("tray_info_last", "上次同步：12月15日 23:01", false),
        item("tray_info_stats", "上次新收 12 篇 · 免单 18446744073709551615 篇", false),
        item("tray_info_next", "下次定时：今日 23:00（夜间主同步 · 北京时间）", false), kSep,
        item("tray_sync_now", "立即同步", true), item("tray_open_main", "打开晓笺主窗", true),
        item("tray_toggle_pause", "暂停自动同步", true), kSep, item("tray_quit", "退出", true)}},
      {"after a sync, paused",
       snapshot_with(false, "", 3, 1),
       {item("tray_info_last", "上次同步：", false), item("tray_info_stats", "上次新收 3 篇 · 免单 1 篇", false),
        item("tray_info_next", "下次定时：已暂停自动同步", false), kSep, item("tray_sync_now", "立即同步", true),
        item("tray_open_main", "打开晓笺主窗", true), item("tray_toggle_pause", "恢复自动同步", true), kSep,
        item("tray_quit", "退出", true)}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_tray_menu(c.snapshot), c.expected) << c.name;
}

TEST(TrayMenu, Tooltips) {
  auto running = snapshot_with(true, std::nullopt, 0, 0);
  EXPECT_EQ(tray_tooltip(running), "晓笺 · 已连接抖音，正在安静同步最近 30 条收藏…");
  // An empty stage title still leaves the name and the separator, trailing space included.
  running.stage_title = "";
  EXPECT_EQ(tray_tooltip(running), "晓笺 · ");
  auto paused = snapshot_with(false, std::nullopt, 0, 0);
  EXPECT_EQ(tray_tooltip(paused), "晓笺 · 自动同步已暂停") << "the pause notice wins over the stage title";
  EXPECT_EQ(kTrayStartTooltip, "晓笺 · 砚光纸刊桌面同步");
}

// A real state in a temporary data folder, the recording shell, and a tray put up by install_tray.
class TrayHandlers : public ::testing::Test {
 protected:
  // Puts the App together the way the handlers need it: shell and state first, then the sync hook,
  // then the tray. The sync hook only records its trigger, so no capture runs in these tests.
  void SetUp() override {
    state_ = std::make_unique<AppState>(dir_.path() / "workspace", dir_.path() / "desktop-config.json",
                                        dir_.path() / "douyin-webview", false);
    app_.shell = &shell_;
    app_.state = state_.get();
    app_.spawn_sync_flow = [this](std::string trigger) {
      std::lock_guard g(m_);
      order_.push_back("spawn " + trigger);
    };
    // The lock is held just for building the first snapshot and released before the tray is
    // installed.
    auto locked = state_->lock();
    const auto first = build_capture_snapshot(*locked);
    locked.unlock();
    ASSERT_TRUE(install_tray(app_, first, [this](TraySpec spec) -> Result<std::shared_ptr<Tray>> {
      auto t = std::make_shared<FakeTray>(std::move(spec));
      // Keeps a plain pointer to the concrete type so tests can reach menu_sets and spec_;
      // ownership goes to the returned shared pointer.
      tray_ = t.get();
      return std::shared_ptr<Tray>(t);
    }));
  }
  // The shell's calls, then the spawn, in the order they happened.
  std::vector<std::string> calls_and_spawns() {
    auto calls = shell_.calls();
    std::lock_guard g(m_);
    calls.insert(calls.end(), order_.begin(), order_.end());
    return calls;
  }
  // The temporary lock lasts until the end of the statement, so the size is read under it.
  std::size_t log_lines() { return state_->lock()->logs.size(); }

  // Declared first and therefore destroyed last: the folder is removed only after the state that
  // works in it is gone.
  TempDir dir_;
  FakeShell shell_;
  std::unique_ptr<AppState> state_;
  App app_;
  // Does not own the tray. It is valid only while app_.tray, or another shared pointer, keeps the
  // object alive.
  FakeTray* tray_ = nullptr;
  std::mutex m_;
  std::vector<std::string> order_;
};

TEST_F(TrayHandlers, InstallPutsUpTheBellWithTheStartTexts) {
  const auto& spec = tray_->spec_;
  EXPECT_EQ(spec.id, "vesperly-tray");
  EXPECT_EQ(spec.tooltip, "晓笺 · 砚光纸刊桌面同步");
  EXPECT_EQ(spec.icon, paint_tray_icon());
  EXPECT_TRUE(spec.menu_on_left_click);
  ASSERT_EQ(spec.menu.size(), 9u);
  EXPECT_EQ(spec.menu[0].text, "上次同步：尚未完成同步");
  EXPECT_EQ(spec.menu[1].text, "上次新收 0 篇 · 免单 0 篇");
  EXPECT_EQ(app_.tray.get(), tray_);
  ASSERT_TRUE(app_.refresh_tray);
  // The handlers given to the backend are the program's.
  spec.on_menu_item("tray_open_main");
  // A left double click shows the main window just as the open item does, hence the same three
  // calls twice below.
  spec.on_icon_event({TrayIconEvent::Kind::double_click, TrayIconEvent::Button::left, TrayIconEvent::State::pressed});
  EXPECT_EQ(shell_.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main", "show main",
                                                      "unminimize main", "focus main"}));
}

// Follows one pause and one resume through every place that must agree: the saved file, the
// published event, the tray texts and the state in memory.
TEST_F(TrayHandlers, PauseItemFlipsSavesAndPublishesWithoutALogLine) {
  const auto lines_before = log_lines();
  // With no file there yet, the one read after the click must have been written by it.
  ASSERT_FALSE(std::filesystem::exists(dir_.path() / "desktop-config.json"));

  on_tray_menu_event(app_, "tray_toggle_pause");
  auto config = Json::parse(testing::read_file(dir_.path() / "desktop-config.json"));
  EXPECT_EQ(config["schedule"]["enabled"], false);
  auto events = shell_.events();
  // One event for one click; a second would mean the change was published twice.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[0].event, "capture-updated");
  auto payload = Json::parse(events[0].payload);
  EXPECT_EQ(payload["schedule"]["enabled"], false);
  EXPECT_EQ(payload["next_schedule_display"], "已暂停自动同步");
  auto view = tray_->view();
  EXPECT_EQ(view.tooltip, "晓笺 · 自动同步已暂停");
  // Positions follow the menu layout: 6 is the pause or resume item, 2 the line for the next run.
  EXPECT_EQ(view.menu[6].text, "恢复自动同步");
  EXPECT_EQ(view.menu[2].text, "下次定时：已暂停自动同步");
  EXPECT_EQ(log_lines(), lines_before);

  // The second click has to undo the first completely, so the tooltip returns from the pause
  // notice to the stage title.
  on_tray_menu_event(app_, "tray_toggle_pause");
  config = Json::parse(testing::read_file(dir_.path() / "desktop-config.json"));
  EXPECT_EQ(config["schedule"]["enabled"], true);
  EXPECT_EQ(shell_.events().size(), 2u);
  view = tray_->view();
  EXPECT_EQ(view.tooltip, "晓笺 · 把吃灰的收藏，编成每天清晨的私人纸刊");
  EXPECT_EQ(view.menu[6].text, "暂停自动同步");
  EXPECT_EQ(log_lines(), lines_before);
  EXPECT_TRUE(state_->lock()->config.schedule.enabled);
}

// Runs each menu id through the handler and compares the full list of effects. Information lines,
// the separator, an empty id and an id in the wrong case must all do nothing.
TEST_F(TrayHandlers, MenuItems) {
  struct Case {
    const char* id;
    std::vector<std::string> expected;
  } cases[] = {
      {"tray_sync_now", {"show main", "unminimize main", "focus main", "spawn tray_manual"}},
      {"tray_open_main", {"show main", "unminimize main", "focus main"}},
      {"tray_quit", {"exit 0"}},
      {"tray_info_last", {}},
      {"tray_info_stats", {}},
      {"tray_info_next", {}},
      {"separator", {}},
      {"", {}},
      {"TRAY_QUIT", {}},
  };
  for (const auto& c : cases) {
    // A new shell for each case keeps earlier calls out of the result; the recorded spawns belong
    // to the fixture and are cleared separately.
    FakeShell fresh;
    app_.shell = &fresh;
    {
      std::lock_guard g(m_);
      order_.clear();
    }
    on_tray_menu_event(app_, c.id);
    auto got = fresh.calls();
    std::lock_guard g(m_);
    got.insert(got.end(), order_.begin(), order_.end());
    EXPECT_EQ(got, c.expected) << c.id;
  }
  // The last fresh shell has already been destroyed, so the App must point at the fixture's shell
  // again.
  app_.shell = &shell_;
}

// The sync hook is optional. Without it the item still brings up the window and then starts
// nothing, instead of calling an empty function.
TEST_F(TrayHandlers, SyncItemWithoutACaptureRunStillShowsTheWindow) {
  app_.spawn_sync_flow = nullptr;
  on_tray_menu_event(app_, "tray_sync_now");
  EXPECT_EQ(calls_and_spawns(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

// Only two gestures show the window: releasing the right button and double-clicking the left. The
// button state counts for the first and is ignored for the second, which is why the left double
// click appears with both states.
TEST_F(TrayHandlers, IconClicks) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::State;
  struct Case {
    TrayIconEvent event;
    bool shows_main;
    const char* name;
  } cases[] = {
      {{K::click, B::right, S::released}, true, "right release"},
      {{K::double_click, B::left, S::pressed}, true, "left double click"},
      {{K::double_click, B::left, S::released}, true, "left double click (state is no matter)"},
      {{K::click, B::right, S::pressed}, false, "right press"},
      {{K::click, B::left, S::pressed}, false, "left press"},
      {{K::click, B::left, S::released}, false, "left release: only the menu"},
      {{K::click, B::middle, S::pressed}, false, "middle press"},
      {{K::click, B::middle, S::released}, false, "middle release"},
      {{K::double_click, B::right, S::pressed}, false, "right double click"},
      {{K::double_click, B::middle, S::pressed}, false, "middle double click"},
      {{K::enter, B::left, S::released}, false, "enter"},
      {{K::move, B::left, S::released}, false, "move"},
      {{K::leave, B::left, S::released}, false, "leave"},
  };
  for (const auto& c : cases) {
    FakeShell fresh;
    app_.shell = &fresh;
    on_tray_icon_event(app_, c.event);
    const std::vector<std::string> shown{"show main", "unminimize main", "focus main"};
    EXPECT_EQ(fresh.calls(), c.shows_main ? shown : std::vector<std::string>{}) << c.name;
  }
  app_.shell = &shell_;
}

// A published snapshot must reach the tray without a separate call, and a refresh after the tray
// has been taken away must do nothing.
TEST_F(TrayHandlers, RefreshFollowsPublishedSnapshotsAndStopsWithoutATray) {
  auto s = snapshot_with(true, "昨天 23:02", 7, 2);
  emit_capture_updated(app_, s);
  auto view = tray_->view();
  EXPECT_EQ(view.menu, build_tray_menu(s));
  EXPECT_EQ(view.tooltip, tray_tooltip(s));

  const int sets = tray_->menu_sets();
  // This second owner keeps the tray alive after app_.tray is reset, so tray_ can still be read
  // below.
  auto keep = app_.tray;
  app_.tray.reset();
  refresh_tray(app_, snapshot_with(false, std::nullopt, 0, 0));
  // The count shows that no menu was set at all, which comparing menus alone could miss if the
  // same one were set again.
  EXPECT_EQ(tray_->menu_sets(), sets);
  EXPECT_EQ(tray_->view().tooltip, tray_tooltip(s));
}

// When the factory reports an error, install_tray passes the text on unchanged and leaves both the
// tray and the refresh hook unset, so nothing later tries to refresh a tray that does not exist.
TEST(TrayInstall, FailureLeavesNoTray) {
  App app;
  CaptureSnapshot first = snapshot_with(true, std::nullopt, 0, 0);
  auto r = install_tray(app, first, [](TraySpec) -> Result<std::shared_ptr<Tray>> { return make_error("no display"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no display");
  EXPECT_FALSE(app.tray);
  EXPECT_FALSE(app.refresh_tray);
}

// The JSON keeps one item per menu entry, separators included, so positions match the menu. A
// separator has an empty id in the menu but is written with the id "separator".
TEST(TrayView, JsonForTheControlSocket) {
  TrayView v{"vesperly-tray", "晓笺 · 自动同步已暂停", build_tray_menu(snapshot_with(false, std::nullopt, 0, 0)),
             TrayHost::xembed};
  const auto j = tray_view_json(v);
  EXPECT_EQ(j["tooltip"], "晓笺 · 自动同步已暂停");
  EXPECT_EQ(j["host"], "xembed");
  ASSERT_EQ(j["items"].size(), 9u);
  // Comparing the compact text also fixes the key order: id, text, enabled.
  EXPECT_EQ(dump_compact(j["items"][3]), R"({"id":"separator","text":"","enabled":false})");
  EXPECT_EQ(dump_compact(j["items"][6]), R"({"id":"tray_toggle_pause","text":"恢复自动同步","enabled":true})");
  EXPECT_EQ(dump_compact(j["items"][0]), R"({"id":"tray_info_last","text":"上次同步：尚未完成同步","enabled":false})");
}

}  // namespace
}  // namespace vesperly
