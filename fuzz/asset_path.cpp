// Requests of the app scheme, as any page of the main window (or a hostile one that found the
// scheme) may make them: the address is cut, percent-decoded and normalised, and answered
// only from the embedded table. The first byte picks the requesting origin; the rest is the
// address. Whatever the address, the answer is one of the table's files or the fixed 500
// answer, and only the app's own origin is granted access.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "fuzz_check.h"
#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/url.h"

namespace {

using namespace vesperly;

struct Table {
  std::vector<std::string> paths;
  std::vector<std::string> originals;
  std::vector<std::string> compressed;
  std::vector<EmbeddedAsset> assets;
  std::vector<std::string_view> hashes{"'sha256-AAAA'"};

  Table() {
    add("/index.html", "<!doctype html><script nonce=\"__VESPERLY_SCRIPT_NONCE__\"></script>");
    add("/assets/app-1a2b.js", "console.log(1)");
    add("/assets/style.css", "body{}");
    add("/docs/index.html", "<p>docs</p>");
    add("/notes.txt", "plain");
    add("/data.bin", "");
    for (std::size_t i = 0; i < paths.size(); ++i) {
      assets.push_back({paths[i], reinterpret_cast<const unsigned char*>(compressed[i].data()), compressed[i].size(),
                        originals[i].size()});
    }
  }
  void add(std::string path, std::string body) {
    std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    std::size_t n = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                          reinterpret_cast<const std::uint8_t*>(body.data()), &n,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(n);
    paths.push_back(std::move(path));
    originals.push_back(std::move(body));
    compressed.push_back(std::move(out));
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kOrigins[] = {"vesperly://app", "https://www.douyin.com", "", "vesperly://app.evil",
                                         "null"};
  const std::string_view origin = kOrigins[data[0] % 5];
  const std::string uri(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Table& t = table();
  const AssetSource source(EmbeddedAssetTable{t.assets, t.hashes});
  ServeSettings settings{"default-src 'self'; script-src 'self'", [] { return std::uint64_t{42}; }};
  const AssetResponse r = serve_app_request(source, uri, origin, settings);

  FUZZ_CHECK(!r.headers.empty() && r.headers.front().first == "Content-Type");
  FUZZ_CHECK(r.header("Access-Control-Allow-Origin").has_value() == (r.status == 200 && origin == kAppOrigin));
  if (r.status == 200) {
    bool known = false;
    for (const auto& body : t.originals) known = known || body == r.body;
    if (r.body.find("nonce=\"42\"") != std::string::npos) known = true;
    FUZZ_CHECK(known);
  } else {
    FUZZ_CHECK(r.status == 500);
    FUZZ_CHECK(r.body.starts_with("no embedded asset answers /"));
  }

  const std::string path = request_path(uri);
  FUZZ_CHECK(is_valid_utf8(path));
  const std::string normal = normalize_asset_path(path);
  FUZZ_CHECK(normal.starts_with("/"));
  FUZZ_CHECK(normal.find("//") == std::string::npos);
  FUZZ_CHECK(normal.find('\\') == std::string::npos);
  FUZZ_CHECK(is_valid_utf8(percent_decode_utf8(uri)));
  if (auto u = parse_url(uri)) (void)effective_port(*u);
  return 0;
}
