/*
 * Collects the code points of the installed scalable fonts. It picks a fontconfig configuration,
 * lists the fonts with nothing but their character sets, merges those into one set and turns the
 * set into ranges. Deleters on unique_ptr free the fontconfig objects on the early returns as well
 * as at the end.
 */
#include "platform/linux/fc.coverage.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "core/code_ranges.hpp"

namespace charvex::linux_desktop {

namespace {

struct ConfigRelease {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternRelease {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetRelease {
  void operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }
};
struct FontSetRelease {
  void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};
struct CharSetRelease {
  void operator()(FcCharSet* chars) const { FcCharSetDestroy(chars); }
};

// The code points of a character set as ranges, page by page: each page is a bitmap of
// 256 code points, 32 to a word.
std::vector<CodeRange> ranges_of(const FcCharSet* chars) {
  std::vector<CodeRange> ranges;
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 base = FcCharSetFirstPage(chars, map, &next); base != FC_CHARSET_DONE;
       base = FcCharSetNextPage(chars, map, &next)) {
    for (unsigned word = 0; word < FC_CHARSET_MAP_SIZE; ++word) {
      for (unsigned bit = 0; map[word] != 0 && bit < 32; ++bit) {
        if ((map[word] & (FcChar32{1} << bit)) == 0) continue;
        // For example, base 0, word 2 and bit 1 give 2 * 32 + 1 = 65, the letter A.
        const char32_t code_point = base + word * 32 + bit;
        // The walk goes upwards, so a code point either extends the last range or starts a new
        // one, also across words and pages: 0x41, 0x42 and 0x44 give 0x41 to 0x42, and 0x44 alone.
        if (!ranges.empty() && ranges.back().last + 1 == code_point) {
          ranges.back().last = code_point;
        } else {
          ranges.push_back({code_point, code_point});
        }
      }
    }
  }
  return ranges;
}

}  // namespace

Result<std::vector<CodeRange>> installed_font_coverage(
    const std::optional<std::filesystem::path>& config_file) {
  // Stays null without config_file, and FcFontList then uses the process's current configuration.
  // Declared first, so it is destroyed after the font set listed from it.
  std::unique_ptr<FcConfig, ConfigRelease> own_config;
  if (config_file) {
    own_config.reset(FcConfigCreate());
    if (!own_config) return Error{"fontconfig could not make a configuration"};
    const auto name = config_file->string();
    if (!FcConfigParseAndLoad(own_config.get(),
                              reinterpret_cast<const FcChar8*>(name.c_str()), FcTrue)) {
      return Error{"fontconfig could not read " + name};
    }
    // Parsing only loads the configuration; this step scans the font directories it names, and
    // without it there would be no fonts to list.
    if (!FcConfigBuildFonts(own_config.get())) {
      return Error{"fontconfig could not list the fonts of " + name};
    }
  } else if (!FcInit()) {
    return Error{"fontconfig could not read its configuration"};
  }

  // Bitmap fonts are left out: web pages are drawn with scalable fonts only.
  std::unique_ptr<FcPattern, PatternRelease> pattern(
      FcPatternBuild(nullptr, FC_SCALABLE, FcTypeBool, FcTrue, nullptr));
  std::unique_ptr<FcObjectSet, ObjectSetRelease> objects(
      FcObjectSetBuild(FC_CHARSET, nullptr));
  if (!pattern || !objects) return Error{"fontconfig ran out of memory"};
  std::unique_ptr<FcFontSet, FontSetRelease> fonts(
      FcFontList(own_config.get(), pattern.get(), objects.get()));
  if (!fonts) return Error{"fontconfig could not list the installed fonts"};

  std::unique_ptr<FcCharSet, CharSetRelease> all(FcCharSetCreate());
  if (!all) return Error{"fontconfig ran out of memory"};
  for (int i = 0; i < fonts->nfont; ++i) {
    FcCharSet* chars = nullptr;
    // chars points into the pattern and must not be freed here; a font without a character set is
    // skipped.
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch) {
      FcCharSetMerge(all.get(), chars, nullptr);
    }
  }
  return merge_ranges(ranges_of(all.get()));
}

}  // namespace charvex::linux_desktop
