/*
 * Picks an installed font through fontconfig, opens it with FreeType and turns a line of UTF-8
 * into 8-bit coverage bitmaps. The choice goes from the preferred family to sans-serif to the
 * first face listed, and a failed load yields an empty font. Layout holds the face's lock while it
 * maps text to glyphs, moves a caret in fractional pixels and hands rendered bitmaps to the
 * caller's sink. Clipping and blending are left to that sink.
 */
#include "imagefx/annotation_font.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/regular_file.hpp"

namespace corvalind {

struct AnnotationFontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<FT_Byte> bytes;  // FreeType reads the face from here for its whole life
    std::mutex use;  // a face and its glyph slot serve one caller at a time

    AnnotationFontFace() = default;
    AnnotationFontFace(const AnnotationFontFace&) = delete;
    AnnotationFontFace& operator=(const AnnotationFontFace&) = delete;
    // The order matters: a face belongs to its library, and bytes must outlive the face, which
    // holds because members are destroyed after this body. The null checks cover a load that
    // stopped halfway.
    ~AnnotationFontFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

constexpr const char* k_preferred_family = "Segoe UI";
// Far above any font file; the largest collections are some tens of megabytes.
constexpr std::uint64_t k_max_font_bytes = 256ull << 20;

struct FontFile {
    std::string path;
    int index = 0;
};

struct PatternCloser {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternHandle = std::unique_ptr<FcPattern, PatternCloser>;

// The path belongs to the pattern, so it is copied out before the caller destroys the pattern. A
// missing index counts as 0.
std::optional<FontFile> file_of(const FcPattern* pattern) {
    FcChar8* file = nullptr;
    if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return FontFile{reinterpret_cast<const char*>(file), index};
}

// The best match of `family` at weight 400, normal width and style; with
// `exact_family` only a face of that very family counts.
std::optional<FontFile> match_family(FcConfig* config, const char* family, bool exact_family) {
    PatternHandle pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    // fontconfig expects both substitutions before a match: the first applies the configured
    // rules, the second fills in what is still unset.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternHandle match(FcFontMatch(config, pattern.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    // fontconfig readily answers with another family, so the first family name is compared to tell
    // a real hit from a substitute.
    if (exact_family) {
        FcChar8* found = nullptr;
        if (FcPatternGetString(match.get(), FC_FAMILY, 0, &found) != FcResultMatch || !found ||
            FcStrCmpIgnoreCase(found, reinterpret_cast<const FcChar8*>(family)) != 0)
            return std::nullopt;
    }
    return file_of(match.get());
}

std::optional<FontFile> first_face(FcConfig* config) {
    // An empty pattern matches every font in the configuration; the object set limits the listing
    // to path and index.
    PatternHandle pattern(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern.get(), objects) : nullptr;
    if (objects) FcObjectSetDestroy(objects);
    std::optional<FontFile> found;
    if (set && set->nfont > 0) found = file_of(set->fonts[0]);
    if (set) FcFontSetDestroy(set);
    return found;
}

std::optional<FontFile> choose_font_file() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<FontFile> file = match_family(config, k_preferred_family, true);
    if (!file) file = match_family(config, "sans-serif", false);
    if (!file) file = first_face(config);
    FcConfigDestroy(config);
    return file;
}

// The next code point of UTF-8 text; invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
    if (extra < 0) return U'\uFFFD';
    // Keeps the payload bits of the lead byte: E2 82 AC starts as 2, becomes 0x82 and ends as
    // 0x20AC.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed, so the next call reads it afresh as a
        // lead byte.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return U'\uFFFD';
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return cp;
}

}  // namespace

