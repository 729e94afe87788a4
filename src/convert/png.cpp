// PNG through libpng: decoding keeps the stored depth; encoding stores the
// picture's own layout with fast deflate and adaptive filters, no text or time.

#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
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

// Where the encoded bytes go: into memory, or through a buffer to a descriptor.
struct EncodeState {
    std::uint32_t width = 0, height = 0;
    PixelLayout layout = PixelLayout::Rgba8;
    const PictureRowSource* rows = nullptr;
    EncodedBytes* memory = nullptr;
    int fd = -1;
    std::vector<std::uint8_t> pending;
    char message[200] = "PNG encoding failed";
};

constexpr std::size_t k_file_write_bytes = 1 << 20;

bool write_pending(EncodeState& s) {
    for (std::size_t done = 0; done < s.pending.size();) {
        const ssize_t n = ::write(s.fd, s.pending.data() + done, s.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::snprintf(s.message, sizeof s.message, "%s", os_error_text(errno).c_str());
            return false;
        }
        done += std::size_t(n);
    }
    s.pending.clear();
    return true;
}

void write_encoded(png_structp png, png_bytep data, png_size_t n) {
    auto* s = static_cast<EncodeState*>(png_get_io_ptr(png));
    if (s->memory) {
        s->memory->insert(s->memory->end(), data, data + n);
        return;
    }
    s->pending.insert(s->pending.end(), data, data + n);
    // The message is already set: leave without overwriting it.
    if (s->pending.size() >= k_file_write_bytes && !write_pending(*s)) png_longjmp(png, 1);
}

void flush_nothing(png_structp) {}

void remember_error(png_structp png, png_const_charp text) {
    auto* s = static_cast<EncodeState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "PNG encoding failed: %s", text);
    png_longjmp(png, 1);
}

bool run_png_encode(png_structp png, png_infop info, EncodeState& s) {
    if (setjmp(png_jmpbuf(png))) return false;
    const auto& li = layout_info(s.layout);
    static constexpr int k_colour_types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                             PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(png, &s, write_encoded, flush_nothing);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, s.width, s.height, li.sample == SampleType::U16 ? 16 : 8, k_colour_types[li.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (li.sample == SampleType::U16) png_set_swap(png);
    for (std::uint32_t y = 0; y < s.height; ++y) png_write_row(png, (*s.rows)(y));
    png_write_end(png, nullptr);
    return true;
}

Status encode_png(EncodeState& state) {
    if (layout_info(state.layout).sample == SampleType::F32)
        return error("PNG can't hold the " + std::string(layout_info(state.layout).name) + " layout");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, remember_error, quiet_warning);
    if (!png) return error(state.message);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return error(state.message);
    }
    bool ok = run_png_encode(png, info, state);
    png_destroy_write_struct(&png, &info);
    if (ok && state.fd >= 0) ok = write_pending(state);
    if (!ok) return error(state.message);
    return {};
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
    EncodedBytes out;
    const PictureRowSource rows = [&](std::uint32_t y) { return picture.row(y); };
    EncodeState state;
    state.width = picture.width, state.height = picture.height, state.layout = picture.layout;
    state.rows = &rows;
    state.memory = &out;
    if (Status encoded = encode_png(state); !encoded) return std::move(encoded).take_error();
    return out;
}

Status write_png_file(std::uint32_t width, std::uint32_t height, PixelLayout layout, const PictureRowSource& rows,
                      int fd) {
    EncodeState state;
    state.width = width, state.height = height, state.layout = layout;
    state.rows = &rows;
    state.fd = fd;
    state.pending.reserve(k_file_write_bytes + (1 << 16));
    return encode_png(state);
}

}  // namespace corvalind
