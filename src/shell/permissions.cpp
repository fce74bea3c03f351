/*
 * Decides whether a caller may run a command. Loading expands each capability into grants filed
 * under the command names its permissions list, with allowed and denied commands in separate maps.
 * A check then looks up the command, sorts the caller's address into app origin or remote, and
 * tests the window label and address against the grants found. Denials are consulted first, and a
 * command that no grant covers is refused.
 */
#include "shell/permissions.h"

#include "shell/url.h"

namespace vesperly {
namespace {

std::string substitute(std::string text, std::string_view key, std::string_view value) {
  // The search resumes after the inserted value, so a value that itself contains the key is not
  // expanded again and the loop ends.
  for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size())) {
    text.replace(pos, key.size(), value);
  }
  return text;
}

// The window label must match before the address counts. A local caller is judged by the local
// flag alone and a remote one by the address patterns alone; an empty window list matches nobody.
bool grant_matches(const CommandGrant& g, const CallerInfo& caller, bool local) {
  bool window_ok = false;
  for (const auto& w : g.windows) window_ok = window_ok || label_matches(w, caller.label);
  if (!window_ok) return false;
  if (local) return g.local;
  for (const auto& p : g.remote) {
    if (p.matches(caller.url)) return true;
  }
  return false;
}

// A missing key yields an empty list, while a value of the wrong type is an error and fails the
// load.
Result<std::vector<std::string>> string_list(const Json& obj, std::string_view key) {
  std::vector<std::string> out;
  auto it = obj.find(key);
  if (it == obj.end()) return out;
  if (!it->is_array()) return make_error("`" + std::string(key) + "` must be a list of texts");
  for (const auto& v : *it) {
    if (!v.is_string()) return make_error("`" + std::string(key) + "` must be a list of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

std::string not_allowed_error(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}
std::string not_found_error(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string not_a_webview_window_error(std::string_view command) {
  return "command " + std::string(command) + " must be called from a webview window";
}

Result<AddressPattern> AddressPattern::parse(std::string_view text) {
  auto u = parse_url(text);
  if (!u || !u->has_authority || u->host.empty() || !u->userinfo.empty()) {
    return make_error("not an address pattern: " + std::string(text));
  }
  AddressPattern p;
  p.scheme = u->scheme;
  p.host = u->host;
  // A host of "*.example.com" is kept as "example.com" with the subdomain flag set. A star
  // anywhere else in the host is refused below.
  if (p.host.rfind("*.", 0) == 0) {
    p.any_subdomain = true;
    p.host = p.host.substr(2);
  }
  if (p.host.empty() || p.host.find('*') != std::string::npos) {
    return make_error("not an address pattern: " + std::string(text));
  }
  p.port = effective_port(*u);
  p.path = u->path.empty() ? "/" : u->path;
  return p;
}

bool AddressPattern::matches(std::string_view url) const {
  auto u = parse_url(url);
  if (!u || !u->has_authority || !u->userinfo.empty()) return false;
  if (u->scheme != scheme || effective_port(*u) != port) return false;
  if (any_subdomain) {
    // Any subdomain at any depth, never the bare domain: "<label>." before the domain.
    if (u->host.size() < host.size() + 2) return false;
    if (u->host.compare(u->host.size() - host.size(), host.size(), host) != 0) return false;
    // With "example.com" (11 characters), "a.example.com" has its dot at 13 - 11 - 1 = 1 and goes
    // on. "badexample.com" has the same ending but a "d" at index 2, so it fails.
    if (u->host[u->host.size() - host.size() - 1] != '.') return false;
    const std::string_view label(u->host.data(), u->host.size() - host.size() - 1);
    if (label.empty() || label.front() == '.' || label.find("..") != std::string_view::npos) return false;
  } else if (u->host != host) {
    return false;
  }
  if (path == "/*") return true;
  return (u->path.empty() ? std::string("/") : u->path) == path;
}

// An address that does not parse, or that carries user information or an explicit port, is not the
// app's own, and check then treats the caller as remote.
bool is_app_origin_url(std::string_view url) {
  auto u = parse_url(url);
  return u && u->scheme == kAppScheme && u->has_authority && u->userinfo.empty() && u->host == kAppHost &&
         !u->port;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with "*" only; window labels never carry other wildcards.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p, ++l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes after it. For
      // "a*c" against "abcc" the star first takes "b", then "bc", and the last "c" matches.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<PermissionTables> PermissionTables::from_text(std::string_view json_text, const PermissionSettings& settings) {
  auto parsed = parse_strict_json(json_text);
  if (!parsed) return make_error("permission tables: " + parsed.error());
  return from_json(parsed.value(), settings);
}

Result<PermissionTables> PermissionTables::from_json(const Json& data, const PermissionSettings& settings) {
  if (!data.is_object() || !data.contains("permissions") || !data["permissions"].is_object() ||
      !data.contains("capabilities") || !data["capabilities"].is_array()) {
    return make_error("permission tables: `permissions` (map) and `capabilities` (list) are required");
  }
  std::string domain = settings.platform_domain;
  // A negative port leaves the domain bare; with 8443 it becomes "domain:8443", and the port ends
  // up in the parsed pattern.
  if (settings.platform_port >= 0) domain += ":" + std::to_string(settings.platform_port);

  PermissionTables t;
  const Json& permissions = data["permissions"];
  for (const auto& cap : data["capabilities"]) {
    if (!cap.is_object()) return make_error("permission tables: a capability must be a map");
    CommandGrant grant;
    VESPERLY_TRY_ASSIGN(grant.windows, string_list(cap, "windows"));
    grant.local = cap.value("local", false);
    std::vector<std::string> remote;
    VESPERLY_TRY_ASSIGN(remote, string_list(cap, "remote"));
    for (const auto& r : remote) {
      auto p = AddressPattern::parse(substitute(r, "{platform_domain}", domain));
      if (!p) return make_error("permission tables: " + p.error());
      grant.remote.push_back(std::move(p.value()));
    }
    std::vector<std::string> ids;
    VESPERLY_TRY_ASSIGN(ids, string_list(cap, "permissions"));
    for (const auto& id : ids) {
      auto it = permissions.find(id);
      if (it == permissions.end() || !it->is_object()) {
        // An unknown id fails the whole load; skipping it could silently lose the denials it was
        // meant to bring.
        return make_error("permission tables: unknown permission `" + id + "`");
      }
      std::vector<std::string> allow, deny;
      VESPERLY_TRY_ASSIGN(allow, string_list(*it, "allow"));
      VESPERLY_TRY_ASSIGN(deny, string_list(*it, "deny"));
      // Allowed and denied commands get the same grant, so a denial applies only to this
      // capability's windows and addresses.
      for (const auto& c : allow) t.grants_[c].push_back(grant);
      for (const auto& c : deny) t.denials_[c].push_back(grant);
    }
  }
  return t;
}

// A matching denial wins over any grant, whatever order the capabilities were listed in.
Status PermissionTables::check(std::string_view command, const CallerInfo& caller) const {
  const bool local = is_app_origin_url(caller.url);
  if (auto d = denials_.find(command); d != denials_.end()) {
    for (const auto& g : d->second) {
      if (grant_matches(g, caller, local)) return make_error(not_allowed_error(command));
    }
  }
  if (auto it = grants_.find(command); it != grants_.end()) {
    for (const auto& g : it->second) {
      if (grant_matches(g, caller, local)) return ok_status();
    }
  }
  return make_error(not_allowed_error(command));
}

}  // namespace vesperly
