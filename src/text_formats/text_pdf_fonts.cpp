// Faces through fontconfig, glyphs, metrics and subsets through HarfBuzz.
// Glyphs are taken from each face's character map one for one (no shaping):
// the text PDF sets its lines character by character.

#include "text_formats/text_pdf_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "base/refusals.hpp"

namespace corvalind {
namespace {

struct CodeRange {
    char32_t first, last;
};

// Default_Ignorable_Code_Point: invisible when no face has a glyph for them.
constexpr CodeRange k_default_ignorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool in_ranges(char32_t c, std::span<const CodeRange> ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

bool is_default_ignorable(char32_t c) { return in_ranges(c, k_default_ignorable); }

constexpr CodeRange k_han[] = {
    {0x2E80, 0x2FDF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x3FFFF},
};
constexpr CodeRange k_kana[] = {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0xFF66, 0xFF9F}, {0x1B000, 0x1B16F}};
constexpr CodeRange k_hangul[] = {{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}};

// The language whose forms a text's Han characters take, for fontconfig to
// pick that face of a CJK collection (whose first face is Japanese):
// Japanese beside kana, Korean beside Hangul, else Simplified Chinese, the
// program's own. nullptr for text without Han, which keeps the plain order.
const char* han_language(std::span<const char32_t> characters) {
    auto holds = [characters](std::span<const CodeRange> ranges) {
        return std::any_of(characters.begin(), characters.end(), [ranges](char32_t c) { return in_ranges(c, ranges); });
    };
    if (!holds(k_han)) return nullptr;
    if (holds(k_kana)) return "ja";
    if (holds(k_hangul)) return "ko";
    return "zh-cn";
}

std::string code_point_name(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(c));
    return name;
}

// ---------------------------------------------------------------------------
// Installed faces, each opened once a process: the file is mapped, not read,
// so a collection of some tens of megabytes costs one mapping however many
// jobs use it. HarfBuzz faces and fonts may be used from any thread.

struct InstalledFace {
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;  // at the face's own units
    bool cff = false;  // CFF outlines; otherwise TrueType ones
    unsigned units_per_em = 1000;

    bool draws(char32_t c) const {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(font, c, &glyph) && glyph != 0;
    }
};

bool has_table(hb_face_t* face, hb_tag_t tag) {
    hb_blob_t* table = hb_face_reference_table(face, tag);
    const bool present = hb_blob_get_length(table) > 0;
    hb_blob_destroy(table);
    return present;
}

// Faces without outlines that embed as a TrueType or a bare CFF program
// (bitmap-only faces, CFF2) are of no use.
std::unique_ptr<InstalledFace> open_face(const std::string& file, unsigned index) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
    if (!blob) return nullptr;
    hb_face_t* face = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    const bool glyf = has_table(face, HB_TAG('g', 'l', 'y', 'f'));
    const bool cff = has_table(face, HB_TAG('C', 'F', 'F', ' '));
    if (hb_face_get_glyph_count(face) == 0 || (!glyf && !cff)) {
        hb_face_destroy(face);
        return nullptr;
    }
    auto installed = std::make_unique<InstalledFace>();
    installed->face = face;
    installed->font = hb_font_create(face);
    hb_font_make_immutable(installed->font);
    installed->cff = !glyf;
    installed->units_per_em = std::max(1u, hb_face_get_upem(face));
    return installed;
}

