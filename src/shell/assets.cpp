/*
 * Answers requests for the app's origin from a table of compressed files embedded in the program.
 * A request address becomes a path, the path becomes a short list of candidates, and the first one
 * found is unpacked and served. HTML pages also get a policy header built for that one response:
 * their nonce markers are replaced with fresh random numbers, and the same numbers are listed in
 * the header. Body and header must therefore come from the same call.
 */
#include "shell/assets.h"

#include <malloc.h>
#include <sys/random.h>

#include <brotli/decode.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "shell/permissions.h"
#include "shell/url.h"

namespace vesperly {

// The path must match a table entry exactly, including the leading "/" that normalize_asset_path
// adds. Each call unpacks the file into a new buffer.
std::optional<std::string> AssetSource::get_embedded_asset(std::string_view path) const {
  for (const auto& a : table_.assets) {
    if (a.path != path) continue;
    std::string out(a.original_size, '\0');
    std::size_t out_size = out.size();
    // The buffer has exactly the recorded size, so a longer result fails in the decoder and a
    // shorter one fails the size comparison. Either way the asset counts as absent.
    if (BrotliDecoderDecompress(a.size, a.data, &out_size, reinterpret_cast<std::uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != a.original_size) {
      return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

// The path is ignored: the table holds one list of script hashes, which every page receives.
std::vector<std::string> AssetSource::page_hashes(std::string_view) const {
  return {table_.script_hashes.begin(), table_.script_hashes.end()};
}

void keep_freed_memory_for_asset_buffers() {
#if defined(__GLIBC__)
  // Blocks below 32 MiB now normally come from the heap instead of their own mapping, and up to 64
  // MiB of free memory at its top is kept, so repeated unpacking can reuse pages instead of
  // returning them to the system.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

std::uint64_t system_random_u64() {
  std::uint64_t v = 0;
  auto* p = reinterpret_cast<unsigned char*>(&v);
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from the bytes already received.
  while (got < sizeof v) {
    const ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("no system random source: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return v;
}

namespace {
using Directive = std::pair<std::string, std::vector<std::string>>;

// Splits at ";" and then at spaces: "a b c; d" gives a with {b, c} and d with no sources. Empty
// parts, such as the one after a final ";", add nothing.
std::vector<Directive> split_policy(std::string_view text) {
  std::vector<Directive> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find(';', pos);
    std::string_view part = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && part[i] == ' ') ++i;
      std::size_t j = i;
      while (j < part.size() && part[j] != ' ') ++j;
      if (j > i) words.emplace_back(part.substr(i, j - i));
      i = j;
    }
    if (!words.empty()) {
      Directive d{words.front(), {words.begin() + 1, words.end()}};
      out.push_back(std::move(d));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

// Each marker gets its own number, written into the page and returned as a quoted nonce source.
// With no marker in the page, the list is empty and `random` is not called.
std::vector<std::string> replace_nonce_markers(std::string& page, std::string_view marker,
                                               const std::function<std::uint64_t()>& random) {
  std::vector<std::string> sources;
  for (auto pos = page.find(marker); pos != std::string::npos;) {
    const std::string n = std::to_string(random());
    page.replace(pos, marker.size(), n);
    sources.push_back("'nonce-" + n + "'");
    pos = page.find(marker, pos + n.size());
  }
  return sources;
}

void add_sources(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& nonces,
                 const std::vector<std::string>& hashes) {
  // With nothing to add, the directive is neither created nor changed, so the configured policy
  // stands as written.
  if (nonces.empty() && hashes.empty()) return;
  Directive* d = nullptr;
  for (auto& x : policy) {
    if (x.first == name) d = &x;
  }
  if (!d) d = &policy.emplace_back(std::string(name), std::vector<std::string>{});
  bool has_self = false;
  for (const auto& s : d->second) has_self = has_self || s == "'self'";
  // A directive created here would otherwise list only nonces and hashes, and the app's own script
  // or style files would be blocked.
  if (!has_self) d->second.push_back("'self'");
  d->second.insert(d->second.end(), nonces.begin(), nonces.end());
  d->second.insert(d->second.end(), hashes.begin(), hashes.end());
}
}  // namespace

// Changes `page` as well as returning the header value: after the call the page holds the numbers
// the header names. Directives keep their order in the text, and new ones go at the end.
std::string build_content_security_policy(std::string_view policy_text, const std::vector<std::string>& script_hashes,
                                          const std::vector<std::string>& style_hashes, std::string& page,
                                          const std::function<std::uint64_t()>& random) {
  auto policy = split_policy(policy_text);
  add_sources(policy, "script-src", replace_nonce_markers(page, kScriptNonceMarker, random), script_hashes);
  add_sources(policy, "style-src", replace_nonce_markers(page, kStyleNonceMarker, random), style_hashes);
  std::string out;
  for (const auto& [name, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

std::string AssetResponse::content_type() const { return header("Content-Type").value_or(""); }

std::optional<std::string> AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// For an address of the app origin ending in "/a/b/?x=1" the result is "a/b". An address outside
// that origin leaves the path empty and so gives "index.html".
std::string request_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  static const std::string prefix = std::string(kAppOrigin) + "/";
  std::string_view path;
  if (uri.substr(0, prefix.size()) == prefix) path = uri.substr(prefix.size() - 1);  // keeps the "/"
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoding comes after the query is cut off, so an encoded "?" stays part of the path.
  std::string decoded = percent_decode_utf8(path);
  if (decoded.empty()) return "index.html";
  return decoded.substr(1);
}

// Turns backslashes into slashes and collapses runs of them: "a//b\c" becomes "/a/b/c". Dot
// segments are not resolved; they are simply compared with the table's paths like other text.
std::string normalize_asset_path(std::string_view candidate) {
  std::string out = "/";
  for (char c : candidate) {
    if (c == '\\') c = '/';
    if (c == '/' && out.back() == '/') continue;
    out += c;
  }
  return out;
}

// The comparison is case-sensitive, and an unlisted ending is served as plain bytes.
std::string content_type_for(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json") || ends(".map")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".webp")) return "image/webp";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".txt")) return "text/plain";
  return "application/octet-stream";
}

AssetResponse serve_app_request(const AssetSource& source, std::string_view request_uri,
                                std::string_view requester_origin, const ServeSettings& settings) {
  const std::string path = request_path(request_uri);
  // For "settings" the tries are "settings", "settings.html", "settings/index.html" and then the
  // start page. An unknown path thus gets the start page with status 200, and the 500 below is
  // reached only when "index.html" cannot be served either.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  AssetResponse r;
  for (const auto& c : candidates) {
    const std::string found = normalize_asset_path(c);
    auto bytes = source.get_embedded_asset(found);
    if (!bytes) continue;
    r.body = std::move(*bytes);
    // The type of the file that is served: a route answered with the page is HTML.
    r.headers.emplace_back("Content-Type", content_type_for(found));
    if (requester_origin == kAppOrigin) r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    if (found.size() >= 5 && found.substr(found.size() - 5) == ".html") {
      // The body was moved into the response first because this call rewrites its markers in
      // place.
      r.headers.emplace_back("Content-Security-Policy",
                             build_content_security_policy(settings.policy_text, source.page_hashes(found), {},
                                                           r.body, settings.random));
    }
    return r;
  }
  r.status = 500;
  r.body = "no embedded asset answers " + normalize_asset_path(path);
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

}  // namespace vesperly
