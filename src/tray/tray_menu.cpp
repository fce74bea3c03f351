/*
 * Turns a snapshot into the tray's rows and its tooltip. Both functions only read the snapshot, so
 * a later change shows only after they are called again.
 */
#include "tray/tray_menu.h"

#include <utility>

namespace vesperly {

static TrayMenuEntry row(std::string_view id, std::string text, bool enabled) {
  return TrayMenuEntry{TrayMenuEntry::Kind::item, std::string(id), std::move(text), enabled};
}

static TrayMenuEntry separator() { return TrayMenuEntry{TrayMenuEntry::Kind::separator, "", "", false}; }

TrayMenu build_tray_menu(const CaptureSnapshot& s) {
  TrayMenu menu;
  // A snapshot without a finished sync holds no display text, and the fallback wording takes its
  // place.
  menu.push_back(row(kTrayInfoLast, "上次同步：" + s.last_sync_display.value_or("尚未完成同步"), false));
  menu.push_back(row(kTrayInfoStats,
                     "上次新收 " + std::to_string(s.last_new_count) + " 篇 · 免单 " +
                         std::to_string(s.last_free_hit_count) + " 篇",
                     false));
  menu.push_back(row(kTrayInfoNext, "下次定时：" + s.next_schedule_display, false));
  menu.push_back(separator());
  menu.push_back(row(kTraySyncNow, "立即同步", true));
  menu.push_back(row(kTrayOpenMain, "打开晓笺主窗", true));
  // Only the label follows the schedule; the id is the same either way, so a click alone doesn't
  // say whether to pause or resume.
  menu.push_back(row(kTrayTogglePause, s.schedule.enabled ? "暂停自动同步" : "恢复自动同步", true));
  menu.push_back(separator());
  menu.push_back(row(kTrayQuit, "退出", true));
  return menu;
}

std::string tray_tooltip(const CaptureSnapshot& s) {
  if (!s.schedule.enabled) return "晓笺 · 自动同步已暂停";
  return "晓笺 · " + s.stage_title;
}

}  // namespace vesperly
