/*
 * Converts bytes to padded base64 text and back, three bytes to four characters at a time through
 * a 24-bit value. Both directions handle whole groups in a loop and a short last group separately.
 * Decoding is strict: a wrong length, a foreign character or nonzero leftover bits make it fail.
 */
#include "base/base64.hpp"

#include <array>

namespace corvalind {

namespace {
constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its 6-bit number, or to -1 outside the alphabet.
constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[std::uint8_t(k_alphabet[i])] = std::int8_t(i);
    return t;
}
}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += k_alphabet[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // Missing bytes count as zero bits: the single byte 0x4D gives the numbers 19 and 16, so
        // "TQ==".
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += rest == 2 ? k_alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    static constexpr auto table = decode_table();
    if (text.size() % 4 != 0) return error("invalid base64");
    if (text.empty()) return std::vector<std::uint8_t>();
    // Reading the second to last character is in range, as the text has at least four here.
    const std::size_t pad = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - pad);
    // Unsigned, so that bytes from 0x80 up index the table's upper half and not below its start.
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data();
    // Whole groups without branches per character: pictures of hundreds of
    // megabytes come this way. '=' is outside the table, so padding inside
    // the text is refused here.
    for (std::size_t g = text.size() / 4 - (pad ? 1 : 0); g > 0; --g, in += 4, o += 3) {
        const int a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        // One -1 among the four makes the whole OR negative, so a single test covers the group.
        if ((a | b | c | d) < 0) return error("invalid base64");
        const std::uint32_t v =
            std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
        o[0] = std::uint8_t(v >> 16);
        o[1] = std::uint8_t(v >> 8);
        o[2] = std::uint8_t(v);
    }
    if (pad) {
        // With two pads the third character is known to be '=', so it counts as 0 and skips the
        // table, which would refuse it.
        const int a = table[in[0]], b = table[in[1]], c = pad == 1 ? table[in[2]] : 0;
        if ((a | b | c) < 0) return error("invalid base64");
        // "TQ==" gives 0x4D0000 and passes the check below; "TR==" gives 0x4D1000, whose low 16
        // bits are not zero, and is refused.
        const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        // Bits after the last whole byte must be zero, or two texts would decode alike.
        if (v & (pad == 2 ? 0xFFFFu : 0xFFu)) return error("invalid base64");
        o[0] = std::uint8_t(v >> 16);
        if (pad == 1) o[1] = std::uint8_t(v >> 8);
    }
    return out;
}

}  // namespace corvalind
