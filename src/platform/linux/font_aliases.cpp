#include "platform/linux/font_aliases.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>

namespace vesperly {
namespace {

constexpr const char* kVariable = "FONTCONFIG_FILE";

// The fronts of the serif and sans stacks, as the style sheet and the poster's canvas both
// begin them: each face leads on to the next, and the last one to the Noto face of the same
// design under the name Linux distributions ship it by (the style sheet names that one next;
// the poster, which names only the first, otherwise falls back to the generic family). Only
// these fronts are chained: past them the stacks differ, and a face must lead on to what every
// stack naming it would reach.
constexpr std::string_view kSerifFront[] = {"Songti SC", "STSong", "Noto Serif SC", "Noto Serif CJK SC"};
constexpr std::string_view kSansFront[] = {"-apple-system", "BlinkMacSystemFont", "PingFang SC",
                                           "Hiragino Sans GB", "Noto Sans SC", "Noto Sans CJK SC"};

std::string xml_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

void chain(std::ostringstream& out, std::span<const std::string_view> front) {
  // "accept" puts the next face right after the one asked for, so a face that is installed is
  // still taken first; "strong" is what WebKit takes as the same family rather than a stand-in.
  for (std::size_t i = 0; i + 1 < front.size(); ++i) {
    out << "  <alias binding=\"strong\"><family>" << xml_text(front[i]) << "</family><accept><family>"
        << xml_text(front[i + 1]) << "</family></accept></alias>\n";
  }
}

// What FONTCONFIG_FILE held when the program started (nothing when unset), and whether the
// program has set it since.
std::optional<std::string> found_value;
bool replaced = false;

}  // namespace

std::string font_alias_config(std::string_view base) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         "<!-- Vesperly Desktop's own, for its windows; written again when it changes. -->\n"
         "<fontconfig>\n"
         "  <include ignore_missing=\"yes\">"
      << xml_text(base) << "</include>\n";
  chain(out, kSerifFront);
  chain(out, kSansFront);
  out << "</fontconfig>\n";
  return out.str();
}

bool install_font_aliases(const std::filesystem::path& folder, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path file = folder / "fonts.conf";
  if (!replaced) {
    const char* set = std::getenv(kVariable);
    found_value = set ? std::optional<std::string>(set) : std::nullopt;
  }
  // Unset, fontconfig reads fonts.conf from its configuration folder; a name the user set is
  // read as fontconfig reads it. Our own file (inherited somehow) is never included in itself.
  std::string base = found_value && !found_value->empty() ? *found_value : "fonts.conf";
  std::error_code ec;
  if (base != "fonts.conf" && fs::equivalent(fs::path(base), file, ec)) base = "fonts.conf";
  const std::string text = font_alias_config(base);

  std::string current;
  if (std::ifstream in{file, std::ios::binary}) current.assign(std::istreambuf_iterator<char>(in), {});
  if (current != text) {
    fs::create_directories(folder, ec);
    const fs::path part = folder / "fonts.conf.part";
    {
      std::ofstream out{part, std::ios::binary | std::ios::trunc};
      out << text;
      out.flush();
      if (!out) {
        if (error) *error = "cannot write " + part.string();
        fs::remove(part, ec);
        return false;
      }
    }
    fs::rename(part, file, ec);
    if (ec) {
      if (error) *error = "cannot write " + file.string() + ": " + ec.message();
      fs::remove(part, ec);
      return false;
    }
  }
  ::setenv(kVariable, file.c_str(), 1);
  replaced = true;
  return true;
}

GStrv environment_for_programs_opened() {
  GStrv env = g_get_environ();
  if (!replaced) return env;
  return found_value ? g_environ_setenv(env, kVariable, found_value->c_str(), TRUE)
                     : g_environ_unsetenv(env, kVariable);
}

}  // namespace vesperly
