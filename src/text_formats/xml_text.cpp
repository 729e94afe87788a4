/*
 * Converts between plain text and XML character data. Escaping accepts any bytes and always yields
 * output, replacing or dropping what XML cannot carry, whereas resolving references is strict and
 * gives nothing at all if one reference or byte sequence is bad.
 */
#include "text_formats/xml_text.hpp"

#include <cstring>

#include "base/numbers.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace corvalind {
namespace {

constexpr bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t valid_sequence_length(std::string_view text, std::size_t i) {
    // A continuation byte in first place gets length 0 and is refused like a broken sequence.
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > text.size() || !is_valid_utf8(text.substr(i, len))) return 0;
    return len;
}

std::optional<char32_t> character_reference(std::string_view body) {
    // body is what stands between "&#" and ";".
    const bool hex = !body.empty() && body[0] == 'x';
    if (hex) body.remove_prefix(1);
    // At most eight digits, so the value cannot overflow 32 bits: the largest are FFFFFFFF and
    // 99999999. A bare "x" is empty by now and is refused too.
    if (body.empty() || body.size() > 8) return std::nullopt;
    char32_t value = 0;
    for (char c : body) {
        const int digit = hex ? hex_digit_value(c) : c >= '0' && c <= '9' ? c - '0' : -1;
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + char32_t(digit);
    }
    // Refuses numbers that are no XML character, such as 0, surrogates and values above 10FFFF.
    // "x41" and "65" both pass as "A".
    if (!is_xml_char(value)) return std::nullopt;
    return value;
}

}  // namespace

void append_escaped_xml_text(std::string& out, std::string_view text, CarriageReturns carriage_returns) {
    const bool drop_cr = carriage_returns == CarriageReturns::Drop;
    // Bytes that need no change are not copied one by one; they gather in a run that is flushed
    // before each replacement or omission. After a flush, run must move past the bytes handled, or
    // they would be copied as well. For "a<b" the appends are "a", "&lt;" and, at the end, "b".
    std::size_t run = 0;  // start of the pending run copied as it is
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) {
        out.append(text.data() + run, end - run);
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80) {
            const char* replacement = nullptr;
            switch (c) {
                case '&':
                    replacement = "&amp;";
                    break;
                case '<':
                    replacement = "&lt;";
                    break;
                case '>':
                    replacement = "&gt;";
                    break;
                case '"':
                    replacement = "&quot;";
                    break;
                default:
                    break;
            }
            if (replacement) {
                flush(i);
                out.append(replacement);
                run = i + 1;
            }
            ++i;
            continue;
        }
        if (c < 0x20) {
            // The other control characters cannot stand in XML 1.0, even as references, so they
            // are left out.
            const bool keep = c == '\t' || c == '\n' || (c == '\r' && !drop_cr);
            if (!keep) {
                flush(i);
                run = i + 1;
            }
            ++i;
            continue;
        }
        const std::size_t len = valid_sequence_length(text, i);
        if (len == 0) {
            flush(i);
            out.append("\xEF\xBF\xBD");
            // Moves on by a single byte, so the next one gets its own chance to start a valid
            // sequence.
            run = ++i;
            continue;
        }
        // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
        if (len == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
            // Valid UTF-8 but not XML characters, so they are dropped without a mark; i passes
            // them below.
            flush(i);
            run = i + 3;
        }
        i += len;
    }
    flush(text.size());
}

std::string escape_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_xml_text(out, text);
    return out;
}

// Knows the five predefined names and numeric references; any other name, or an "&" with no ";"
// after it, fails the whole text.
std::optional<std::string> resolve_xml_references(std::string_view raw) {
    if (raw.find('&') == std::string_view::npos) {
        if (!is_valid_utf8(raw)) return std::nullopt;
        return std::string(raw);
    }
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        const std::size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos) return std::nullopt;
        const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
        if (name == "amp")
            out.push_back('&');
        else if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (!name.empty() && name[0] == '#') {
            const auto cp = character_reference(name.substr(1));
            if (!cp) return std::nullopt;
            append_utf8(out, *cp);
        } else {
            return std::nullopt;
        }
        // Resumes after the ";" in raw, so resolved output is never scanned again: "&amp;lt;"
        // gives "&lt;" and not "<".
        i = semi + 1;
    }
    // Copied stretches were not checked on the way, so the finished string is checked once.
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace corvalind