class InstalledFaces {
public:
    // nullptr for a face of no use; remembered either way.
    const InstalledFace* open(const std::string& file, unsigned index) {
        std::lock_guard lock(m_lock);
        for (const Entry& e : m_entries)
            if (e.file == file && e.index == index) return e.face.get();
        m_entries.push_back(Entry{file, index, open_face(file, index)});
        return m_entries.back().face.get();
    }

private:
    struct Entry {
        std::string file;
        unsigned index;
        std::unique_ptr<InstalledFace> face;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

InstalledFaces& installed_faces() {
    static auto* faces = new InstalledFaces;  // never destroyed: a job may still be using a face at exit
    return *faces;
}

// ---------------------------------------------------------------------------
// fontconfig: one configuration a process, loaded afresh when the installed
// fonts changed, used under one lock.

struct PatternCloser {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetCloser {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct CharSetCloser {
    void operator()(FcCharSet* s) const { FcCharSetDestroy(s); }
};

class FontLookup {
public:
    FontLookup() : m_hold(lock()) {
        if (!config() || !FcConfigUptoDate(config())) {
            if (config()) FcConfigDestroy(config());
            config() = FcInitLoadConfigAndFonts();
        }
    }

    // The first usable face that draws `c`, fontconfig's order for `family`
    // and `language` when there is one (faces whose character set holds `c`
    // first); nullptr when none does.
    const InstalledFace* face_drawing(char32_t c, const char* family, const char* language) {
        if (!config()) return nullptr;
        std::unique_ptr<FcPattern, PatternCloser> pattern(FcPatternCreate());
        std::unique_ptr<FcCharSet, CharSetCloser> wanted(FcCharSetCreate());
        if (!pattern || !wanted || !FcCharSetAddChar(wanted.get(), FcChar32(c))) return nullptr;
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
        if (language) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
        FcConfigSubstitute(config(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        std::unique_ptr<FcFontSet, FontSetCloser> sorted(
            FcFontSort(config(), pattern.get(), FcFalse, nullptr, &result));
        if (!sorted) return nullptr;
        for (int i = 0; i < sorted->nfont; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* chars = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
                !FcCharSetHasChar(chars, FcChar32(c)))
                continue;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            // The upper bits name an instance of a variable face; the default one is embedded.
            const InstalledFace* face =
                installed_faces().open(reinterpret_cast<const char*>(file), unsigned(index) & 0xFFFF);
            if (face && face->draws(c)) return face;
        }
        return nullptr;
    }

private:
    static std::unique_lock<std::mutex> lock() {
        static std::mutex m;
        return std::unique_lock(m);
    }
    static FcConfig*& config() {
        static FcConfig* loaded = nullptr;
        return loaded;
    }
    std::unique_lock<std::mutex> m_hold;
};

// ---------------------------------------------------------------------------
// A CFF program's charset: in a CID-keyed font it gives each glyph's CID,
// which is what a PDF selects the glyph by.

class CffReader {
public:
    explicit CffReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // The CID of every glyph; empty for a name-keyed font, whose glyphs a
    // PDF selects by their index. nullopt when the program is malformed.
    std::optional<std::vector<std::uint16_t>> glyph_cids() const {
        if (m_bytes.size() < 4) return std::nullopt;
        Index names, top;
        if (!read_index(m_bytes[2], names) || !read_index(names.end, top) || top.count == 0) return std::nullopt;
        std::size_t charset = 0, charstrings = 0;
        bool cid_keyed = false;
        if (!read_top_dict(top.data + top.offset(m_bytes, 0), top.data + top.offset(m_bytes, 1), charset, charstrings,
                           cid_keyed))
            return std::nullopt;
        if (!cid_keyed) return std::vector<std::uint16_t>{};
        Index glyphs;
        if (charstrings == 0 || !read_index(charstrings, glyphs) || glyphs.count == 0) return std::nullopt;
        return read_charset(charset, glyphs.count);
    }

private:
    struct Index {
        std::size_t count = 0, off_size = 0, offsets = 0, data = 0, end = 0;
        std::size_t offset(std::span<const std::uint8_t> b, std::size_t i) const {
            std::size_t v = 0;
            for (std::size_t k = 0; k < off_size; ++k) v = v << 8 | b[offsets + i * off_size + k];
            return v;
        }
    };

