/*
 * Measures and cuts text by its width on the line, not by bytes. The text is split into code
 * points, each carrying its bytes and its width, and both measuring and cutting work on that list,
 * so a cut never falls inside a well-formed UTF-8 character. When a name is too wide, its end is
 * filled first and the start then gets whatever room the end left over.
 */
#include "lib/toast/toast_text.hpp"

#include <algorithm>
#include <vector>

namespace corvalind {

namespace {

constexpr std::string_view k_ellipsis = "\u2026";
constexpr std::size_t k_longest_kept_extension = 8;  // ".jpg", ".docx", ".m2ts" …

// The bytes are a view into the text that was split, so that text must outlive the list.
struct CodePoint {
    std::string_view bytes;
    std::size_t units;
};

struct WideRange {
    char32_t first, last;
};

// East Asian wide and full-width blocks, and pictographs.
constexpr WideRange k_wide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1FAFF}, {0x20000, 0x3FFFD},
};

std::size_t units_of(char32_t cp) {
    for (const WideRange& r : k_wide)
        if (cp >= r.first && cp <= r.last) return 2;
    return 1;
}

std::vector<CodePoint> split_code_points(std::string_view text) {
    std::vector<CodePoint> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, which keeps the
        // substring and the reads below in bounds.
        if (i + len > text.size()) len = 1;
        char32_t cp = len == 1 ? b0 : char32_t(b0 & (0x7F >> len));
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back({text.substr(i, len), len == 1 ? 1 : units_of(cp)});
        i += len;
    }
    return out;
}

}  // namespace

std::size_t toast_text_units(std::string_view text) {
    std::size_t units = 0;
    for (const CodePoint& cp : split_code_points(text)) units += cp.units;
    return units;
}

std::string fit_name_in_toast(std::string_view name, std::size_t rest_units) {
    // The comparison guards the unsigned subtraction. With 20 units of other text the name gets
    // 40; with 50 it gets the minimum of 16, not 10.
    const std::size_t budget =
        std::max(k_toast_min_name_units, rest_units < k_toast_line_units ? k_toast_line_units - rest_units : 0);
    const std::vector<CodePoint> cps = split_code_points(name);
    std::size_t total = 0;
    for (const CodePoint& cp : cps) total += cp.units;
    if (total <= budget) return std::string(name);

    const std::size_t room = budget - 1;  // the ellipsis takes one
    std::size_t extension = 0;  // units of the extension, dot included
    // A dot in first place starts no extension, so ".profile" is cut like a plain name.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        const std::size_t ext_units = toast_text_units(name.substr(dot));
        if (ext_units <= k_longest_kept_extension) extension = ext_units;
    }
    // The end gets half the room, and at least the extension.
    std::size_t tail_room = std::max(room / 2, extension);
    std::size_t head_room = room - std::min(room, tail_room);

    std::string head, tail;
    std::size_t used = 0, first_tail = cps.size();
    for (std::size_t i = cps.size(); i-- > 0 && used + cps[i].units <= tail_room;) {
        used += cps[i].units;
        first_tail = i;
    }
    // A wide character may not fit the last unit of the tail. With a budget of 16, room is 15 and
    // the tail may take 7; three wide characters use 6, so the head's 8 becomes 9.
    head_room += tail_room - used;
    used = 0;
    for (std::size_t i = 0; i < first_tail && used + cps[i].units <= head_room; ++i) {
        used += cps[i].units;
        head += cps[i].bytes;
    }
    for (std::size_t i = first_tail; i < cps.size(); ++i) tail += cps[i].bytes;
    // No white space beside the ellipsis.
    while (!head.empty() && head.back() == ' ') head.pop_back();
    while (!tail.empty() && tail.front() == ' ') tail.erase(0, 1);
    return head + std::string(k_ellipsis) + tail;
}

}  // namespace corvalind
