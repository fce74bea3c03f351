// The program's fontconfig file against the real fontconfig of this machine: the interface's
// and the poster's font stacks, read from the web sources, resolved family by family as WebKit
// resolves them (a face answers for a family when it bears that family's name or one that
// fontconfig binds strongly to it), with the desktop's configuration alone and with the file.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/linux/font_aliases.h"
#include "temp_dir.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> stack_of(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    const auto b = cur.find_first_not_of(" \t'\"");
    const auto e = cur.find_last_not_of(" \t'\"");
    if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
    cur.clear();
  };
  for (const char c : list) {
    if (c == ',') flush();
    else cur += c;
  }
  flush();
  return out;
}

// The first match of `pattern` in the source file, its first group read as a font stack.
std::vector<std::string> source_stack(const std::string& file, const std::string& pattern) {
  const std::string text = testing::read_file(fs::path(VESPERLY_SOURCE_DIR) / file);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return {};
  return stack_of(m[1]);
}

bool generic(const std::string& family) {
  return family == "serif" || family == "sans-serif" || family == "monospace" || family == "system-ui" ||
         family.rfind("ui-", 0) == 0;
}

struct Resolved {
  std::string face;  // the family of the face drawn, or "generic <name>"
  int lookups = 0;   // lookups of named families until then
};

// A pattern asking for `family`, with the configuration's substitutions applied, as a match
// request is made.
FcPattern* asking_for(FcConfig* config, const std::string& family) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

bool bound_strongly(FcConfig* config, const std::string& family, const FcChar8* face) {
  FcPattern* p = asking_for(config, family);
  bool found = false;
  FcValue v;
  FcValueBinding binding;
  for (int i = 0; !found && FcPatternGetWithBinding(p, FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i) {
    found = binding == FcValueBindingStrong && v.type == FcTypeString && FcStrCmpIgnoreCase(v.u.s, face) == 0;
  }
  FcPatternDestroy(p);
  return found;
}

Resolved resolve(FcConfig* config, const std::vector<std::string>& stack) {
  Resolved r;
  for (const std::string& family : stack) {
    if (generic(family)) {
      r.face = "generic " + family;
      return r;
    }
    ++r.lookups;
    FcPattern* p = asking_for(config, family);
    FcResult result;
    FcPattern* match = FcFontMatch(config, p, &result);
    FcPatternDestroy(p);
    FcChar8* face = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &face) == FcResultMatch &&
        (FcStrCmpIgnoreCase(face, reinterpret_cast<const FcChar8*>(family.c_str())) == 0 ||
         bound_strongly(config, family, face))) {
      r.face = reinterpret_cast<const char*>(face);
      FcPatternDestroy(match);
      return r;
    }
    if (match) FcPatternDestroy(match);
  }
  r.face = "nothing";
  return r;
}

bool installed(FcConfig* config, const char* family) {
  FcPattern* p = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, p, os);
  const bool any = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return any;
}

TEST(FontAliases, EveryStackDrawsTheFaceItReachedAlreadyAtItsFirstLookupAndTheDesktopsOwnSettingsStay) {
  testing::TempDir dir;
  // The desktop's own configuration, in a folder whose name XML would misread unescaped: the
  // system's, plus one alias of its own that must survive.
  const fs::path user_dir = dir.path() / "a & <b> \"c\"";
  fs::create_directories(user_dir);
  const fs::path user_file = user_dir / "fonts.conf";
  testing::write_file(user_file,
                      "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                      "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                      "  <alias binding=\"strong\"><family>Vesperly Test Face</family>"
                      "<prefer><family>DejaVu Serif</family></prefer></alias>\n</fontconfig>\n");
  ::setenv("FONTCONFIG_FILE", user_file.c_str(), 1);
  FcConfig* plain = FcInitLoadConfigAndFonts();
  ASSERT_NE(plain, nullptr);
  if (!installed(plain, "Noto Serif CJK SC") || !installed(plain, "Noto Sans CJK SC")) {
    FcConfigDestroy(plain);
    GTEST_SKIP() << "the Noto CJK faces are not installed";
  }

  std::string error;
  ASSERT_TRUE(install_font_aliases(dir.path() / "data", &error)) << error;
  const char* now = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(fs::path(now), dir.path() / "data" / "fonts.conf");
  FcConfig* aliased = FcInitLoadConfigAndFonts();
  ASSERT_NE(aliased, nullptr);

  const auto sheet_serif = source_stack("web/src/styles.css", R"(--serif:\s*([^;]+);)");
  const auto sheet_sans = source_stack("web/src/styles.css", R"(--sans:\s*([^;]+);)");
  const auto poster_serif = source_stack("web/src/features/poster/poster.ts", R"(FONT_SERIF = '([^']+)')");
  const auto poster_sans = source_stack("web/src/features/poster/poster.ts", R"(FONT_SANS = '([^']+)')");
  for (const auto* stack : {&sheet_serif, &sheet_sans, &poster_serif, &poster_sans}) ASSERT_GE(stack->size(), 3u);

  // The interface's stacks draw what they drew, found at the first lookup instead of after
  // every face of another desktop.
  for (const auto* stack : {&sheet_serif, &sheet_sans}) {
    const Resolved before = resolve(plain, *stack);
    const Resolved after = resolve(aliased, *stack);
    EXPECT_EQ(after.face, before.face) << (*stack)[0];
    EXPECT_GT(before.lookups, 1) << (*stack)[0];
    EXPECT_EQ(after.lookups, 1) << (*stack)[0];
    // and so does every shorter stack that starts further along the same one
    for (std::size_t i = 1; i < stack->size(); ++i) {
      const std::vector<std::string> rest(stack->begin() + static_cast<std::ptrdiff_t>(i), stack->end());
      EXPECT_EQ(resolve(aliased, rest).face, resolve(plain, rest).face) << (*stack)[i];
    }
  }
  // The poster names the Noto faces by their region names and fell back to the generic family;
  // it now draws the interface's faces, which are that design.
  EXPECT_EQ(resolve(plain, poster_serif).face, "generic serif");
  EXPECT_EQ(resolve(aliased, poster_serif).face, resolve(aliased, sheet_serif).face);
  EXPECT_EQ(resolve(aliased, poster_sans).face, resolve(aliased, sheet_sans).face);

  // The desktop's own alias is still read.
  EXPECT_EQ(resolve(aliased, {"Vesperly Test Face"}).face, "DejaVu Serif");

  // Programs the desktop opens get the setting as it was.
  GStrv env = environment_for_programs_opened();
  const gchar* given = g_environ_getenv(env, "FONTCONFIG_FILE");
  EXPECT_STREQ(given, user_file.c_str());
  g_strfreev(env);

  // A second start leaves the file as it is.
  const auto written = fs::last_write_time(now);
  const std::string text = testing::read_file(now);
  ASSERT_TRUE(install_font_aliases(dir.path() / "data", &error)) << error;
  EXPECT_EQ(fs::last_write_time(std::getenv("FONTCONFIG_FILE")), written);
  EXPECT_EQ(testing::read_file(std::getenv("FONTCONFIG_FILE")), text);

  FcConfigDestroy(aliased);
  FcConfigDestroy(plain);
}

TEST(FontAliases, AFolderThatCannotBeWrittenLeavesTheDesktopsSettings) {
  ::unsetenv("FONTCONFIG_FILE");
  std::string error;
  EXPECT_FALSE(install_font_aliases("/proc/vesperly-no-such-folder", &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), nullptr);
}

}  // namespace
}  // namespace vesperly
