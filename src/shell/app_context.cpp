/*
 * Builds the application context from the embedded configuration, permission and policy texts. The
 * cloud address is first reduced to its origin, which then fills the policy text; page responses
 * later extend that policy with their own sources. A text that cannot be read becomes an error
 * result instead of a partly filled context.
 */
#include "shell/app_context.h"

#include "embedded/application_json.h"
#include "embedded/permissions_json.h"
#include "embedded/security_policy_txt.h"
#include "shell/url.h"

namespace vesperly {
namespace {
// The search resumes after the inserted value, so a value that contains the key is not expanded
// again and the loop ends. The key must not be empty.
std::string replace_all(std::string text, std::string_view key, std::string_view value) {
  for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size())) {
    text.replace(pos, key.size(), value);
  }
  return text;
}
}  // namespace

std::string https_origin_of(std::string_view base_url) {
  auto u = parse_url(base_url);
  if (!u || u->scheme != "https" || u->host.empty() || !u->userinfo.empty()) return {};
  std::string out = "https://" + u->host;
  if (u->port) out += ":" + std::to_string(*u->port);
  return out;
}

std::string fill_policy_text(std::string_view text, std::string_view cloud_origin) {
  std::string t(text);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  // The scheme marker gets a trailing colon, the form a policy source needs; the origins go in as
  // they are.
  t = replace_all(std::move(t), "{app_scheme}", std::string(kAppScheme) + ":");
  t = replace_all(std::move(t), "{app_origin}", kAppOrigin);
  // An empty origin just removes the marker. The spaces left around it do no harm, because the
  // policy is later split into words.
  return replace_all(std::move(t), "{cloud_origin}", cloud_origin);
}

Result<AppContext> generated_context(EmbeddedAssetTable assets, const AppContextSettings& settings) {
  auto parsed = parse_strict_json(application_json);
  if (!parsed) return make_error("application configuration: " + parsed.error());
  const Json& cfg = parsed.value();
  // `at` and `get` throw on a missing key or a wrong type; the catch below turns that into the
  // error result.
  try {
    const Json& w = cfg.at("windows").at(0);
    MainWindowConfig main;
    main.spec.label = w.at("label").get<std::string>();
    main.spec.title = w.at("title").get<std::string>();
    main.spec.url = std::string(kAppOrigin) + "/" + w.at("url").get<std::string>();
    main.spec.width = w.at("width").get<int>();
    main.spec.height = w.at("height").get<int>();
    main.spec.visible = w.at("visible").get<bool>();
    main.min_width = w.at("min_width").get<int>();
    main.min_height = w.at("min_height").get<int>();
    main.focus = w.at("focus").get<bool>();
    main.zoom_hotkeys = w.at("zoom_hotkeys").get<bool>();

    PermissionSettings ps{settings.platform_domain, settings.platform_port};
    auto perms = PermissionTables::from_text(permissions_json, ps);
    if (!perms) return make_error(perms.error());

    return AppContext{cfg.at("product_name").get<std::string>(),
                      cfg.at("version").get<std::string>(),
                      cfg.at("identifier").get<std::string>(),
                      std::move(main),
                      fill_policy_text(security_policy_txt, https_origin_of(settings.cloud_base_url)),
                      std::move(perms.value()),
                      AssetSource(assets)};
  } catch (const std::exception& e) {
    return make_error(std::string("application configuration: ") + e.what());
  }
}

}  // namespace vesperly