    bool read_index(std::size_t at, Index& index) const {
        if (at > m_bytes.size() || m_bytes.size() - at < 2) return false;
        index.count = std::size_t(m_bytes[at]) << 8 | m_bytes[at + 1];
        if (index.count == 0) {
            index.end = at + 2;
            return true;
        }
        if (m_bytes.size() - at < 3) return false;
        index.off_size = m_bytes[at + 2];
        if (index.off_size < 1 || index.off_size > 4) return false;
        index.offsets = at + 3;
        const std::size_t table = (index.count + 1) * index.off_size;
        if (m_bytes.size() - index.offsets < table) return false;
        index.data = index.offsets + table - 1;  // offsets count from 1
        for (std::size_t i = 0; i <= index.count; ++i) {
            const std::size_t o = index.offset(m_bytes, i);
            if (o < 1 || o > m_bytes.size() - index.data || (i > 0 && o < index.offset(m_bytes, i - 1))) return false;
        }
        index.end = index.data + index.offset(m_bytes, index.count);
        return true;
    }

    bool read_top_dict(std::size_t at, std::size_t stop, std::size_t& charset, std::size_t& charstrings,
                       bool& cid_keyed) const {
        std::vector<long> operands;
        while (at < stop) {
            const unsigned b0 = m_bytes[at];
            if (b0 <= 21) {
                unsigned op = b0;
                if (b0 == 12) {
                    if (++at >= stop) return false;
                    op = 1200 + m_bytes[at];
                }
                ++at;
                if (op == 1230) cid_keyed = true;  // ROS
                if (op == 15 && !operands.empty()) charset = std::size_t(std::max(0L, operands.back()));
                if (op == 17 && !operands.empty()) charstrings = std::size_t(std::max(0L, operands.back()));
                operands.clear();
            } else if (b0 == 28 || b0 == 29) {
                const std::size_t n = b0 == 28 ? 2 : 4;
                if (stop - at <= n) return false;
                std::uint32_t v = 0;
                for (std::size_t k = 1; k <= n; ++k) v = v << 8 | m_bytes[at + k];
                operands.push_back(n == 2 ? long(std::int16_t(v)) : long(std::int32_t(v)));
                at += n + 1;
            } else if (b0 == 30) {  // a real: nibbles up to an 0xF one
                for (++at;; ++at) {
                    if (at >= stop) return false;
                    if ((m_bytes[at] & 0x0F) == 0x0F || (m_bytes[at] >> 4) == 0x0F) break;
                }
                ++at;
                operands.push_back(0);
            } else if (b0 >= 32 && b0 <= 246) {
                operands.push_back(long(b0) - 139);
                ++at;
            } else if (b0 >= 247 && b0 <= 254) {
                if (stop - at < 2) return false;
                const long v = (long(b0 >= 251 ? b0 - 251 : b0 - 247) << 8) + m_bytes[at + 1] + 108;
                operands.push_back(b0 >= 251 ? -v : v);
                at += 2;
            } else {
                return false;
            }
        }
        return true;
    }

    std::optional<std::vector<std::uint16_t>> read_charset(std::size_t at, std::size_t glyphs) const {
        std::vector<std::uint16_t> cids(glyphs, 0);
        if (at < 3 || at >= m_bytes.size()) return std::nullopt;  // no predefined charset suits a CID font
        const unsigned format = m_bytes[at++];
        auto u16 = [&](std::size_t p) {
            return std::uint16_t(m_bytes[p] << 8 | m_bytes[p + 1]);
        };
        std::size_t g = 1;
        while (g < glyphs) {
            if (format == 0) {
                if (m_bytes.size() - at < 2) return std::nullopt;
                cids[g++] = u16(at);
                at += 2;
                continue;
            }
            if (format != 1 && format != 2) return std::nullopt;
            const std::size_t entry = format == 1 ? 3 : 4;
            if (m_bytes.size() - at < entry) return std::nullopt;
            const std::uint32_t first = u16(at);
            const std::uint32_t left = format == 1 ? m_bytes[at + 2] : u16(at + 2);
            at += entry;
            if (first + left > 0xFFFF) return std::nullopt;
            for (std::uint32_t k = 0; k <= left && g < glyphs; ++k) cids[g++] = std::uint16_t(first + k);
        }
        return cids;
    }

