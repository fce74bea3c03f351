/*
 * Decodes, checks, repairs and cuts UTF-8 text. Most functions scan with decode_utf8, which needs
 * i inside the text and returns a character's length, or 0 for bad input. They differ in what a 0
 * leads to: validation fails, trimming stops, truncate_chars counts one byte as a character, and
 * sanitize_utf8 asks invalid_utf8_length how far to skip.
 */
#include "core/text.h"

namespace vesperly {

std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out) {
  const auto n = s.size();
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  // Allowed range of the second byte, narrowed for four lead bytes: after E0 and F0 the low end
  // would be an overlong form, after ED the high end a surrogate, and after F4 the high end lies
  // past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > n) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    // Each further byte adds six bits: E4 BD A0 starts as 0x4, becomes 0x13D and ends as 0x4F60.
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    const auto len = decode_utf8(s, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The caller must pass a Unicode scalar value; nothing here checks for surrogates or too large
// numbers.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const auto len = decode_utf8(s, i, c);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    out.append("\xEF\xBF\xBD");
    i += invalid_utf8_length(s, i);
  }
  return out;
}

std::size_t invalid_utf8_length(std::string_view s, std::size_t i) {
  // A cut-off character becomes a single replacement character.
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The length the lead byte promises is only an upper limit. E2 82 followed by "A" skips 2 bytes
  // and keeps the "A"; in ED A0 80 the A0 is out of range after ED, so each of the three bytes is
  // replaced on its own.
  const std::size_t want = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 1;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  std::size_t skip = 1;
  while (skip < want && i + skip < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + skip]);
    if (skip == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    ++skip;
  }
  return skip;
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    const auto len = decode_utf8(s, begin, c);
    if (len == 0 || !is_unicode_space(c)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Walk back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    const auto len = decode_utf8(s, start, c);
    // The length test catches stray bytes at the end: in "a", 20, 80 the walk back reaches the
    // space, but its one byte does not extend to the end, so nothing is cut.
    if (len == 0 || start + len != end || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string truncate_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    char32_t c;
    auto len = decode_utf8(s, i, c);
    if (len == 0) len = 1;
    i += len;
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::string truncate_bytes_at_char(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  // s[end] is the first byte to be dropped; while it is a continuation byte the cut would split a
  // character. E2 82 AC with a limit of 2 gives an empty text.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

}  // namespace vesperly
