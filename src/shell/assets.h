#pragma once
// The embedded web interface: a table of Brotli-compressed files keyed by path, built from the
// web build's output when the program is built (tools/asset_table.cpp), and the rules that
// answer a request of the app scheme from it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesperly {

struct EmbeddedAsset {
  std::string_view path;  // begins with "/"
  const unsigned char* data;
  std::size_t size;             // compressed
  std::size_t original_size;    // decompressed
};

// What the generator emits: the files and the SHA-256 hash sources ("'sha256-...'") of the
// script files, computed from the bytes that are served.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;
};

// The table compiled into this program.
EmbeddedAssetTable embedded_asset_table();

class AssetSource {
 public:
  explicit AssetSource(EmbeddedAssetTable table) : table_(table) {}

  // The decompressed bytes, or nothing when the path is not in the table or does not decompress.
  std::optional<std::string> get_embedded_asset(std::string_view path) const;
  // The script hashes (the page has no hashes of its own: no inline scripts).
  std::vector<std::string> page_hashes(std::string_view page_path) const;
  const EmbeddedAssetTable& table() const { return table_; }

 private:
  EmbeddedAssetTable table_;
};

// Every app-scheme request decompresses its file into a fresh buffer of up to a few hundred
// kilobytes. Keeping freed heap memory in the process (instead of unmapping it and faulting it
// in again on the next request) makes that several times cheaper. Called once at start-up.
void keep_freed_memory_for_asset_buffers();

// 64 random bits from the system's cryptographic source.
std::uint64_t system_random_u64();

inline constexpr std::string_view kScriptNonceMarker = "__VESPERLY_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceMarker = "__VESPERLY_STYLE_NONCE__";

// Builds the Content-Security-Policy header of one HTML response: the policy text plus the
// page's script and style hashes, and a fresh nonce for every marker in `page`, which is
// rewritten in place with the numbers.
std::string build_content_security_policy(std::string_view policy_text, const std::vector<std::string>& script_hashes,
                                          const std::vector<std::string>& style_hashes, std::string& page,
                                          const std::function<std::uint64_t()>& random = system_random_u64);

struct AssetResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::string content_type() const;
  std::optional<std::string> header(std::string_view name) const;
};

struct ServeSettings {
  std::string policy_text;  // with the origins already filled in
  std::function<std::uint64_t()> random = system_random_u64;
};

// Answers a request of the app scheme. `requester_origin` is the origin of the page of the
// requesting window; only the app's own origin gets Access-Control-Allow-Origin.
AssetResponse serve_app_request(const AssetSource& source, std::string_view request_uri,
                                std::string_view requester_origin, const ServeSettings& settings);

// The candidate path of a request address after cutting, decoding and stripping (for tests).
std::string request_path(std::string_view request_uri);
// "/" + candidate with "\" read as "/" and repeated separators collapsed.
std::string normalize_asset_path(std::string_view candidate);
std::string content_type_for(std::string_view path);

}  // namespace vesperly
