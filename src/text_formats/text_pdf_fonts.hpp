#pragma once
// Installed fonts for text that Windows-1252 cannot hold: a face for every
// character (the preferred family first, then the faces fontconfig finds
// that draw it), each embedded as a subset of just the glyphs the text uses.
// HarfBuzz and fontconfig stay inside text_pdf_fonts.cpp.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

// A glyph of an embedded font; widths in thousandths of the font size, the
// unit of a PDF glyph space.
struct EmbeddedGlyph {
    std::uint16_t cid = 0;  // the code the text shows it by
    std::uint16_t width = 0;
    char32_t character = 0;  // what text extraction gives back
};

// One subset font program and what the PDF's font dictionaries say of it.
struct EmbeddedFont {
    std::string name;  // subset tag, "+", the face's PostScript name
    bool cff = false;  // a bare CFF program; otherwise a whole TrueType file
    std::vector<std::uint8_t> program;
    int ascent = 0, descent = 0, cap_height = 0;  // thousandths of the font size
    int bbox[4] = {0, 0, 0, 0};
    std::vector<EmbeddedGlyph> glyphs;  // ascending by cid, each cid once
};

// Where a character is drawn: by its font's index in fonts(), under a code.
struct FontGlyph {
    // An invisible format character (a variation selector, a joiner) that no face has: it takes no room.
    static constexpr std::uint16_t k_not_drawn = 0xFFFF;
    std::uint16_t font = k_not_drawn;
    std::uint16_t cid = 0;
    std::uint16_t width = 0;
};

class TextPdfFontSet {
public:
    const std::vector<EmbeddedFont>& fonts() const { return m_fonts; }
    // A character the set was made for; any other is not drawn.
    FontGlyph glyph(char32_t c) const {
        if (c < m_basic.size()) return m_basic[c];
        const auto it = m_other.find(c);
        return it == m_other.end() ? FontGlyph{} : it->second;
    }

private:
    friend Result<TextPdfFontSet> embed_fonts_for(std::span<const char32_t> characters, const char* family);
    std::vector<EmbeddedFont> m_fonts;
    std::vector<FontGlyph> m_basic;  // by code point, for the Basic Multilingual Plane
    std::unordered_map<char32_t, FontGlyph> m_other;
};

// Fonts that draw every one of `characters` (ascending, each once), the faces
// of `family` first. Fails with "no installed font has a glyph for U+XXXX"
// for the first character that no installed face draws. Faces are opened once
// a process and shared by every job; the set is the caller's.
Result<TextPdfFontSet> embed_fonts_for(std::span<const char32_t> characters, const char* family);

}  // namespace corvalind
