// PNG through libpng: decoding keeps the stored depth; encoding stores the
// picture's own layout with fast deflate and adaptive filters, no text or time.

#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/worker_fanout.hpp"
#include "convert/adler32.hpp"
#include "convert/crc32.hpp"
#include "convert/deflate_runs.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"
#include "convert/orientation.hpp"

namespace corvalind {

namespace {

struct MemoryReader {
    ImageBytes bytes;
    std::size_t pos = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > r->bytes.size() - r->pos) png_error(png, "truncated");
    std::memcpy(out, r->bytes.data() + r->pos, n);
    r->pos += n;
}

void quiet_warning(png_structp, png_const_charp) {}

[[noreturn]] void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct DecodeState {
    MemoryReader reader;
    ImageDecodeLimits limits;
    Picture picture;
    std::vector<png_bytep> rows;
    int orientation = 1;
    ColourSpace colour;
    std::optional<DecodeFailure> failure;
};

// What PNG writers put in gAMA and cHRM for sRGB pictures: taken as saying nothing.
constexpr png_fixed_point k_srgb_gamma = 45455;
constexpr png_fixed_point k_srgb_chromaticities[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};

// iCCP, else sRGB, else gAMA and cHRM, as the format ranks them.
ColourSpace png_colour_space(png_structp png, png_infop info) {
    ColourSpace colour;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0) {
        colour.icc.assign(profile, profile + length);
        return colour;
    }
    if (png_get_valid(png, info, PNG_INFO_sRGB)) return colour;
    png_fixed_point gamma = k_srgb_gamma;
    png_get_gAMA_fixed(png, info, &gamma);
    png_fixed_point c[8];
    const bool chromaticities = png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]);
    const bool srgb_gamma = gamma > 0 && std::abs(gamma - k_srgb_gamma) <= 1000;
    bool srgb_chromaticities = true;
    for (int i = 0; chromaticities && i < 8; ++i)
        srgb_chromaticities = srgb_chromaticities && std::abs(c[i] - k_srgb_chromaticities[i]) <= 1000;
    if (srgb_gamma && srgb_chromaticities) return colour;
    if (!srgb_gamma && gamma > 0) {
        colour.transfer = TransferCurve::Gamma;
        colour.gamma = 100000.0 / gamma;
    }
    if (!srgb_chromaticities)
        colour.primaries = ColourPrimaries{c[2] / 1e5, c[3] / 1e5, c[4] / 1e5, c[5] / 1e5,
                                           c[6] / 1e5, c[7] / 1e5, c[0] / 1e5, c[1] / 1e5};
    return colour;
}

// Everything here is plain C state: libpng leaves by longjmp on errors.
bool run_png_decode(png_structp png, png_infop info, DecodeState& s) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &s.reader, read_from_memory);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const int out_depth = png_get_bit_depth(png, info);
    const SampleType type = out_depth == 16 ? SampleType::U16 : SampleType::U8;
    const PixelLayout layout = layout_of(std::uint8_t(channels), type);
    if (auto f = check_decode_limits(width, height, bytes_per_pixel(layout), s.limits)) {
        s.failure = f;
        return false;
    }
    png_bytep exif = nullptr;
    png_uint_32 exif_len = 0;
    if (png_get_eXIf_1(png, info, &exif_len, &exif) && exif) s.orientation = exif_orientation({exif, exif_len});
    s.colour = png_colour_space(png, info);

    s.picture = make_picture_unfilled(width, height, layout);
    if (png_get_rowbytes(png, info) != s.picture.row_bytes()) return false;
    s.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = s.picture.row(y);
    png_read_image(png, s.rows.data());
    return true;
}

struct EncodeState {
    const Picture* picture = nullptr;
    EncodedBytes out;
    char message[200] = "PNG encoding failed";
};

void write_encoded(png_structp png, png_bytep data, png_size_t n) {
    auto* s = static_cast<EncodeState*>(png_get_io_ptr(png));
    s->out.insert(s->out.end(), data, data + n);
}

void flush_nothing(png_structp) {}

