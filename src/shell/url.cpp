/*
 * Cuts an absolute address into parts and decodes percent escapes. parse_url copies slices as
 * written, lowering only the scheme, and gives nullopt for what it refuses; effective_port then
 * reads its result. percent_decode_utf8 stands apart: parse_url never calls it, so the parts are
 * still escaped.
 */
#include "shell/url.h"

#include <cctype>

namespace vesperly {
namespace {
bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Gives -1 for anything but a hex digit, which makes the decoder keep that "%" as it stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Copies `bytes` to `out`, replacing every ill-formed UTF-8 sequence by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    // The smallest code point that needs this length. Anything lower is an overlong form: C0 AF
    // yields 0x2F, below 0x80, and is replaced.
    unsigned min_cp = 0;
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, min_cp = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, min_cp = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, min_cp = 0x10000;
    } else {
      append_replacement(out);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: for E2 82 AC the mask is 0x0F, leaving 2, and the
    // two following bytes bring it to 0x20AC.
    unsigned cp = b0 & (0xFF >> (len + 1));
    std::size_t j = 1;
    for (; j < len && i + j < bytes.size(); ++j) {
      const auto b = static_cast<unsigned char>(bytes[i + j]);
      if ((b & 0xC0) != 0x80) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (j < len || cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      append_replacement(out);
      // Skips only the bytes that were accepted, so the one that broke the sequence is read
      // afresh: E2 82 41 gives one U+FFFD, then "A".
      i += j == 0 ? 1 : j;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
}
}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  ParsedUrl u;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(text[i])) return std::nullopt;
    u.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  for (char c : text) {
    const auto uc = static_cast<unsigned char>(c);
    if (uc <= 0x20 || uc == 0x7F) return std::nullopt;  // no spaces or controls anywhere
  }
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first, then the query, so a "?" after "#" stays in the fragment and a "/" or
  // "@" in either cannot shift the host.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    u.has_authority = true;
    rest = rest.substr(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    // Browsers take a backslash for a slash in http and https addresses, so they would end the
    // host elsewhere than this parser does.
    if (authority.find('\\') != std::string_view::npos) return std::nullopt;
    // The last "@" ends the userinfo: "a@b@c" has the host "c".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    // An IPv6 host has colons of its own, so the port is looked for only after "]". The brackets
    // stay in the host.
    if (!authority.empty() && authority.front() == '[') {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      authority = authority.substr(close + 1);
      if (!authority.empty() && authority.front() != ':') return std::nullopt;
    } else {
      const auto pc = authority.find(':');
      host = authority.substr(0, pc);
      authority = pc == std::string_view::npos ? std::string_view{} : authority.substr(pc);
    }
    if (!authority.empty()) {  // ":port"
      std::string_view digits = authority.substr(1);
      // An empty port is refused, and five digits at most keep the sum below far from overflowing
      // an int.
      if (digits.empty() || digits.size() > 5) return std::nullopt;
      int port = 0;
      for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        port = port * 10 + (c - '0');
      }
      if (port > 65535) return std::nullopt;
      u.port = port;
    }
    u.host = std::string(host);
  } else {
    u.path = std::string(rest);
  }
  return u;
}

int effective_port(const ParsedUrl& url) {
  if (url.port) return *url.port;
  if (url.scheme == "https") return 443;
  if (url.scheme == "http") return 80;
  return -1;
}

std::string percent_decode_utf8(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += text[i];
  }
  // Checked only once all bytes are decoded, because one character may span several escapes, as in
  // %E2%82%AC.
  std::string out;
  out.reserve(raw.size());
  append_valid_utf8(out, raw);
  return out;
}

}  // namespace vesperly
