/*
 * Lets the control socket read the tray and press its menu items. A press calls the handler
 * directly, without passing through the backend. Both operations keep a reference to `app`, which
 * must outlive them.
 */
#include "tray/tray_control.h"

#include "shell/tray.h"
#include "tray/tray.h"

namespace vesperly {

void add_tray_control_ops(ControlOps& ops, App& app) {
  ops.add("tray", [&app](const Json&, ControlReply reply) {
    if (!app.tray) return reply(make_error("no tray"));
    reply(Json::parse(dump_compact(tray_view_json(app.tray->view()))));
  });

  ops.add("tray_click", [&app](const Json& req, ControlReply reply) {
    auto it = req.find("item");
    if (it == req.end() || !it->is_string()) return reply(make_error("`item` must be a menu id"));
    if (!app.tray) return reply(make_error("no tray"));
    const std::string item = it->get<std::string>();
    bool known = false;
    // The kind test keeps an empty `item` from matching a separator, whose id is empty. Disabled
    // rows count as known.
    for (const auto& entry : app.tray->view().menu) known = known || (entry.kind == TrayMenuEntry::Kind::item && entry.id == item);
    // A misspelt id would otherwise pass as a click that did nothing.
    if (!known) return reply(make_error("the tray menu has no item " + item));
    on_tray_menu_event(app, item);
    reply(Json(nullptr));
  });
}

}  // namespace vesperly