void remember_error(png_structp png, png_const_charp text) {
    auto* s = static_cast<EncodeState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "PNG encoding failed: %s", text);
    png_longjmp(png, 1);
}

bool run_png_encode(png_structp png, png_infop info, EncodeState& s) {
    if (setjmp(png_jmpbuf(png))) return false;
    const Picture& p = *s.picture;
    const auto& li = layout_info(p.layout);
    static constexpr int k_colour_types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                             PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(png, &s, write_encoded, flush_nothing);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, p.width, p.height, li.sample == SampleType::U16 ? 16 : 8, k_colour_types[li.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (li.sample == SampleType::U16) png_set_swap(png);
    for (std::uint32_t y = 0; y < p.height; ++y) png_write_row(png, p.row(y));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

DecodeResult decode_png(ImageBytes bytes, const ImageDecodeLimits& limits) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png) return DecodeFailure::Damaged;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeFailure::Damaged;
    }
    // Our own limits give the too-large answer; libpng's would only say "damaged".
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    DecodeState state{MemoryReader{bytes}, limits, {}, {}, 1, {}, std::nullopt};
    const bool ok = run_png_decode(png, info, state);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return state.failure.value_or(DecodeFailure::Damaged);
    return Decoded{std::move(state.picture), state.orientation, std::move(state.colour)};
}

Result<EncodedBytes> encode_png_bytes(const Picture& picture) {
    if (layout_info(picture.layout).sample == SampleType::F32)
        return error("PNG can't hold the " + std::string(layout_info(picture.layout).name) + " layout");
    EncodeState state;
    state.picture = &picture;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, remember_error, quiet_warning);
    if (!png) return error(state.message);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return error(state.message);
    }
    const bool ok = run_png_encode(png, info, state);
    png_destroy_write_struct(&png, &info);
    if (!ok) return error(state.message);
    return std::move(state.out);
}

