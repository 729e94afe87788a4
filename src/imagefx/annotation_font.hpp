#pragma once
// The annotation font: one face chosen through fontconfig ("Segoe UI" at
// weight 400, else the sans-serif match, else the first face), its file held
// in memory, and one-line text laid out and rasterised by FreeType.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace corvalind {

struct AnnotationFontFace;  // FreeType's face and its bytes, inside annotation_font.cpp

struct AnnotationFont {
    std::shared_ptr<AnnotationFontFace> face;  // null: no font could be loaded
};

// Looks the face up afresh under the current fontconfig configuration.
AnnotationFont load_annotation_font();

// The process-wide font: loaded on the first call only, also when that load
// found no font; later calls from any thread get the same result.
const AnnotationFont& load_annotation_font_once();

// One glyph's anti-aliased coverage (0 to 255) placed on the picture: box
// pixel (gx, gy) lands on picture pixel (left + gx, top + gy).
struct GlyphCoverage {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t pitch = 0;
    const std::uint8_t* coverage = nullptr;
};

// Lays `text` (UTF-8, one line) out with its top-left corner at (x, y),
// scaled so that the font's ascent-to-descent span is `size` pixels, with
// kerning, and hands each glyph that has an outline to `sink` left to right.
// Glyphs whose origin lies past `right_limit` are not rasterised. The face is
// used by one caller at a time.
void lay_out_text_line(const AnnotationFont& font, std::string_view text, float size, std::int64_t x, std::int64_t y,
                       std::int64_t right_limit, const std::function<void(const GlyphCoverage&)>& sink);

}  // namespace corvalind
