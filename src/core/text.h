#pragma once
// UTF-8 helpers. Text built from paths, platform data or error texts never throws on
// invalid UTF-8: it gets U+FFFD instead.
#include <cstddef>
#include <string>
#include <string_view>

namespace vesperly {

bool is_valid_utf8(std::string_view s);
// Every maximal invalid byte sequence becomes one U+FFFD (the WHATWG decoder's rule).
std::string sanitize_utf8(std::string_view s);
// Unicode White_Space, as Rust's char::is_whitespace and JavaScript's trim see it
// (JavaScript also trims U+FEFF, which callers handle where it matters).
bool is_unicode_space(char32_t c);
std::string_view trim_unicode(std::string_view s);
// First n Unicode scalar values of valid UTF-8 text (the whole text when shorter).
std::string truncate_chars(std::string_view s, std::size_t n);
// Longest prefix of at most max_bytes that ends on a character boundary.
std::string truncate_bytes_at_char(std::string_view s, std::size_t max_bytes);
// Decodes one scalar at s[i]; returns its byte length, 0 on an invalid sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out);
void append_utf8(std::string& out, char32_t c);
// At an invalid sequence starting at s[i]: how many bytes one U+FFFD stands for (the maximal
// prefix of a valid sequence, at least 1).
std::size_t invalid_utf8_length(std::string_view s, std::size_t i);

}  // namespace vesperly