namespace {

// The streamed writer: rows in strips of a fixed height, each filtered and
// deflated on its own (a sync flush ends each but the last), the strips'
// Adler-32 sums combined. Up to eight strips are encoded at once, one per
// usable core; the bytes written do not depend on that, as the strips are
// fixed.
constexpr std::uint32_t k_strip_rows = 64;
constexpr std::size_t k_strips_at_once = 8;

// Written so that the compiler takes many bytes at once: no branch, and
// the distances in 16 bits.
inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const std::int16_t pa = std::int16_t(b > c ? b - c : c - b), pb = std::int16_t(a > c ? a - c : c - a);
    const std::int16_t t = std::int16_t(std::int16_t(a) + std::int16_t(b) - 2 * std::int16_t(c));
    const std::int16_t pc = std::int16_t(t < 0 ? -t : t);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The filtered byte for each filter type; a is the byte bpp to the left, b the one above, c above-left.
template <int Type>
inline std::uint8_t filtered_byte(std::uint8_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if constexpr (Type == 0) return x;
    if constexpr (Type == 1) return std::uint8_t(x - a);
    if constexpr (Type == 2) return std::uint8_t(x - b);
    if constexpr (Type == 3) return std::uint8_t(x - std::uint8_t((unsigned(a) + b) >> 1));
    return std::uint8_t(x - paeth(a, b, c));
}

// A filtered byte taken as a signed value, its size.
inline std::uint8_t magnitude(std::uint8_t v) {
    const std::uint8_t negated = std::uint8_t(0 - v);
    return v < negated ? v : negated;
}

// The five filters' magnitudes of one byte, added to their sums.
inline void add_byte_sums(std::uint8_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint64_t sums[5]) {
    sums[0] += magnitude(filtered_byte<0>(x, a, b, c));
    sums[1] += magnitude(filtered_byte<1>(x, a, b, c));
    sums[2] += magnitude(filtered_byte<2>(x, a, b, c));
    sums[3] += magnitude(filtered_byte<3>(x, a, b, c));
    sums[4] += magnitude(filtered_byte<4>(x, a, b, c));
}

inline std::uint8_t filtered_byte_of(int type, std::uint8_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    switch (type) {
        case 0:
            return filtered_byte<0>(x, a, b, c);
        case 1:
            return filtered_byte<1>(x, a, b, c);
        case 2:
            return filtered_byte<2>(x, a, b, c);
        case 3:
            return filtered_byte<3>(x, a, b, c);
        default:
            return filtered_byte<4>(x, a, b, c);
    }
}

// Like libpng's adaptive choice: the filter with the least sum of the
// bytes taken as signed values, the first in order on a tie.
inline std::uint8_t least_sum(const std::uint64_t sums[5]) {
    std::uint8_t best = 0;
    for (std::uint8_t type = 1; type < 5; ++type)
        if (sums[type] < sums[best]) best = type;
    return best;
}

// The five filters' sums over the row in one pass. The first bpp bytes
// have nothing to their left; the rest go in blocks whose sums fit 16 bits,
// so the compiler can take many bytes at once.
[[gnu::always_inline]] inline void filter_sums(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                                               std::size_t bpp, std::uint64_t sums[5]) {
    std::fill(sums, sums + 5, 0);
    const std::size_t head = std::min(n, bpp);
    for (std::size_t i = 0; i < head; ++i) add_byte_sums(row[i], 0, prior[i], 0, sums);
    constexpr std::size_t k_block = 256;  // 256 × 128 fits 16 bits
    for (std::size_t from = head; from < n; from += k_block) {
        const std::size_t to = std::min(n, from + k_block);
        std::uint16_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (std::size_t i = from; i < to; ++i) {
            const std::uint8_t x = row[i], a = row[i - bpp], b = prior[i], c = prior[i - bpp];
            s0 = std::uint16_t(s0 + magnitude(filtered_byte<0>(x, a, b, c)));
            s1 = std::uint16_t(s1 + magnitude(filtered_byte<1>(x, a, b, c)));
            s2 = std::uint16_t(s2 + magnitude(filtered_byte<2>(x, a, b, c)));
            s3 = std::uint16_t(s3 + magnitude(filtered_byte<3>(x, a, b, c)));
            s4 = std::uint16_t(s4 + magnitude(filtered_byte<4>(x, a, b, c)));
        }
        sums[0] += s0, sums[1] += s1, sums[2] += s2, sums[3] += s3, sums[4] += s4;
    }
}

template <int Type>
[[gnu::always_inline]] inline void write_filtered(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                                                  std::size_t bpp, std::uint8_t* out) {
    const std::size_t head = std::min(n, bpp);
    for (std::size_t i = 0; i < head; ++i) out[i] = filtered_byte<Type>(row[i], 0, prior[i], 0);
    for (std::size_t i = head; i < n; ++i) out[i] = filtered_byte<Type>(row[i], row[i - bpp], prior[i], prior[i - bpp]);
}

// One filtered row: the filter type byte, then the bytes, by least_sum.
[[gnu::always_inline]] inline void filter_row_here(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                                                   std::size_t bpp, std::uint8_t* out) {
    std::uint64_t sums[5];
    filter_sums(row, prior, n, bpp, sums);
    const std::uint8_t best = least_sum(sums);
    out[0] = best;
    switch (best) {
        case 0:
            return write_filtered<0>(row, prior, n, bpp, out + 1);
        case 1:
            return write_filtered<1>(row, prior, n, bpp, out + 1);
        case 2:
            return write_filtered<2>(row, prior, n, bpp, out + 1);
        case 3:
            return write_filtered<3>(row, prior, n, bpp, out + 1);
        default:
            return write_filtered<4>(row, prior, n, bpp, out + 1);
    }
}

using FilterRow = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*);

void filter_row_baseline(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp,
                         std::uint8_t* out) {
    filter_row_here(row, prior, n, bpp, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
// For processors with 32-byte vectors, chosen when the program starts: 32
// bytes of every filter at once, each sum of magnitudes by one SAD, and
// Paeth worked in bytes. Its distances fit a byte but for |a + b - 2c|,
// which is pa + pb when a and b lie on the same side of c (held at 255
// when more: pa and pb never pass 255, so no choice changes) and
// |pa - pb| otherwise.
namespace avx2 {

using V = __m256i;

[[gnu::target("avx2")]] inline V load(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(at));
}
[[gnu::target("avx2")]] inline V distance(V x, V y) {
    return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}
[[gnu::target("avx2")]] inline V at_most(V x, V y) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x); }

