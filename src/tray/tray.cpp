#include "tray/tray.h"

#include <string>

#include "core/state.h"
#include "shell/publish.h"
#include "shell/shell.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

namespace vesperly {

Status install_tray(App& app, const CaptureSnapshot& first, const TrayFactory& create) {
  TraySpec spec;
  spec.id = std::string(kTrayId);
  spec.icon = paint_tray_icon();
  spec.tooltip = std::string(kTrayStartTooltip);
  spec.menu = build_tray_menu(first);
  spec.menu_on_left_click = true;
  spec.on_menu_item = [&app](const std::string& item_id) { on_tray_menu_event(app, item_id); };
  spec.on_icon_event = [&app](const TrayIconEvent& event) { on_tray_icon_event(app, event); };

  auto tray = create(std::move(spec));
  if (!tray) return Error{tray.error()};
  app.tray = std::move(tray.value());
  app.refresh_tray = [&app](const CaptureSnapshot& snapshot) { refresh_tray(app, snapshot); };
  return ok_status();
}

void refresh_tray(App& app, const CaptureSnapshot& snapshot) {
  // Copied once: the handle is set at start-up and never replaced, but a copy keeps the tray
  // alive for the duration of the call whatever the caller's thread.
  std::shared_ptr<Tray> tray = app.tray;
  if (!tray) return;
  tray->set_menu(build_tray_menu(snapshot));
  tray->set_tooltip(tray_tooltip(snapshot));
}

void on_tray_menu_event(App& app, std::string_view item_id) {
  if (item_id == kTraySyncNow) {
    show_main_window(app);
    // Whether a run may start (one already running, say) is the run's own decision.
    if (app.spawn_sync_flow) app.spawn_sync_flow("tray_manual");
  } else if (item_id == kTrayOpenMain) {
    show_main_window(app);
  } else if (item_id == kTrayTogglePause) {
    if (!app.state) return;
    auto locked = app.state->lock();
    locked->config.schedule.enabled = !locked->config.schedule.enabled;
    // Unlike the page's pause command, the tray's item leaves no line in the run log.
    save_persisted_config(*locked);
    publish(app, locked);
  } else if (item_id == kTrayQuit) {
    if (app.shell) app.shell->exit(0);
  }
  // Any other id (the status rows are disabled and never send one): nothing.
}

void on_tray_icon_event(App& app, const TrayIconEvent& event) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  const bool right_release =
      event.kind == K::click && event.button == B::right && event.state == TrayIconEvent::State::released;
  const bool left_double = event.kind == K::double_click && event.button == B::left;
  if (right_release || left_double) show_main_window(app);
  // A left click only opens the menu, which the backend does; everything else does nothing.
}

bool tray_has_host(const App& app) {
  std::shared_ptr<Tray> tray = app.tray;
  return tray && tray->view().host != TrayHost::none;
}

OJson tray_view_json(const TrayView& view) {
  OJson items = OJson::array();
  for (const auto& entry : view.menu) {
    OJson item = OJson::object();
    const bool sep = entry.kind == TrayMenuEntry::Kind::separator;
    item["id"] = sep ? std::string("separator") : entry.id;
    item["text"] = entry.text;
    item["enabled"] = sep ? false : entry.enabled;
    items.push_back(std::move(item));
  }
  OJson j = OJson::object();
  j["tooltip"] = view.tooltip;
  j["items"] = std::move(items);
  j["host"] = std::string(to_text(view.host));
  return j;
}

}  // namespace vesperly
