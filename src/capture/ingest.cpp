#include "capture/ingest.h"

#include <charconv>
#include <limits>

#include "capture/capture_export.h"
#include "capture/item_parser.h"
#include "capture/sync_run.h"
#include "core/clock.h"
#include "core/constants.h"
#include "core/text.h"
#include "shell/publish.h"
#include "shell/shell.h"
#include "shell/url.h"

namespace vesperly {
namespace {

// An https address with a host and no user part, read by the one address reader the
// permission check uses, so that both judge the same host and port.
std::optional<ParsedUrl> https_address(std::string_view url) {
  auto u = parse_url(url);
  if (!u || u->scheme != "https" || !u->has_authority || u->host.empty() || !u->userinfo.empty()) {
    return std::nullopt;
  }
  return u;
}

bool has_stage(const AppStateInner& s, std::initializer_list<std::string_view> stages) {
  for (auto st : stages) {
    if (s.stage == st) return true;
  }
  return false;
}

void count_path(AppStateInner& s, const std::string& path) {
  if (s.endpoint_counts.size() >= kMaxEndpointKeys) return;
  s.endpoint_counts[path] += 1;
}

const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// An integer that fits a signed 64-bit number. nlohmann counts unsigned numbers as integers
// too, so the unsigned form is tested first.
std::optional<std::int64_t> signed_integer(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// What a list page says, or why it was refused.
struct ListPage {
  std::optional<std::string> reason;
  std::vector<CapturedItem> items;
  std::optional<bool> has_more;
  std::optional<std::string> cursor;
};

ListPage read_list_page(std::string_view body, const std::string& path, std::string_view captured_at) {
  ListPage page;
  const std::string_view text = trim_unicode(body);
  if (text.empty()) {
    page.reason = std::string(ingest_texts::kEmptyBodyReason);
    return page;
  }
  // One parse into a tree, without exceptions. nlohmann parses iteratively and frees deep
  // values without recursion, and only fixed depths of the tree are walked below, so hostile
  // nesting costs no stack. A key given twice keeps its last value; a byte-order mark is not
  // JSON here.
  const Json root = text.starts_with("\xEF\xBB\xBF") ? Json(Json::value_t::discarded)
                                                      : Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) {
    if (text.find("verify") != std::string_view::npos || text.find("captcha") != std::string_view::npos ||
        text.starts_with("<")) {
      page.reason = std::string(ingest_texts::kNonJsonReason);
    }
    return page;
  }

  const auto code = signed_integer(member(root, "status_code"));
  std::string message;
  if (const Json* m = member(root, "status_msg"); m && m->is_string()) message = m->get<std::string>();
  if (code && *code != 0) page.reason = "DOUYIN_STATUS_" + std::to_string(*code) + ": " + message;
  if (member(root, "verify_check") || message.find("验证") != std::string::npos ||
      message.find("频繁") != std::string::npos) {
    page.reason = "DOUYIN_RISK_GATE: " + message;
  }

  if (const Json* more = member(root, "has_more")) {
    if (more->is_boolean()) {
      page.has_more = more->get<bool>();
    } else if (auto n = signed_integer(more)) {
      page.has_more = *n != 0;
    }
  }
  if (const Json* c = member(root, "cursor")) {
    if (c->is_string()) {
      page.cursor = c->get<std::string>();
    } else if (auto n = signed_integer(c)) {
      page.cursor = std::to_string(*n);
    }
  }

  const Json* list = member(root, "aweme_list");
  if (list && list->is_array()) {
    // Items after the 60th valid one are dropped anyway, so they are not parsed.
    for (const auto& element : *list) {
      if (page.items.size() == kMaxItemsPerPage) break;
      if (auto item = parse_aweme_item(element, path, captured_at)) page.items.push_back(std::move(*item));
    }
  } else if (const Json* detail = member(root, "aweme_detail")) {
    if (auto item = parse_aweme_item(*detail, path, captured_at)) page.items.push_back(std::move(*item));
  }
  return page;
}

void ingest_list_page(AppStateInner& s, const HookPayload& payload, ListPage page, IngestOutcome& out) {
  count_path(s, payload.path);

  if (page.reason) {
    s.risk_events += 1;
    s.active_scenario = MockScenario::risk_paused;
    s.last_risk_reason = truncate_chars(*page.reason, kMaxRiskReasonChars);
    set_stage(s, "scenario_risk_paused", ingest_texts::kRefusedTitle, ingest_texts::kRefusedSubtitle);
    out.window = IngestOutcome::WindowAction::show;
    return;
  }

  std::size_t added = 0;
  for (auto& item : page.items) {
    std::string id = item.aweme_id;
    if (!s.items.emplace(id, std::move(item))) continue;  // a known id changes nothing
    s.item_order.push_back(std::move(id));
    ++added;
  }
  if (added > 0) s.pages_captured += 1;

  if (!s.list_done) {
    const std::uint64_t total = s.items.size();
    set_stage(s, "syncing_list",
              "正在后台同步收藏（" + std::to_string(total) + " / " + std::to_string(s.target_count) + "）",
              ingest_texts::kProgressSubtitle);
    if (total >= s.target_count) {
      s.list_done = true;
      out.start_registration = true;
    } else if (page.has_more == true) {
      // Without a cursor the page function is still nudged: it ignores the cursor, and the
      // platform page knows its own position.
      out.next_cursor = page.cursor.value_or("");
    } else if (page.has_more == false) {
      s.list_done = true;
      out.start_registration = true;
    }
  }
  write_capture_export(s);
}

}  // namespace

bool is_platform_page_address(std::string_view url) {
  const Endpoints& ep = endpoints();
  auto page = https_address(url);
  auto origin = https_address(ep.platform_origin);
  if (!page || !origin || effective_port(*page) != effective_port(*origin)) return false;
  const std::string& domain = ep.platform_domain;
  if (page->host == domain) return true;
  return page->host.size() > domain.size() + 1 && page->host.ends_with(domain) &&
         page->host[page->host.size() - domain.size() - 1] == '.';
}

IngestOutcome ingest_locked(AppStateInner& s, const HookPayload& payload, std::string_view captured_at) {
  IngestOutcome out;
  out.generation = s.sync_generation;
  out.trigger = s.trigger;
  out.show_main = s.trigger != "scheduled";
  out.publish = true;

  if (payload.kind == "auth") {
    if (has_stage(s, {"checking_session", "waiting_login", "idle"})) {
      set_stage(s, "syncing_list", ingest_texts::kSyncingTitle, ingest_texts::kAuthSubtitle);
    }
    push_log(s, ingest_texts::kAuthLog);
    out.window = IngestOutcome::WindowAction::hide;
  } else if (payload.kind == "risk") {
    s.risk_events += 1;
    s.active_scenario = MockScenario::risk_paused;
    s.last_risk_reason = std::string(ingest_texts::kSliderReason);
    set_stage(s, "scenario_risk_paused", ingest_texts::kSliderTitle, ingest_texts::kSliderSubtitle);
    push_log(s, ingest_texts::kSliderLog);
    out.window = IngestOutcome::WindowAction::show;
  } else if (payload.kind == "risk_cleared") {
    s.active_scenario.reset();
    set_stage(s, "syncing_list", "确认已通过，继续安静同步（已收 " + std::to_string(s.items.size()) + " 条）",
              ingest_texts::kClearedSubtitle);
    push_log(s, ingest_texts::kClearedLog);
    out.window = IngestOutcome::WindowAction::hide;
    // The platform page does not load the next page by itself once the check is gone.
    if (!s.list_done) out.next_cursor = "";
  } else if (payload.kind == "diag") {
    count_path(s, payload.path);
  } else if (payload.kind == "capture") {
    if (payload.path.find(kListPageMarker) == std::string::npos) {
      out.publish = false;
      return out;
    }
    s.list_pages_seen += 1;
    ListPage page = read_list_page(payload.body, payload.path, captured_at);
    if (s.stage == "scenario_risk_paused") {
      // A refused page while paused changes nothing. An accepted one shows that the platform
      // serves the list again, which no "risk_cleared" may ever report when the pause came from
      // a refused page (an empty body, a status code: no dialog): the pause ends as that message
      // would end it. A pause for a dialog still on screen waits for the dialog to go.
      const bool dialog_pause = s.last_risk_reason == ingest_texts::kSliderReason;
      if (page.reason || s.list_done || dialog_pause) {
        out.publish = false;
        return out;
      }
      s.active_scenario.reset();
      push_log(s, ingest_texts::kClearedLog);
      out.window = IngestOutcome::WindowAction::hide;
    }
    ingest_list_page(s, payload, std::move(page), out);
  }
  return out;
}

CommandOutcome ingest_xhr_capture(App& app, const CallerInfo& caller, const HookPayload& payload) {
  if (caller.label != kLoginWindowLabel || !is_platform_page_address(caller.url)) {
    return make_error(std::string(kUnauthorizedCallerWindow));
  }
  if (payload.body.size() > kMaxCaptureBodyBytes || payload.path.size() > kMaxCapturePathBytes) {
    return make_error(std::string(kCapturePayloadTooLarge));
  }
  const std::string captured_at = rfc3339_local(program_clock().now());

  auto locked = app.state->lock();
  // No run, or a message from a login window that an older run left behind: nothing to do.
  if (!locked->sync_running || locked->login_window_generation != locked->sync_generation) return OJson(nullptr);
  IngestOutcome out = ingest_locked(*locked, payload, captured_at);
  if (!out.publish) return OJson(nullptr);
  CaptureSnapshot snapshot = build_capture_snapshot(*locked);
  locked.unlock();

  const std::string label(kLoginWindowLabel);
  if (app.shell) {
    if (out.window == IngestOutcome::WindowAction::show) {
      app.shell->show_window(label);
      app.shell->focus_window(label);
    } else if (out.window == IngestOutcome::WindowAction::hide) {
      hide_window_then_show_main(app, label, out.show_main);
    }
  }
  emit_capture_updated(app, snapshot);

  if (out.start_registration) {
    if (app.shell) {
      app.shell->call_function(label, "if (typeof window.__vesperlyMarkDone === 'function') window.__vesperlyMarkDone();\nreturn null;",
                               Json::object(), [](Result<Json>) {});
      app.shell->close_window(label);
    }
    if (app.start_registration) app.start_registration(out.trigger, out.generation);
  } else if (out.next_cursor && app.runtime) {
    app.runtime->spawn(fetch_next_page_task(app, std::move(*out.next_cursor), out.generation));
  }
  return OJson(nullptr);
}

}  // namespace vesperly
