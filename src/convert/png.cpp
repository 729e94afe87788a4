// PNG through libpng: decoding keeps the stored depth; encoding stores the
// picture's own layout with fast deflate and adaptive filters, no text or time.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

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
    std::optional<DecodeFailure> failure;
};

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

    s.picture = make_picture(width, height, layout);
    if (png_get_rowbytes(png, info) != s.picture.row_bytes()) return false;
    s.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = s.picture.row(y);
    png_read_image(png, s.rows.data());
    return true;
}

struct MemoryWriter {
    EncodedBytes out;
};

void write_to_memory(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<MemoryWriter*>(png_get_io_ptr(png));
    w->out.insert(w->out.end(), data, data + n);
}

void flush_nothing(png_structp) {}

struct EncodeState {
    const Picture* picture = nullptr;
    MemoryWriter writer;
    std::vector<png_bytep> rows;
    char message[200] = "PNG encoding failed";
};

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
    png_set_write_fn(png, &s.writer, write_to_memory, flush_nothing);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, p.width, p.height, li.sample == SampleType::U16 ? 16 : 8, k_colour_types[li.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (li.sample == SampleType::U16) png_set_swap(png);
    s.rows.resize(p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) s.rows[y] = const_cast<png_bytep>(p.row(y));
    png_write_image(png, s.rows.data());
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
    DecodeState state{MemoryReader{bytes}, limits, {}, {}, 1, std::nullopt};
    const bool ok = run_png_decode(png, info, state);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return state.failure.value_or(DecodeFailure::Damaged);
    return Decoded{std::move(state.picture), state.orientation};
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
    return std::move(state.writer.out);
}

}  // namespace corvalind
