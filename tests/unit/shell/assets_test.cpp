/*
 * Checks how the interface files built into the program are looked up, decompressed and served
 * under the app's own address, and how the Content-Security-Policy header for the page is put
 * together. Most tests build a small Brotli table with FixtureTable, turn it into an AssetSource
 * and pass addresses to serve_app_request. The policy tests call build_content_security_policy
 * directly; it returns the header and rewrites nonce markers in the page it is given. The last
 * test runs over the table compiled into the build and compares its script hashes with hashes of
 * the decompressed bytes.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <deque>
#include <set>

#include "embedded/security_policy_txt.h"
#include "shell/app_context.h"
#include "shell/assets.h"

namespace vesperly {
namespace {

// A small table compressed the way the build compresses the real one.
class FixtureTable {
 public:
  FixtureTable(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [path, content] : files) add(path, content);
  }
  // Compresses the content and appends an entry that points into paths_ and data_, recording the
  // uncompressed length next to the compressed one.
  void add(const std::string& path, const std::string& content) {
    // size goes in as the capacity of the buffer and comes back as the number of bytes written,
    // which is why the string is cut to it afterwards. The extra 16 bytes are only headroom.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    paths_.push_back(path);
    data_.push_back(std::move(out));
    assets_.push_back({paths_.back(), reinterpret_cast<const unsigned char*>(data_.back().data()),
                       data_.back().size(), content.size()});
  }
  // A file whose stored bytes are not Brotli.
  void add_corrupt(const std::string& path) {
    paths_.push_back(path);
    data_.push_back("definitely not brotli");
    // The recorded size of 100 is arbitrary. The bytes cannot be decompressed, so a request for
    // this path has to fall back to another asset.
    assets_.push_back({paths_.back(), reinterpret_cast<const unsigned char*>(data_.back().data()),
                       data_.back().size(), 100});
  }
  // The entries point into this fixture, so it must outlive the source made from it, and files are
  // to be added before this call. The hash texts are views, so the strings behind them must live
  // as long.
  AssetSource source(std::vector<std::string_view> hashes = {}) {
    hashes_ = std::move(hashes);
    return AssetSource(EmbeddedAssetTable{assets_, hashes_});
  }

 private:
  // Deques, because appending at the end leaves existing elements where they are. In a vector,
  // growth would move the strings and the pointers held in assets_ would dangle.
  std::deque<std::string> paths_, data_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<std::string_view> hashes_;
};

const std::string kPage = "<!doctype html><title>晓笺</title><script type=module src=/assets/index-Ab-1.js></script>";
const std::string kEntry = "console.log('entry')";
const ServeSettings kSettings{"default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'"};

TEST(AppRequest, ResolvesAddressesToAssetsWithFallbacks) {
  FixtureTable files{{"/index.html", kPage},
                     {"/assets/index-Ab-1.js", kEntry},
                     {"/assets/app.css", "body{}"},
                     {"/docs.html", "<p>docs</p>"},
                     {"/guide/index.html", "<p>guide</p>"}};
  files.add_corrupt("/assets/broken.js");
  const auto source = files.source();
  struct Case {
    const char* uri;
    const std::string* body;  // nullptr: compare text below
    const char* text;
    const char* type;
  };
  // The path is normalised before lookup: it ends at the first ? or #, escapes are decoded,
  // backslashes count as slashes, repeated slashes collapse and a trailing slash is dropped.
  // "/assets/%5Cindex-Ab-1.js" thus becomes "/assets/\index-Ab-1.js", then
  // "/assets//index-Ab-1.js", then the real name. If that names nothing, the same name with
  // ".html" is found, as for docs, or "/index.html" below it, as for guide.
  const Case cases[] = {
      {"vesperly://app", &kPage, "", "text/html"},
      {"vesperly://app/", &kPage, "", "text/html"},
      {"vesperly://app/index.html", &kPage, "", "text/html"},
      {"vesperly://app/assets/index-Ab-1.js", &kEntry, "", "text/javascript"},
      {"vesperly://app/assets/index-Ab-1.js?v=2#x", &kEntry, "", "text/javascript"},
      {"vesperly://app/assets/index-Ab-1.js#x?v=2", &kEntry, "", "text/javascript"},
      {"vesperly://app/assets/index%2DAb-1.js", &kEntry, "", "text/javascript"},
      {"vesperly://app/assets/index-Ab-1.js/", &kEntry, "", "text/javascript"},
      {"vesperly://app/assets\\index-Ab-1.js", &kEntry, "", "text/javascript"},
      {"vesperly://app//assets///index-Ab-1.js", &kEntry, "", "text/javascript"},
      {"vesperly://app/assets/%5Cindex-Ab-1.js", &kEntry, "", "text/javascript"},
      {"vesperly://app/assets/app.css", nullptr, "body{}", "text/css"},
      {"vesperly://app/docs", nullptr, "<p>docs</p>", "text/html"},
      {"vesperly://app/guide", nullptr, "<p>guide</p>", "text/html"},
      {"vesperly://app/guide/", nullptr, "<p>guide</p>", "text/html"},
      // Nothing names these: the page is the last fallback, served as the page it is.
      {"vesperly://app/shelf", &kPage, "", "text/html"},
      {"vesperly://app/assets/missing-xyz.js", &kPage, "", "text/html"},
      {"vesperly://app/assets/broken.js", &kPage, "", "text/html"},
      {"vesperly://app/%FF%FE", &kPage, "", "text/html"},
      {"vesperly://app/../../etc/passwd", &kPage, "", "text/html"},
      // Another origin's address names no asset.
      {"vesperly://other/assets/index-Ab-1.js", &kPage, "", "text/html"},
      {"vesperly://appassets/index-Ab-1.js", &kPage, "", "text/html"},
  };
  for (const auto& c : cases) {
    const auto r = serve_app_request(source, c.uri, kAppOrigin, kSettings);
    EXPECT_EQ(r.status, 200) << c.uri;
    if (c.body) {
      // The page itself carries no nonce markers, so it is served byte for byte.
      EXPECT_EQ(r.body, *c.body) << c.uri;
    } else {
      EXPECT_EQ(r.body, c.text) << c.uri;
    }
    // The type follows the file actually served, not the address: "/assets/missing-xyz.js" gets
    // the page and therefore text/html.
    EXPECT_EQ(r.content_type(), c.type) << c.uri;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), "vesperly://app") << c.uri;
    // Only HTML answers carry the policy; scripts and style sheets are sent without it.
    EXPECT_EQ(r.header("Content-Security-Policy").has_value(), std::string(c.type) == "text/html") << c.uri;
  }
}

TEST(AppRequest, PercentDecodingKeepsBadBytesAsReplacementCharacters) {
  EXPECT_EQ(request_path("vesperly://app/a%2Db"), "a-b");
  // Three escapes make up one character, so the bytes have to be decoded first and checked as
  // UTF-8 afterwards.
  EXPECT_EQ(request_path("vesperly://app/%E6%99%93"), "晓");
  EXPECT_EQ(request_path("vesperly://app/x%FFy"), "x\xEF\xBF\xBDy");
  // A sequence cut short after two of its three bytes gives a single replacement character, not
  // one per byte.
  EXPECT_EQ(request_path("vesperly://app/%E6%99"), "\xEF\xBF\xBD");
  // A percent sign without two hex digits after it is kept as ordinary text.
  EXPECT_EQ(request_path("vesperly://app/100%"), "100%");
  EXPECT_EQ(request_path("vesperly://app/%zz"), "%zz");
}

TEST(AppRequest, TableWithoutThePageAnswersUnknownAddressesWith500) {
  FixtureTable files{{"/assets/a.js", "1"}};
  const auto source = files.source();
  for (const char* uri : {"vesperly://app/", "vesperly://app/shelf", "vesperly://app/assets/b.js"}) {
    // The page is the last fallback, so without it an unknown address has nothing left to serve.
    // The answer is plain text with an explanation and no policy.
    const auto r = serve_app_request(source, uri, kAppOrigin, kSettings);
    EXPECT_EQ(r.status, 500) << uri;
    EXPECT_EQ(r.content_type(), "text/plain; charset=utf-8");
    EXPECT_FALSE(r.body.empty());
    EXPECT_FALSE(r.header("Content-Security-Policy"));
  }
  // A missing page does not affect files that the table does hold.
  EXPECT_EQ(serve_app_request(source, "vesperly://app/assets/a.js", kAppOrigin, kSettings).status, 200);
}

TEST(AppRequest, AllowOriginOnlyForTheAppsOwnOrigin) {
  FixtureTable files{{"/index.html", kPage}};
  const auto source = files.source();
  // The origin has to match as a whole: the last entry begins with the app's origin but is a
  // different one. "null" is what browsers send for an opaque origin.
  for (const char* origin : {"https://www.douyin.com", "null", "", "vesperly://app.evil"}) {
    EXPECT_FALSE(serve_app_request(source, "vesperly://app/", origin, kSettings).header("Access-Control-Allow-Origin"))
        << origin;
  }
}

// Returns the sources listed after a directive, in order. In "script-src 'self'; img-src x" the
// part runs from index 11 to the semicolon at 17, which gives "'self'". A directive that is absent
// and one without sources both give an empty list.
std::vector<std::string> sources_of(const std::string& policy, const std::string& directive) {
  const auto start = policy.find(directive + " ");
  if (start == std::string::npos) return {};
  auto end = policy.find(';', start);
  std::string part = policy.substr(start + directive.size() + 1, end == std::string::npos ? std::string::npos
                                                                                            : end - start - directive.size() - 1);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < part.size()) {
    auto j = part.find(' ', i);
    if (j == std::string::npos) j = part.size();
    // Skips the empty pieces that leading or doubled spaces would produce.
    if (j > i) out.push_back(part.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

TEST(ContentSecurityPolicy, ShippedPolicyGetsOneHashPerScriptAndSelfOnce) {
  const std::string text = fill_policy_text(security_policy_txt, "https://cloud.example");
  std::string page = "<html></html>";
  const std::vector<std::string> hashes = {"'sha256-AAAA'", "'sha256-BBBB'"};
  const std::string header = build_content_security_policy(text, hashes, {}, page);
  for (const char* d : {"default-src", "script-src", "style-src", "img-src", "font-src", "connect-src", "object-src",
                        "base-uri"}) {
    EXPECT_FALSE(sources_of(header, d).empty()) << d;
  }
  const auto script = sources_of(header, "script-src");
  EXPECT_EQ(std::count(script.begin(), script.end(), "'self'"), 1);
  // The policy's own sources keep their order and come first; the hashes follow in the order
  // given. 'self' is already present and is not added again.
  const std::vector<std::string> expected = {"'self'", "'unsafe-inline'", "vesperly:", "vesperly://app",
                                             "'sha256-AAAA'", "'sha256-BBBB'"};
  EXPECT_EQ(script, expected);
  // The page has no style marker, so the style directive must come out exactly as it was written.
  EXPECT_EQ(sources_of(header, "style-src"), sources_of(text, "style-src"));
  EXPECT_EQ(sources_of(header, "connect-src").back(), "https://cloud.example");
  EXPECT_EQ(header.find('{'), std::string::npos) << "a placeholder was left in " << header;
  EXPECT_EQ(page, "<html></html>");
}

TEST(ContentSecurityPolicy, EachNonceMarkerGetsItsOwnNumber) {
  // The counter is raised before it is returned, so the first marker gets 42. Fixed numbers make
  // the page and the header comparable word for word.
  std::uint64_t next = 41;
  auto counter = [&] { return ++next; };
  std::string page = std::string("<script nonce=") + std::string(kScriptNonceMarker) + "></script><script nonce=" +
                     std::string(kScriptNonceMarker) + "></script><style nonce=" + std::string(kStyleNonceMarker) +
                     "></style>";
  const std::string header =
      build_content_security_policy("default-src 'self'; style-src 'unsafe-inline'", {"'sha256-X'"}, {}, page, counter);
  // The markers are replaced in the page itself, and the same numbers must appear in the header,
  // or the browser would not match the elements to the policy.
  EXPECT_EQ(page, "<script nonce=42></script><script nonce=43></script><style nonce=44></style>");
  // The given policy has no script-src, so one is created with 'self', followed by the nonces and
  // then the hash.
  const std::vector<std::string> script = {"'self'", "'nonce-42'", "'nonce-43'", "'sha256-X'"};
  EXPECT_EQ(sources_of(header, "script-src"), script);
  // An existing directive keeps its source and gains 'self' and the nonce behind it.
  const std::vector<std::string> style = {"'unsafe-inline'", "'self'", "'nonce-44'"};
  EXPECT_EQ(sources_of(header, "style-src"), style);

  // With the system's random source, two markers in one response never share a number.
  std::string twice = std::string(kScriptNonceMarker) + " " + std::string(kScriptNonceMarker);
  // The returned header is not needed here, since the result to check is the rewritten text.
  build_content_security_policy("script-src 'self'", {}, {}, twice);
  const auto space = twice.find(' ');
  EXPECT_NE(twice.substr(0, space), twice.substr(space + 1));
  EXPECT_EQ(twice.find(kScriptNonceMarker), std::string::npos);
}

TEST(ContentSecurityPolicy, NoHashesAndNoMarkersLeaveThePolicyAsWritten) {
  std::string page = "<p>";
  // With nothing to add, no script-src or style-src is created and the text comes back unchanged.
  EXPECT_EQ(build_content_security_policy("default-src 'self'; img-src https:", {}, {}, page),
            "default-src 'self'; img-src https:");
}

// Builds the source expression a policy uses for a script: the SHA-256 digest in base64, in single
// quotes. The 32-byte digest encodes to 44 characters, so the 64-byte buffer also has room for the
// terminating zero.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// The table compiled into this build: every script file has exactly one hash, computed from the
// bytes that are served, and every file decompresses to its recorded size.
TEST(EmbeddedInterface, EveryScriptFileOfTheBuildHasItsHash) {
  const AssetSource source(embedded_asset_table());
  // A multiset, so that two script files with identical content require two equal hashes and a
  // surplus hash is noticed as well.
  std::multiset<std::string> expected;
  for (const auto& a : source.table().assets) {
    const auto bytes = source.get_embedded_asset(a.path);
    ASSERT_TRUE(bytes) << a.path;
    EXPECT_EQ(bytes->size(), a.original_size);
    EXPECT_EQ(a.path.front(), '/');
    if (a.path.ends_with(".js")) expected.insert(sha256_source(*bytes));
  }
  std::multiset<std::string> actual(source.table().script_hashes.begin(), source.table().script_hashes.end());
  EXPECT_EQ(actual, expected);
  // The opening quote and "sha256-" take 8 characters, the base64 text 44 and the closing quote 1,
  // which makes 53.
  for (const auto& h : actual) EXPECT_EQ(h.size(), 53u) << h;
  // The compiled table may lack the page. The answer would then be a 500 without a policy header,
  // and there would be nothing to dereference below.
  if (source.get_embedded_asset("/index.html")) {
    const auto r = serve_app_request(source, "vesperly://app/", kAppOrigin, kSettings);
    // The 2 stands for 'self' and 'unsafe-inline' from kSettings; each script file adds one hash.
    // The count holds only while the page has no script nonce markers, because each of those would
    // add a source.
    EXPECT_EQ(sources_of(*r.header("Content-Security-Policy"), "script-src").size(), 2 + expected.size());
  }
}

}  // namespace
}  // namespace vesperly