[[gnu::target("avx2")]] inline V paeth(V a, V b, V c) {
    const V pa = distance(b, c), pb = distance(a, c);
    const V a_above = at_most(c, a), b_above = at_most(c, b);
    const V same_side = _mm256_cmpeq_epi8(a_above, b_above);
    const V pc = _mm256_blendv_epi8(distance(pa, pb), _mm256_adds_epu8(pa, pb), same_side);
    const V take_a = _mm256_and_si256(at_most(pa, pb), at_most(pa, pc));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, at_most(pb, pc)), a, take_a);
}

[[gnu::target("avx2")]] inline V average(V a, V b) {
    // avg_epu8 rounds up; the filter's mean rounds down.
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// The filtered bytes of type `type` at i (i >= bpp).
[[gnu::target("avx2")]] inline V filtered(int type, V x, V a, V b, V c) {
    switch (type) {
        case 0:
            return x;
        case 1:
            return _mm256_sub_epi8(x, a);
        case 2:
            return _mm256_sub_epi8(x, b);
        case 3:
            return _mm256_sub_epi8(x, average(a, b));
        default:
            return _mm256_sub_epi8(x, paeth(a, b, c));
    }
}

[[gnu::target("avx2")]] inline V magnitude_sum(V v) {
    const V magnitude = _mm256_min_epu8(v, _mm256_sub_epi8(_mm256_setzero_si256(), v));
    return _mm256_sad_epu8(magnitude, _mm256_setzero_si256());
}

[[gnu::target("avx2")]] inline std::uint64_t lanes_total(V v) {
    return std::uint64_t(_mm256_extract_epi64(v, 0)) + std::uint64_t(_mm256_extract_epi64(v, 1)) +
           std::uint64_t(_mm256_extract_epi64(v, 2)) + std::uint64_t(_mm256_extract_epi64(v, 3));
}

[[gnu::target("avx2")]] void filter_row(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                                        std::size_t bpp, std::uint8_t* out) {
    std::uint64_t sums[5] = {};
    const std::size_t head = std::min(n, bpp);
    for (std::size_t i = 0; i < head; ++i) add_byte_sums(row[i], 0, prior[i], 0, sums);
    V s[5] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
              _mm256_setzero_si256()};
    // Paeth's bytes, the costliest and a photo's usual choice, are kept
    // as they are worked out: when they are chosen they need no second pass.
    std::uint8_t* into = out + 1;
    std::size_t i = head;
    for (; i + 32 <= n; i += 32) {
        const V x = load(row + i), a = load(row + i - bpp), b = load(prior + i), c = load(prior + i - bpp);
        for (int type = 0; type < 4; ++type)
            s[type] = _mm256_add_epi64(s[type], magnitude_sum(filtered(type, x, a, b, c)));
        const V by_paeth = filtered(4, x, a, b, c);
        s[4] = _mm256_add_epi64(s[4], magnitude_sum(by_paeth));
        _mm256_storeu_si256(reinterpret_cast<V*>(into + i), by_paeth);
    }
    const std::size_t vectors_end = i;
    for (int type = 0; type < 5; ++type) sums[type] += lanes_total(s[type]);
    for (; i < n; ++i) add_byte_sums(row[i], row[i - bpp], prior[i], prior[i - bpp], sums);
    const int best = least_sum(sums);
    out[0] = std::uint8_t(best);
    for (i = 0; i < head; ++i) into[i] = filtered_byte_of(best, row[i], 0, prior[i], 0);
    for (; best != 4 && i < vectors_end; i += 32) {
        const V x = load(row + i), a = load(row + i - bpp), b = load(prior + i), c = load(prior + i - bpp);
        _mm256_storeu_si256(reinterpret_cast<V*>(into + i), filtered(best, x, a, b, c));
    }
    for (i = vectors_end; i < n; ++i) into[i] = filtered_byte_of(best, row[i], row[i - bpp], prior[i], prior[i - bpp]);
}

}  // namespace avx2