    std::span<const std::uint8_t> m_bytes;
};

// ---------------------------------------------------------------------------
// Subsets.

struct BlobCloser {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceCloser {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct FontCloser {
    void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct SubsetInputCloser {
    void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
using BlobHandle = std::unique_ptr<hb_blob_t, BlobCloser>;

std::span<const std::uint8_t> bytes_of(hb_blob_t* blob) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    return {reinterpret_cast<const std::uint8_t*>(data), data ? length : 0u};
}

// Layout tables serve shaping, and the vertical ones vertical writing: the
// text PDF does neither, and without them the subset keeps no glyph for them.
constexpr hb_tag_t k_dropped_tables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
    HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'),
};

int thousandths(double units, unsigned units_per_em) { return int(std::lround(units * 1000.0 / units_per_em)); }

// Six capital letters from what the subset holds, the same for the same subset.
std::string subset_tag(std::string_view family, std::span<const char32_t> characters) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&](std::uint64_t v) {
        h = (h ^ v) * 1099511628211ull;
    };
    for (char c : family) mix(static_cast<unsigned char>(c));
    for (char32_t c : characters) mix(c);
    std::string tag(6, 'A');
    for (char& letter : tag) {
        letter = char('A' + h % 26);
        h /= 26;
    }
    return tag;
}

std::string postscript_name(hb_face_t* face) {
    char name[128] = {};
    unsigned size = sizeof name;
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
    std::string out;
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // A PDF name without escapes: printable ASCII that is no delimiter.
        if (c > 0x20 && c < 0x7F && std::string_view("()<>[]{}/%#").find(char(c)) == std::string_view::npos)
            out += char(c);
    }
    return out.empty() ? "Font" : out;
}

void describe_face(const InstalledFace& face, EmbeddedFont& font) {
    hb_font_t* f = face.font;
    const unsigned upem = face.units_per_em;
    hb_position_t ascent = 0, descent = 0, cap_height = 0;
    if (!hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascent)) ascent = hb_position_t(upem);
    hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descent);
    if (!hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap_height) || cap_height <= 0)
        cap_height = ascent;
    font.ascent = thousandths(ascent, upem);
    font.descent = thousandths(descent, upem);
    font.cap_height = thousandths(cap_height, upem);
    const BlobHandle head(hb_face_reference_table(face.face, HB_TAG('h', 'e', 'a', 'd')));
    const auto bytes = bytes_of(head.get());
    if (bytes.size() >= 44)
        for (int k = 0; k < 4; ++k)
            font.bbox[k] = thousandths(std::int16_t(bytes[36 + 2 * k] << 8 | bytes[37 + 2 * k]), upem);
}

// The subset of `face` that draws `characters`, and where each of them went.
Result<EmbeddedFont> embed_subset(const InstalledFace& face, std::span<const char32_t> characters,
                                  std::vector<FontGlyph>& placed) {
    const std::string family = postscript_name(face.face);
    const auto failed = [&] {
        return error("couldn't embed the font " + family);
    };
    std::unique_ptr<hb_subset_input_t, SubsetInputCloser> input(hb_subset_input_create_or_fail());
    if (!input) return failed();
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    for (char32_t c : characters) hb_set_add(unicodes, c);
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : k_dropped_tables) hb_set_add(dropped, tag);
    // Desubroutinised, 3,000 ideographs of the CJK collection subset in half the time (75 ms against
    // 135 to 300 on a busy machine) and come out no larger.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_DESUBROUTINIZE);
    const std::unique_ptr<hb_face_t, FaceCloser> subset(hb_subset_or_fail(face.face, input.get()));
    if (!subset) return failed();

