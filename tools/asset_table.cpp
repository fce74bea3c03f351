// Build-time generator of the embedded asset table.
//
//   asset_table DIST_DIR OUTPUT.cpp
//
// Every file under DIST_DIR is compressed with Brotli and written into OUTPUT.cpp under its
// path relative to DIST_DIR ("/" separators, leading "/"); every ".js" file also gets the
// SHA-256 hash source "'sha256-<base64>'" of its uncompressed bytes, which are exactly the
// bytes the app scheme serves. A missing DIST_DIR gives an empty table (and a warning), so
// builds without the web interface still link.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;
  std::string original;
  std::string compressed;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return s.str();
}

std::string brotli(const std::string& in) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// A C++ string literal of arbitrary bytes (octal escapes keep it independent of the encoding).
std::string literal(std::string_view s) {
  std::string out = "\"";
  int col = 0;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++col;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      col += 4;
    }
    if (col > 100) {
      out += "\"\n\"";
      col = 0;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_table DIST_DIR OUTPUT.cpp\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  try {
    std::vector<Entry> entries;
    if (fs::is_directory(dist)) {
      for (const auto& f : fs::recursive_directory_iterator(dist)) {
        if (!f.is_regular_file()) continue;
        std::string rel = fs::relative(f.path(), dist).generic_string();
        Entry e{"/" + rel, read_file(f.path()), {}};
        e.compressed = brotli(e.original);
        entries.push_back(std::move(e));
      }
    } else {
      std::cerr << "asset_table: warning: " << dist << " does not exist; the interface table is empty\n";
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

    std::ostringstream o;
    o << "// Generated at build time by tools/asset_table.cpp from " << dist.generic_string() << ". Do not edit.\n"
      << "#include \"shell/assets.h\"\n\nnamespace vesperly {\nnamespace {\n";
    std::vector<std::string> hashes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      o << "constexpr char kData" << i << "[] =\n" << literal(entries[i].compressed) << ";\n";
      const auto& p = entries[i].path;
      if (p.size() > 3 && p.compare(p.size() - 3, 3, ".js") == 0) hashes.push_back(sha256_source(entries[i].original));
    }
    o << "const EmbeddedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      o << "  {" << literal(entries[i].path) << ", reinterpret_cast<const unsigned char*>(kData" << i << "), "
        << entries[i].compressed.size() << ", " << entries[i].original.size() << "},\n";
    }
    if (entries.empty()) o << "  {\"\", nullptr, 0, 0},\n";
    o << "};\nconst std::string_view kScriptHashes[] = {\n";
    for (const auto& h : hashes) o << "  " << literal(h) << ",\n";
    if (hashes.empty()) o << "  \"\",\n";
    o << "};\n}  // namespace\n\n"
      << "EmbeddedAssetTable embedded_asset_table() {\n"
      << "  return {std::span<const EmbeddedAsset>(kAssets, " << entries.size() << "),\n"
      << "          std::span<const std::string_view>(kScriptHashes, " << hashes.size() << ")};\n}\n\n"
      << "}  // namespace vesperly\n";

    const fs::path tmp = output.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << o.str();
      if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, output);
    std::cout << "asset_table: " << entries.size() << " files, " << hashes.size() << " script hashes\n";
  } catch (const std::exception& e) {
    std::cerr << "asset_table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