FilterRow pick_filter_row() { return __builtin_cpu_supports("avx2") ? avx2::filter_row : filter_row_baseline; }
#else
FilterRow pick_filter_row() { return filter_row_baseline; }
#endif

const FilterRow filter_row = pick_filter_row();

struct Strip {
    SampleBuffer deflated;  // its first `length` bytes
    std::size_t length = 0;
    std::uint32_t adler = 0;
    std::size_t raw_bytes = 0;
    bool ok = true;
};

// zlib's fastest level, a sync flush ending the piece (the stream's end when `last`).
bool deflate_fastest(const SampleBuffer& data, bool last, SampleBuffer& out) {
    out.clear();
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    z.next_in = const_cast<std::uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    std::uint8_t chunk[1 << 16];
    int flushed = Z_OK;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        flushed = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (flushed == Z_OK && z.avail_out == 0);
    deflateEnd(&z);
    return last ? flushed == Z_STREAM_END : flushed == Z_OK && z.avail_in == 0;
}

// One per thread: the buffers live from strip to strip, so their pages are touched once.
struct StripEncoder {
    // Grown without clearing: every byte is written before it is read.
    SampleBuffer prior, row, filtered, searched;

    bool encode(std::uint32_t width, PixelLayout layout, const PictureRowFiller& rows, std::uint32_t first,
                std::uint32_t count, bool last, PngDeflate deflate, Strip& strip) {
        const std::size_t bpp = bytes_per_pixel(layout), n = std::size_t(width) * bpp;
        prior.assign(n, 0);
        row.resize(n);
        filtered.resize((n + 1) * count);
        if (first > 0) rows(first - 1, prior.data());
        const bool wide = layout_info(layout).sample == SampleType::U16;
        auto fetch = [&](std::uint32_t y, SampleBuffer& into) {
            rows(y, into.data());
            if (wide)  // PNG stores big-endian samples
                for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(into[i], into[i + 1]);
        };
        if (first > 0 && wide)
            for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(prior[i], prior[i + 1]);
        for (std::uint32_t k = 0; k < count; ++k) {
            fetch(first + k, row);
            filter_row(row.data(), prior.data(), n, bpp, filtered.data() + (n + 1) * k);
            std::swap(row, prior);
        }
        strip.raw_bytes = filtered.size();
        strip.adler = adler32_update(1, filtered.data(), filtered.size());
        if (deflate == PngDeflate::Fastest) {
            const bool ok = deflate_fastest(filtered, last, strip.deflated);
            strip.length = strip.deflated.size();
            return ok;
        }
        strip.length = deflate_runs(filtered, last, strip.deflated);
        // A drawn picture's strip: zlib's search finds its repeated shapes.
        if (strip.length * 4 >= filtered.size()) return true;
        if (!deflate_fastest(filtered, last, searched)) return false;
        if (searched.size() < strip.length) {
            std::swap(searched, strip.deflated);
            strip.length = strip.deflated.size();
        }
        return true;
    }
};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

Status write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error(os_error_text(errno));
        done += std::size_t(n);
    }
    return {};
}

Status write_all(int fd, const std::vector<std::uint8_t>& bytes) { return write_all(fd, bytes.data(), bytes.size()); }

// The data goes out from where it lies: a strip's megabytes are not copied once more.
Status write_chunk(int fd, const char* type, const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> head;
    put_be32(head, std::uint32_t(n));
    head.insert(head.end(), type, type + 4);
    std::vector<std::uint8_t> crc;
    std::uint32_t sum = crc32_update(0, head.data() + 4, 4);
    if (n > 0) sum = crc32_update(sum, data, n);  // zlib answers 0 for a null buffer
    put_be32(crc, sum);
    CV_TRY(write_all(fd, head));
    CV_TRY(write_all(fd, data, n));
    return write_all(fd, crc);
}

}  // namespace

