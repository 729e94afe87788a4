// Netpbm (P1 to P6) and PAM (P7), plain and binary, 8 or 16 bits.

#include <cctype>
#include <cstring>
#include <string>

#include "base/numbers.hpp"
#include "convert/image_decoders.hpp"

namespace corvalind {

namespace {

// Decodes a Netpbm or PAM buffer into a Picture with 8-bit or 16-bit samples. A cursor reads the
// header first, and its position is the state the header and sample stages share: it has to stand
// exactly on the first sample when the header is done. Ranges, limits and the number of bytes left
// are then checked, in that order, before the picture is allocated. Last, the samples are unpacked
// and stretched so that maxval becomes the top of the output type.
struct Cursor {
    ImageBytes b;
    std::size_t pos = 0;

    void skip_space_and_comments() {
        while (pos < b.size()) {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n') ++pos;
            else if (std::isspace(b[pos]))
                ++pos;
            else
                break;
        }
    }
    std::optional<std::uint64_t> number() {
        skip_space_and_comments();
        const std::string_view rest(reinterpret_cast<const char*>(b.data()) + pos, b.size() - pos);
        const std::string_view digits = rest.substr(0, leading_digit_count(rest));
        // The cap keeps a header field within 32 bits. The cursor moves past the digits only on
        // success, though the space and comments before them stay skipped.
        const auto v = parse_digits_up_to(digits, 0xFFFFFFFFull);
        if (v) pos += digits.size();
        return v;
    }
    std::string word() {
        while (pos < b.size() && std::isspace(b[pos])) ++pos;
        std::string w;
        while (pos < b.size() && !std::isspace(b[pos])) w += char(b[pos++]);
        return w;
    }
};

struct Header {
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
};

// Reads key and value pairs until ENDHDR. A field that never appears stays 0, and decode_pnm then
// refuses a depth or maxval of 0. An unknown key is passed over, but it must still be followed by
// a number.
std::optional<Header> read_pam_header(Cursor& c) {
    Header h;
    for (;;) {
        const std::string key = c.word();
        if (key.empty()) return std::nullopt;
        if (key[0] == '#') {
            while (c.pos < c.b.size() && c.b[c.pos] != '\n') ++c.pos;
            continue;
        }
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") {
            while (c.pos < c.b.size() && c.b[c.pos] != '\n') ++c.pos;
            continue;
        }
        auto v = c.number();
        if (!v) return std::nullopt;
        if (key == "WIDTH")
            h.width = *v;
        else if (key == "HEIGHT")
            h.height = *v;
        else if (key == "DEPTH")
            h.depth = *v;
        else if (key == "MAXVAL")
            h.maxval = *v;
    }
    // word() stops on the newline that ends ENDHDR, and the samples begin right after it.
    if (c.pos < c.b.size() && c.b[c.pos] == '\n') ++c.pos;
    return h;
}

}  // namespace

DecodeResult decode_pnm(ImageBytes bytes, const ImageDecodeLimits& limits) {
    if (bytes.size() < 3) return DecodeFailure::Damaged;
    const char kind = char(bytes[1]);
    Cursor c{bytes, 2};
    Header h;
    if (kind == '7') {
        auto pam = read_pam_header(c);
        if (!pam) return DecodeFailure::Damaged;
        h = *pam;
    } else {
        // The declarators are evaluated left to right, so width is read before height, as the file
        // stores them.
        auto w = c.number(), ht = c.number();
        if (!w || !ht) return DecodeFailure::Damaged;
        h.width = *w, h.height = *ht;
        h.depth = kind == '3' || kind == '6' ? 3 : 1;
        if (kind == '1' || kind == '4') {
            // Bitmaps carry no maxval in their header, so reading one here would swallow the first
            // sample.
            h.maxval = 1;
        } else {
            auto m = c.number();
            if (!m) return DecodeFailure::Damaged;
            h.maxval = *m;
        }
        if (kind >= '4') ++c.pos;  // the single whitespace before binary samples
    }
    if (h.depth < 1 || h.depth > 4 || h.maxval < 1 || h.maxval > 65535) return DecodeFailure::Damaged;
    const bool wide = h.maxval > 255;
    const PixelLayout layout = layout_of(std::uint8_t(h.depth), wide ? SampleType::U16 : SampleType::U8);
    if (auto f = check_decode_limits(h.width, h.height, bytes_per_pixel(layout), limits)) return *f;

    // The bytes left must be able to hold the samples the header claims before the picture is allocated:
    // packed bits, whole samples, or at least one character a plain sample.
    const std::size_t samples = std::size_t(h.width) * h.height * h.depth;
    // The step over the whitespace can leave the cursor one past the end; the min stops the
    // unsigned subtraction from wrapping.
    const std::size_t left = bytes.size() - std::min(bytes.size(), c.pos);
    // Bitmap rows are padded to whole bytes: 10 pixels by 3 rows need 2 * 3 = 6 bytes.
    const std::size_t needed = kind == '4'   ? (h.width + 7) / 8 * h.height
                               : kind >= '4' ? samples * (wide ? 2 : 1)
                                             : samples;
    if (left < needed) return DecodeFailure::Damaged;

    Picture p = make_picture(std::uint32_t(h.width), std::uint32_t(h.height), layout);
    const std::uint32_t full = wide ? 65535 : 255;
    auto put = [&](std::size_t i, std::uint64_t v) {
        if (v > h.maxval) v = h.maxval;
        // Half of maxval is added to round to nearest: with maxval 100, a sample of 50 gives
        // (12750 + 50) / 100 = 128.
        const auto scaled = std::uint32_t((v * full + h.maxval / 2) / h.maxval);
        if (wide) {
            const auto s = std::uint16_t(scaled);
            std::memcpy(&p.samples[i * 2], &s, 2);
        } else {
            p.samples[i] = std::uint8_t(scaled);
        }
    };
    const bool bitmap = kind == '1' || kind == '4';
    if (kind == '4') {
        const std::size_t row = (h.width + 7) / 8;
        // The leftmost pixel is the highest bit, so x = 10 is bit 5 of the row's second byte. A
        // set bit is black, hence 0.
        for (std::size_t y = 0; y < h.height; ++y)
            for (std::size_t x = 0; x < h.width; ++x)
                p.samples[y * h.width + x] = (bytes[c.pos + y * row + x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
    } else if (kind >= '4') {
        // Two-byte samples are big-endian in the file; put stores them in the machine's own order.
        for (std::size_t i = 0; i < samples; ++i)
            put(i, wide ? std::uint64_t(bytes[c.pos + 2 * i]) << 8 | bytes[c.pos + 2 * i + 1] : bytes[c.pos + i]);
    } else {
        for (std::size_t i = 0; i < samples; ++i) {
            std::optional<std::uint64_t> v;
            if (kind == '1') {
                // Plain bitmap digits may touch, as in 0110, which number() would take for one
                // value.
                c.skip_space_and_comments();
                if (c.pos < bytes.size() && (bytes[c.pos] == '0' || bytes[c.pos] == '1')) v = bytes[c.pos++] - '0';
            } else {
                v = c.number();
            }
            if (!v) return DecodeFailure::Damaged;
            put(i, bitmap ? 1 - std::min<std::uint64_t>(*v, 1) : *v);
        }
    }
    return Decoded{std::move(p), 1};
}

}  // namespace corvalind
