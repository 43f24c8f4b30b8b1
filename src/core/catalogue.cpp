// The catalogue of sheets. Every value below (ids, labels, groups, default flags and the
// code-point ranges, whose order is the order of the characters on a sheet) was chosen by hand
// for the picker; the IPA sheet follows the order of the IPA chart.
#include "catalogue.hpp"

#include <iterator>
#include <string_view>

namespace charvex {
namespace {

// Builds a constant table of character sheets and hands it out as a read-only view. Short helper
// calls turn hexadecimal code points into ranges, each sheet's ranges form a named array, and a
// table row ties that array to an id, a label, a group and a default flag. Everything is constexpr
// data at namespace scope, so there is no set-up step and no order of calls to respect, and the
// arrays last as long as the program. A new sheet needs a range array, a row among those of its
// group, and a higher number in the row-count assertion.
constexpr CodeRange r(char32_t first, char32_t last) { return {first, last}; }
// Both ends of a range belong to it, so a lone code point is a range with equal ends: r(0x00B1)
// gives {0x00B1, 0x00B1}.
constexpr CodeRange r(char32_t single) { return {single, single}; }

// Group headings are spelled once here and shared by the rows, so sheets of one group carry
// exactly the same text.
constexpr std::string_view everyday = "Everyday";
constexpr std::string_view near_east = "Ancient Near East";
constexpr std::string_view mediterranean = "Ancient Mediterranean & Europe";
constexpr std::string_view modern = "Modern scripts";

// The last range stops at U+2B11 inside its Unicode block; the symbols sheet takes over at U+2B12,
// so moving this boundary means changing both arrays.
constexpr CodeRange arrows[] = {
    r(0x2190, 0x21FF), r(0x27F0, 0x27FF), r(0x2900, 0x297F), r(0x2B00, 0x2B11),
};
// Plus-minus, multiplication and division signs are picked singly from Latin-1 to stand ahead of
// the large operator blocks. U+27C0..U+27EF comes after U+2A00..U+2AFF, which shows that ranges
// need not ascend.
constexpr CodeRange math[] = {
    r(0x00B1), r(0x00D7), r(0x00F7), r(0x2200, 0x22FF), r(0x2A00, 0x2AFF), r(0x27C0, 0x27EF),
};
// Sheets may share characters: U+00A1..U+00BF also takes in the currency signs U+00A2..U+00A5, the
// plus-minus sign U+00B1 and the fractions U+00BC..U+00BE, which have places on other sheets too.
constexpr CodeRange punctuation[] = {r(0x2000, 0x206F), r(0x00A1, 0x00BF), r(0x2E00, 0x2E42)};
constexpr CodeRange currency[] = {r(0x0024), r(0x00A2, 0x00A5), r(0x20A0, 0x20C0)};
// A range can span code points that Unicode leaves unassigned, such as U+2072 and U+2073 here, so
// its width is not a count of characters.
constexpr CodeRange numbers[] = {
    r(0x00BC, 0x00BE), r(0x2070, 0x209C), r(0x2150, 0x218B), r(0x2460, 0x24FF),
};
// U+2700..U+27BF ends just before the math sheet's U+27C0, and U+2B12 continues where the arrows
// sheet stops.
constexpr CodeRange symbols[] = {
    r(0x2600, 0x26FF), r(0x2700, 0x27BF), r(0x2B12, 0x2BFF), r(0x00A9, 0x00AE),
};
constexpr CodeRange technical[] = {r(0x2300, 0x23FF), r(0x2440, 0x245F)};
// One range spans three adjoining blocks: box drawing, block elements and, from U+25A0, geometric
// shapes.
constexpr CodeRange box[] = {r(0x2500, 0x25FF)};
// The jump from U+1F64F to U+1F680 leaves out the ornamental dingbats between them.
constexpr CodeRange emoji[] = {
    r(0x1F300, 0x1F5FF), r(0x1F600, 0x1F64F), r(0x1F680, 0x1F6D2), r(0x1F910, 0x1F9FF),
    r(0x1FA70, 0x1FAF8),
};
// The second range is the mathematical bold Greek alphabet only, 58 code points; the italic one
// starts right after it at U+1D6E2.
constexpr CodeRange greek[] = {r(0x0370, 0x03FF), r(0x1D6A8, 0x1D6E1)};
// Starts at the accented letters, so plain A to Z are absent. U+024F is the last code point before
// the IPA block, which the IPA sheet covers.
constexpr CodeRange latin[] = {
    r(0x00C0, 0x024F), r(0x1E00, 0x1EFF), r(0x2C60, 0x2C7F), r(0xA720, 0xA7FF),
    r(0xAB30, 0xAB6F),
};
// The tail is the complement of the chart part within U+0250..U+036F, so the two must change
// together. For instance, U+0285..U+0287 is followed by U+0293 because U+0288..U+0292 are all
// placed above. Moving U+0286 up to the chart part would mean splitting its range into U+0285 and
// U+0287, or the sheet would list it twice. Symbols from outside that span, such as Greek beta
// U+03B2 or the arrows U+2197 and U+2198, are in the chart part only.
constexpr CodeRange ipa[] = {
    // The consonants, vowels and marks in the order of the IPA chart:
    r(0x0070), r(0x0062), r(0x0074), r(0x0064), r(0x0288), r(0x0256), r(0x0063), r(0x025F),
    r(0x006B), r(0x0261), r(0x0071), r(0x0262), r(0x0294), r(0x006D), r(0x0271), r(0x006E),
    r(0x0273), r(0x0272), r(0x014B), r(0x0274), r(0x0299), r(0x0072), r(0x0280), r(0x2C71),
    r(0x027E), r(0x027D), r(0x0278), r(0x03B2), r(0x0066), r(0x0076), r(0x03B8), r(0x00F0),
    r(0x0073), r(0x007A), r(0x0283), r(0x0292), r(0x0282), r(0x0290), r(0x00E7), r(0x029D),
    r(0x0078), r(0x0263), r(0x03C7), r(0x0281), r(0x0127), r(0x0295), r(0x0068), r(0x0266),
    r(0x026C), r(0x026E), r(0x028B), r(0x0279), r(0x027B), r(0x006A), r(0x0270), r(0x006C),
    r(0x026D), r(0x028E), r(0x029F), r(0x0298), r(0x01C0), r(0x01C3), r(0x01C2), r(0x01C1),
    r(0x0253), r(0x0257), r(0x0284), r(0x0260), r(0x029B), r(0x02BC), r(0x028D), r(0x0077),
    r(0x0265), r(0x029C), r(0x02A2), r(0x02A1), r(0x0255), r(0x0291), r(0x027A), r(0x0267),
    r(0x0361), r(0x035C), r(0x0069), r(0x0079), r(0x0268), r(0x0289), r(0x026F), r(0x0075),
    r(0x026A), r(0x028F), r(0x028A), r(0x0065), r(0x00F8), r(0x0258), r(0x0275), r(0x0264),
    r(0x006F), r(0x0259), r(0x025B), r(0x0153), r(0x025C), r(0x025E), r(0x028C), r(0x0254),
    r(0x00E6), r(0x0250), r(0x0061), r(0x0276), r(0x0251, 0x0252), r(0x02C8), r(0x02CC),
    r(0x02D0, 0x02D1), r(0x0306), r(0x007C), r(0x2016), r(0x002E), r(0x203F), r(0x030B),
    r(0x0301), r(0x0304), r(0x0300), r(0x030F), r(0x02E5, 0x02E9), r(0xA71B, 0xA71C),
    r(0x030C), r(0x0302), r(0x1DC4, 0x1DC5), r(0x1DC8), r(0x2197, 0x2198), r(0x0325),
    r(0x030A), r(0x032C), r(0x02B0), r(0x0339), r(0x031C), r(0x031F, 0x0320), r(0x0308),
    r(0x033D), r(0x0329), r(0x030D), r(0x032F), r(0x0311), r(0x02DE), r(0x0324), r(0x0330),
    r(0x033C), r(0x02B7), r(0x02B2), r(0x02E0), r(0x02E4), r(0x0334), r(0x031D, 0x031E),
    r(0x0318, 0x0319), r(0x032A), r(0x033A, 0x033B), r(0x0303), r(0x207F), r(0x02E1),
    r(0x031A), r(0x02BE, 0x02BF), r(0x02D2, 0x02D3), r(0x0357), r(0x0351), r(0x025A),
    r(0x025D), r(0x026B), r(0x02B1), r(0x02C0, 0x02C1), r(0x02E3), r(0x1D4A), r(0x02A6),
    r(0x02A3), r(0x02A7), r(0x02A4), r(0x02A8), r(0x02A5), r(0x1D7B), r(0x1D7F),
    // then the rest of U+0250..U+036F in ascending order:
    r(0x0269), r(0x0277), r(0x027C), r(0x027F), r(0x0285, 0x0287), r(0x0293),
    r(0x0296, 0x0297), r(0x029A), r(0x029E), r(0x02A0), r(0x02A9, 0x02AF), r(0x02B3, 0x02B6),
    r(0x02B8, 0x02BB), r(0x02BD), r(0x02C2, 0x02C7), r(0x02C9, 0x02CB), r(0x02CD, 0x02CF),
    r(0x02D4, 0x02DD), r(0x02DF), r(0x02E2), r(0x02EA, 0x02FF), r(0x0305), r(0x0307),
    r(0x0309), r(0x030E), r(0x0310), r(0x0312, 0x0317), r(0x031B), r(0x0321, 0x0323),
    r(0x0326, 0x0328), r(0x032B), r(0x032D, 0x032E), r(0x0331, 0x0333), r(0x0335, 0x0338),
    r(0x033E, 0x0350), r(0x0352, 0x0356), r(0x0358, 0x035B), r(0x035D, 0x0360),
    r(0x0362, 0x036F),
};
constexpr CodeRange cyrillic[] = {r(0x0400, 0x04FF)};
// The first two ranges also lie wholly within the IPA sheet, which has them in chart order; here
// they run in code-point order, combining marks first.
constexpr CodeRange diacritics[] = {
    r(0x0300, 0x036F), r(0x02B0, 0x02FF), r(0x1AB0, 0x1ABD), r(0x1DC0, 0x1DFF),
};
constexpr CodeRange ugaritic[] = {r(0x10380, 0x1039F)};
constexpr CodeRange old_south_arabian[] = {r(0x10A60, 0x10A7F)};
constexpr CodeRange old_north_arabian[] = {r(0x10A80, 0x10A9F)};
constexpr CodeRange imperial_aramaic[] = {r(0x10840, 0x1085F)};
constexpr CodeRange phoenician[] = {r(0x10900, 0x1091F)};
constexpr CodeRange nabataean[] = {r(0x10880, 0x108AF)};
constexpr CodeRange palmyrene[] = {r(0x10860, 0x1087F)};
constexpr CodeRange hatran[] = {r(0x108E0, 0x108FF)};
constexpr CodeRange syriac[] = {r(0x0700, 0x074F), r(0x0860, 0x086A)};
constexpr CodeRange samaritan[] = {r(0x0800, 0x083F)};
constexpr CodeRange mandaic[] = {r(0x0840, 0x085F)};
constexpr CodeRange old_persian[] = {r(0x103A0, 0x103DF)};
constexpr CodeRange avestan[] = {r(0x10B00, 0x10B3F)};
// Three scripts share this sheet: Inscriptional Parthian from U+10B40, Inscriptional Pahlavi from
// U+10B60 and Psalter Pahlavi from U+10B80.
constexpr CodeRange pahlavi[] = {r(0x10B40, 0x10B7F), r(0x10B80, 0x10BAF)};
constexpr CodeRange cuneiform[] = {r(0x12000, 0x123FF), r(0x12400, 0x1247F)};
// Ends before U+13430, where the hieroglyph format controls begin.
constexpr CodeRange egyptian[] = {r(0x13000, 0x1342F)};
// Covers both forms of the script, hieroglyphs up to U+1099F and cursive from U+109A0.
constexpr CodeRange meroitic[] = {r(0x10980, 0x109FF)};
constexpr CodeRange greek_extended[] = {r(0x1F00, 0x1FFE)};
// The Coptic letters U+03E2..U+03EF are encoded in the Greek block, so they appear on the Greek
// sheet and not here.
constexpr CodeRange coptic[] = {r(0x2C80, 0x2CFF), r(0x102E0, 0x102FB)};
constexpr CodeRange linear_b[] = {r(0x10000, 0x100FA)};
constexpr CodeRange linear_a[] = {r(0x10600, 0x1077F)};
constexpr CodeRange cypriot[] = {r(0x10800, 0x1083F)};
constexpr CodeRange lycian[] = {r(0x10280, 0x1029C)};
constexpr CodeRange carian[] = {r(0x102A0, 0x102D0)};
constexpr CodeRange lydian[] = {r(0x10920, 0x1093F)};
constexpr CodeRange anatolian[] = {r(0x14400, 0x14646)};
constexpr CodeRange old_italic[] = {r(0x10300, 0x1032F)};
constexpr CodeRange gothic[] = {r(0x10330, 0x1034F)};
constexpr CodeRange runic[] = {r(0x16A0, 0x16FF)};
constexpr CodeRange ogham[] = {r(0x1680, 0x169F)};
constexpr CodeRange old_turkic[] = {r(0x10C00, 0x10C4F)};
constexpr CodeRange old_hungarian[] = {r(0x10C80, 0x10CFF)};
// The second range begins partway into its block, at the first Hebrew form, because Latin and
// Armenian ligatures come before it.
constexpr CodeRange hebrew[] = {r(0x0590, 0x05FF), r(0xFB1D, 0xFB4F)};
// The gap after U+06FF is Syriac, which has its own sheet.
constexpr CodeRange arabic[] = {r(0x0600, 0x06FF), r(0x0750, 0x077F), r(0x08A0, 0x08FF)};
constexpr CodeRange ethiopic[] = {r(0x1200, 0x137F), r(0x1380, 0x139F)};
constexpr CodeRange tifinagh[] = {r(0x2D30, 0x2D7F)};
constexpr CodeRange armenian[] = {r(0x0530, 0x058F)};
constexpr CodeRange georgian[] = {r(0x10A0, 0x10FF)};
constexpr CodeRange devanagari[] = {r(0x0900, 0x097F)};
constexpr CodeRange kana[] = {r(0x3040, 0x30FF)};

// Row order is the order callers receive, and rows of one group stand together. The flag is true
// for the everyday sheets except diacritics, and false in the other groups. Ids use hyphens where
// the array names use underscores.
constexpr SheetDef rows[] = {
    // id, label, group, ranges, default
    {"arrows", "Arrows", everyday, arrows, true},
    {"math", "Math", everyday, math, true},
    {"punctuation", "Punctuation", everyday, punctuation, true},
    {"currency", "Currency", everyday, currency, true},
    {"numbers", "Numbers", everyday, numbers, true},
    {"symbols", "Symbols", everyday, symbols, true},
    {"technical", "Technical", everyday, technical, true},
    {"box", "Box & Blocks", everyday, box, true},
    {"emoji", "Emoji", everyday, emoji, true},
    {"greek", "Greek", everyday, greek, true},
    {"latin", "Latin", everyday, latin, true},
    {"ipa", "IPA", everyday, ipa, true},
    {"cyrillic", "Cyrillic", everyday, cyrillic, true},
    {"diacritics", "Diacritics", everyday, diacritics, false},
    {"ugaritic", "Ugaritic", near_east, ugaritic, false},
    {"old-south-arabian", "Old South Arabian", near_east, old_south_arabian, false},
    {"old-north-arabian", "Old North Arabian", near_east, old_north_arabian, false},
    {"imperial-aramaic", "Imperial Aramaic", near_east, imperial_aramaic, false},
    {"phoenician", "Phoenician", near_east, phoenician, false},
    {"nabataean", "Nabataean", near_east, nabataean, false},
    {"palmyrene", "Palmyrene", near_east, palmyrene, false},
    {"hatran", "Hatran", near_east, hatran, false},
    {"syriac", "Syriac", near_east, syriac, false},
    {"samaritan", "Samaritan", near_east, samaritan, false},
    {"mandaic", "Mandaic", near_east, mandaic, false},
    {"old-persian", "Old Persian", near_east, old_persian, false},
    {"avestan", "Avestan", near_east, avestan, false},
    {"pahlavi", "Parthian & Pahlavi", near_east, pahlavi, false},
    {"cuneiform", "Cuneiform", near_east, cuneiform, false},
    {"egyptian", "Egyptian Hieroglyphs", near_east, egyptian, false},
    {"meroitic", "Meroitic", near_east, meroitic, false},
    {"greek-extended", "Polytonic Greek", mediterranean, greek_extended, false},
    {"coptic", "Coptic", mediterranean, coptic, false},
    {"linear-b", "Linear B", mediterranean, linear_b, false},
    {"linear-a", "Linear A", mediterranean, linear_a, false},
    {"cypriot", "Cypriot", mediterranean, cypriot, false},
    {"lycian", "Lycian", mediterranean, lycian, false},
    {"carian", "Carian", mediterranean, carian, false},
    {"lydian", "Lydian", mediterranean, lydian, false},
    {"anatolian", "Anatolian Hieroglyphs", mediterranean, anatolian, false},
    {"old-italic", "Old Italic", mediterranean, old_italic, false},
    {"gothic", "Gothic", mediterranean, gothic, false},
    {"runic", "Runic", mediterranean, runic, false},
    {"ogham", "Ogham", mediterranean, ogham, false},
    {"old-turkic", "Old Turkic", mediterranean, old_turkic, false},
    {"old-hungarian", "Old Hungarian", mediterranean, old_hungarian, false},
    {"hebrew", "Hebrew", modern, hebrew, false},
    {"arabic", "Arabic", modern, arabic, false},
    {"ethiopic", "Ethiopic (Geʽez)", modern, ethiopic, false},
    {"tifinagh", "Tifinagh", modern, tifinagh, false},
    {"armenian", "Armenian", modern, armenian, false},
    {"georgian", "Georgian", modern, georgian, false},
    {"devanagari", "Devanagari", modern, devanagari, false},
    {"kana", "Kana", modern, kana, false},
};

// Stops the build when a row is added or dropped without updating the number: 14 everyday, 17 Near
// Eastern, 15 Mediterranean and 8 modern rows make 54. It checks the count alone, not whether a
// row names the right array.
static_assert(std::size(rows) == 54);

}  // namespace

// The span points straight at the static table, so nothing is copied and the view stays valid for
// the whole run.
std::span<const SheetDef> catalogue() { return rows; }

}  // namespace charvex