    EmbeddedFont font;
    font.name = subset_tag(family, characters) + "+" + family;
    font.cff = face.cff;
    const BlobHandle program(face.cff ? hb_face_reference_table(subset.get(), HB_TAG('C', 'F', 'F', ' '))
                                      : hb_face_reference_blob(subset.get()));
    const auto program_bytes = bytes_of(program.get());
    if (program_bytes.empty()) return failed();
    font.program.assign(program_bytes.begin(), program_bytes.end());
    std::vector<std::uint16_t> cids;  // by the subset's glyph; empty: the glyph is the CID
    if (face.cff) {
        auto read = CffReader(program_bytes).glyph_cids();
        if (!read) return failed();
        cids = std::move(*read);
    }
    describe_face(face, font);

    const std::unique_ptr<hb_font_t, FontCloser> subset_font(hb_font_create(subset.get()));
    placed.clear();
    for (char32_t c : characters) {
        hb_codepoint_t original = 0, glyph = 0;
        if (!hb_font_get_nominal_glyph(face.font, c, &original) ||
            !hb_font_get_nominal_glyph(subset_font.get(), c, &glyph) || glyph > 0xFFFF ||
            (!cids.empty() && glyph >= cids.size()))
            return failed();
        const int width = thousandths(hb_font_get_glyph_h_advance(face.font, original), face.units_per_em);
        FontGlyph g;
        g.cid = cids.empty() ? std::uint16_t(glyph) : cids[glyph];
        g.width = std::uint16_t(std::clamp(width, 0, 0xFFFF));
        placed.push_back(g);
        font.glyphs.push_back(EmbeddedGlyph{g.cid, g.width, c});
    }
    // One entry a glyph: characters sharing one keep the first (lowest) for text extraction.
    std::stable_sort(font.glyphs.begin(), font.glyphs.end(),
                     [](const EmbeddedGlyph& a, const EmbeddedGlyph& b) { return a.cid < b.cid; });
    font.glyphs.erase(std::unique(font.glyphs.begin(), font.glyphs.end(),
                                  [](const EmbeddedGlyph& a, const EmbeddedGlyph& b) { return a.cid == b.cid; }),
                      font.glyphs.end());
    return font;
}

}  // namespace

Result<TextPdfFontSet> embed_fonts_for(std::span<const char32_t> characters, const char* family) {
    // Each face with the characters it draws, in the order the faces were found.
    std::vector<const InstalledFace*> faces;
    std::vector<std::vector<char32_t>> drawn;
    {
        FontLookup lookup;
        const char* language = han_language(characters);
        for (char32_t c : characters) {
            std::size_t k = 0;
            while (k < faces.size() && !faces[k]->draws(c)) ++k;
            if (k == faces.size()) {
                const InstalledFace* face =
                    is_default_ignorable(c) ? nullptr : lookup.face_drawing(c, family, language);
                if (!face) {
                    if (is_default_ignorable(c)) continue;
                    return error(refusal_text(k_refuse_no_glyph, {{"code", code_point_name(c)}}));
                }
                faces.push_back(face);
                drawn.emplace_back();
            }
            drawn[k].push_back(c);
        }
    }

    TextPdfFontSet set;
    const char32_t highest_basic = characters.empty() ? 0 : std::min<char32_t>(characters.back(), 0xFFFF);
    set.m_basic.assign(std::size_t(highest_basic) + 1, FontGlyph{});
    std::vector<FontGlyph> placed;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        auto font = CV_TRY(embed_subset(*faces[k], drawn[k], placed));
        const auto index = std::uint16_t(set.m_fonts.size());
        set.m_fonts.push_back(std::move(font));
        for (std::size_t i = 0; i < placed.size(); ++i) {
            placed[i].font = index;
            const char32_t c = drawn[k][i];
            if (c < set.m_basic.size())
                set.m_basic[c] = placed[i];
            else
                set.m_other.emplace(c, placed[i]);
        }
    }
    return set;
}

}  // namespace corvalind