Status write_png_file(std::uint32_t width, std::uint32_t height, PixelLayout layout, const PictureRowFiller& rows,
                      int fd, PngDeflate deflate) {
    const auto& li = layout_info(layout);
    if (li.sample == SampleType::F32) return error("PNG can't hold the " + std::string(li.name) + " layout");
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return error("PNG encoding failed: bad size");
    static constexpr std::uint8_t k_colour_types[] = {0, 0, 4, 2, 6};
    static constexpr std::uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> head(k_signature, k_signature + 8);
    Status written = write_all(fd, head);
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(),
                {std::uint8_t(li.sample == SampleType::U16 ? 16 : 8), k_colour_types[li.channels], 0, 0, 0});
    if (written) written = write_chunk(fd, "IHDR", ihdr.data(), ihdr.size());

    if (!written) return written;

    // The strips are encoded on several threads, as far ahead of the one
    // written as the ring holds; whichever thread finishes the strip next in
    // order writes it, and those after it that are done, while the others go
    // on encoding. The file is written while it is made, and the system is
    // asked to start writing it out at once, so the flush that publishes it
    // finds little left to do.
    const std::uint32_t strip_count = (height + k_strip_rows - 1) / k_strip_rows;
    const std::size_t encoder_count = std::clamp<std::size_t>(usable_cores(), 1, k_strips_at_once);
    const std::size_t ring = 2 * encoder_count;
    std::vector<StripEncoder> encoders(encoder_count);
    std::vector<Strip> slots(ring);
    std::vector<std::uint32_t> ready(ring, 0);  // the strip's index + 1 once encoded into the slot
    std::mutex lock;
    std::condition_variable progress;
    std::uint32_t next_take = 0, next_write = 0;
    bool writing = false, failed = false;
    std::uint32_t adler = std::uint32_t(adler32_z(0, nullptr, 0));
    off_t offset = ::lseek(fd, 0, SEEK_CUR);

    auto write_strip = [&](std::uint32_t k, Strip& strip) -> Status {
        if (k == 0) {  // the zlib header, fastest level
            strip.deflated.insert(strip.deflated.begin(), {0x78, 0x01});
            strip.length += 2;
        }
        adler = std::uint32_t(adler32_combine(adler, strip.adler, z_off_t(strip.raw_bytes)));
        CV_TRY(write_chunk(fd, "IDAT", strip.deflated.data(), strip.length));
        const std::size_t chunk = strip.length + 12;
        if (offset >= 0) {
            // Only a start: a descriptor that is no file on a disk refuses it, and nothing is lost.
            (void)::sync_file_range(fd, offset, off_t(chunk), SYNC_FILE_RANGE_WRITE);
            offset += off_t(chunk);
        }
        return {};
    };

    run_on_workers(encoder_count, [&](std::size_t w) {
        StripEncoder& encoder = encoders[w];
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            progress.wait(held, [&] { return failed || next_take >= strip_count || next_take < next_write + ring; });
            if (failed || next_take >= strip_count) return;
            const std::uint32_t k = next_take++;
            held.unlock();
            const std::uint32_t first = k * k_strip_rows, count = std::min(k_strip_rows, height - first);
            const bool ok =
                encoder.encode(width, layout, rows, first, count, first + count == height, deflate, slots[k % ring]);
            held.lock();
            if (!ok && !failed) {
                failed = true;
                written = error("PNG encoding failed: deflate");
            }
            ready[k % ring] = k + 1;
            if (writing) continue;  // the thread writing takes this one too
            writing = true;
            while (!failed && next_write < strip_count && ready[next_write % ring] == next_write + 1) {
                const std::uint32_t index = next_write;
                held.unlock();
                Status out = write_strip(index, slots[index % ring]);
                held.lock();
                if (!out && !failed) {
                    failed = true;
                    written = std::move(out);
                }
                ++next_write;
                progress.notify_all();
            }
            writing = false;
            if (failed) progress.notify_all();
        }
    });
    if (!written) return written;

    // The zlib stream's check value ends it, in an IDAT of its own.
    std::vector<std::uint8_t> check;
    put_be32(check, adler);
    if (written) written = write_chunk(fd, "IDAT", check.data(), check.size());
    if (written) written = write_chunk(fd, "IEND", nullptr, 0);
    return written;
}

}  // namespace corvalind