AnnotationFont load_annotation_font() {
    const std::optional<FontFile> file = choose_font_file();
    if (!file) return {};
    auto bytes = read_regular_file_bytes(file->path, k_max_font_bytes);
    if (!bytes || bytes->empty()) return {};
    auto font = std::make_shared<AnnotationFontFace>();
    // The bytes reach their final owner before the face is opened, because FreeType keeps pointing
    // into them. An early return below cleans up through the destructor.
    font->bytes = std::move(*bytes);
    if (FT_Init_FreeType(&font->library) != 0) return {};
    if (FT_New_Memory_Face(font->library, font->bytes.data(), FT_Long(font->bytes.size()), FT_Long(file->index),
                           &font->face) != 0)
        return {};
    if (!FT_IS_SCALABLE(font->face)) return {};
    return AnnotationFont{std::move(font)};
}

const AnnotationFont& load_annotation_font_once() {
    static std::once_flag once;
    static AnnotationFont font;
    // A failed load is kept too: the empty font stays, and later calls do not try again.
    std::call_once(once, [] { font = load_annotation_font(); });
    return font;
}

void lay_out_text_line(const AnnotationFont& font, std::string_view text, float size, std::int64_t x, std::int64_t y,
                       std::int64_t right_limit, const std::function<void(const GlyphCoverage&)>& sink) {
    if (!font.face) return;
    // Held until the line is finished, sink calls included, so a sink must not lay out text with
    // the same font.
    std::lock_guard lock(font.face->use);
    FT_Face face = font.face->face;
    const float span = float(face->ascender) - float(face->descender);
    // The size spans ascender to descender, not the em. With 1900, -500 and 2000 units per em,
    // size 24 gives scale 0.01, an em of 20 px and a baseline 19 px below y.
    const float scale = size / (span > 0.0f ? span : float(face->units_per_EM));
    // The em at this scale, to 1/64 px; outlines come out unhinted so they keep the exact scale.
    const auto em = FT_F26Dot6(std::lround(double(scale) * face->units_per_EM * 64.0));
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(em, 1), 72, 72) != 0) return;
    const bool kerning = FT_HAS_KERNING(face);
    const float baseline = float(face->ascender) * scale;

    std::vector<FT_UInt> glyphs;
    for (std::size_t i = 0; i < text.size();) glyphs.push_back(FT_Get_Char_Index(face, next_code_point(text, i)));

    float caret = 0.0f;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        const double origin_x = double(x) + caret, origin_y = double(y) + baseline;
        if (origin_x > double(right_limit)) break;
        FT_Fixed advance = 0;
        // Advance and kerning are taken in font units and scaled here, so no per-glyph pixel
        // rounding adds up along the line.
        FT_Get_Advance(face, glyphs[g], FT_LOAD_NO_SCALE, &advance);
        float step = float(advance) * scale;
        if (kerning && g + 1 < glyphs.size()) {
            FT_Vector delta{0, 0};
            if (FT_Get_Kerning(face, glyphs[g], glyphs[g + 1], FT_KERNING_UNSCALED, &delta) == 0)
                step += float(delta.x) * scale;
        }
        // The caret moves before the glyph is loaded, so a space or a glyph that fails to render
        // still leaves its gap.
        caret += step;

        if (FT_Load_Glyph(face, glyphs[g], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) continue;
        // Whole pixels by placement, the fraction inside the outline (FreeType's y axis points up).
        const double ix = std::floor(origin_x), iy = std::floor(origin_y);
        // An origin of 10.25 gives pixel 10 and a shift of 16 units of 1/64 px.
        FT_Outline_Translate(&slot->outline, FT_Pos(std::lround((origin_x - ix) * 64.0)),
                             -FT_Pos(std::lround((origin_y - iy) * 64.0)));
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        // bitmap_top counts upwards from the baseline, hence the minus. The buffer belongs to the
        // glyph slot, which the next load reuses, so the sink must be done with it when it
        // returns.
        sink(GlyphCoverage{std::int64_t(ix) + slot->bitmap_left, std::int64_t(iy) - slot->bitmap_top, bitmap.width,
                           bitmap.rows, bitmap.pitch, bitmap.buffer});
    }
}

}  // namespace corvalind
