// OpenEXR through the library's core C interface, read from memory: the first part's R, G, B (or Y) and A
// channels as 32-bit floats. Deep and subsampled pictures are not supported.

#include <OpenEXR/openexr.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "convert/image_decoders.hpp"

namespace corvalind {

namespace {

// What the library's callbacks get as user data. It must outlive the context, which reads through
// it until it is finished.
struct Memory {
    ImageBytes bytes;
};

int64_t read_memory(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                    exr_stream_error_func_ptr_t) {
    const ImageBytes bytes = static_cast<Memory*>(user)->bytes;
    // Checked before the subtraction below, which would wrap for an offset past the end. A read
    // that crosses the end is cut short, and the count returned tells the library so.
    if (offset >= bytes.size()) return 0;
    const std::size_t take = std::size_t(std::min<uint64_t>(size, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, take);
    return int64_t(take);
}

int64_t memory_size(exr_const_context_t, void* user) { return int64_t(static_cast<Memory*>(user)->bytes.size()); }

// Swallows the library's messages; failures are taken from the result codes instead.
void quiet(exr_const_context_t, exr_result_t, const char*) {}

// Owns the library's context and finishes it on every way out of decode_openexr, including the
// early failures.
struct Context {
    exr_context_t ctx = nullptr;
    ~Context() {
        if (ctx) exr_finish(&ctx);
    }
};

// One decode pipeline shared by all chunks of a picture. Its destructor still needs the context,
// so it has to be declared after the Context and thus be destroyed before it.
struct Pipeline {
    exr_const_context_t ctx;
    exr_decode_pipeline_t decode = EXR_DECODE_PIPELINE_INITIALIZER;
    bool initialized = false;
    ~Pipeline() {
        if (initialized) exr_decoding_destroy(ctx, &decode);
    }
};

// Where each output channel comes from: R, G, B, A by name (the part after a layer's last '.'); Y stands in
// for missing colour.
int output_channel(std::string_view name, bool has_colour) {
    // "diffuse.R" is judged as "R", while a name without a dot is taken whole.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    if (name == "R") return 0;
    if (name == "G") return 1;
    if (name == "B") return 2;
    if (name == "A") return 3;
    if (name == "Y" && !has_colour) return 4;
    return -1;
}

// Where decode_chunk writes: the picture and the data window whose top left corner is the
// picture's pixel (0, 0).
struct Target {
    Picture* picture;
    exr_attr_box2i_t window;
    std::size_t channels;  // 3 or 4 floats a pixel
    bool has_colour;
};

// Decodes one chunk into the picture; false when the data is damaged or does not fit. Each channel goes to
// its own plane first: the library's interleaving shortcut for four half channels mixes up their order.
bool decode_chunk(const Context& c, Pipeline& pipe, const exr_chunk_info_t& chunk, int x0, int y0, const Target& t,
                  std::vector<float>& planes) {
    // Keeps the copy at the end inside the picture. The sums are 64-bit so that a corner near the
    // int limit cannot overflow: with a window of 0 to 99, a chunk at 64 may be 36 wide (64 + 36 -
    // 1 = 99) but not 37.
    if (x0 < t.window.min.x || y0 < t.window.min.y || chunk.width <= 0 || chunk.height <= 0 ||
        int64_t(x0) + chunk.width - 1 > t.window.max.x || int64_t(y0) + chunk.height - 1 > t.window.max.y)
        return false;
    // The first chunk sets the pipeline up and later ones only update it, so that it is reused
    // instead of built anew.
    const exr_result_t started = pipe.initialized ? exr_decoding_update(c.ctx, 0, &chunk, &pipe.decode)
                                                  : exr_decoding_initialize(c.ctx, 0, &chunk, &pipe.decode);
    if (started != EXR_ERR_SUCCESS) return false;
    pipe.initialized = true;
    const std::size_t cw = std::size_t(chunk.width), ch_h = std::size_t(chunk.height), plane = cw * ch_h;
    // Zeroed for each chunk, so that a colour channel the file lacks comes out as 0 and not as the
    // last chunk's values.
    planes.assign(plane * 4, 0.0f);
    bool any = false;
    for (int16_t i = 0; i < pipe.decode.channel_count; ++i) {
        exr_coding_channel_info_t& ch = pipe.decode.channels[i];
        if (ch.x_samples != 1 || ch.y_samples != 1) return false;
        const int out = output_channel(ch.channel_name, t.has_colour);
        // A null target makes the library skip the channel; this also covers names that are none
        // of R, G, B, A or a needed Y.
        if (out < 0 || (out == 3 && t.channels == 3)) {
            ch.decode_to_ptr = nullptr;
            continue;
        }
        // Y shares plane 0 with R, which is free because Y is only accepted when the file has no
        // colour channel. decode_openexr later spreads it to G and B.
        ch.decode_to_ptr = reinterpret_cast<std::uint8_t*>(planes.data() + std::size_t(out == 4 ? 0 : out) * plane);
        ch.user_pixel_stride = int32_t(sizeof(float));
        ch.user_line_stride = int32_t(cw * sizeof(float));
        ch.user_data_type = EXR_PIXEL_FLOAT;
        ch.user_bytes_per_element = 4;
        any = true;
    }
    // Nothing wanted in this chunk: its pixels keep the zeros the picture was made with.
    if (!any) return true;
    // The routines are chosen from the targets, strides and types set above, so this has to come
    // after the loop.
    if (exr_decoding_choose_default_routines(c.ctx, 0, &pipe.decode) != EXR_ERR_SUCCESS ||
        exr_decoding_run(c.ctx, 0, &pipe.decode) != EXR_ERR_SUCCESS)
        return false;
    // Interleaves the planes into the picture. In a chunk 4 wide and 3 high a plane holds 12
    // floats, so G (k = 1) of pixel x = 2, y = 1 is read from 12 + 4 + 2 = 18.
    for (std::size_t y = 0; y < ch_h; ++y) {
        float* row = reinterpret_cast<float*>(t.picture->row(std::uint32_t(std::size_t(y0 - t.window.min.y) + y))) +
                     std::size_t(x0 - t.window.min.x) * t.channels;
        for (std::size_t x = 0; x < cw; ++x)
            for (std::size_t k = 0; k < t.channels; ++k) row[x * t.channels + k] = planes[k * plane + y * cw + x];
    }
    return true;
}

}  // namespace

DecodeResult decode_openexr(ImageBytes bytes, const ImageDecodeLimits& limits) {
    // Declared before the context so that it is still there when the context is finished.
    Memory memory{bytes};
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &memory;
    init.read_fn = &read_memory;
    init.size_fn = &memory_size;
    init.error_handler_fn = &quiet;
    init.max_image_width = int(limits.max_width);
    init.max_image_height = int(limits.max_height);
    init.max_tile_width = int(limits.max_width);
    init.max_tile_height = int(limits.max_height);
    Context c;
    // The name is only a label: the bytes come through read_memory.
    if (exr_start_read(&c.ctx, "image.exr", &init) != EXR_ERR_SUCCESS) return DecodeFailure::Damaged;

    exr_storage_t storage;
    exr_attr_box2i_t window;
    const exr_attr_chlist_t* list = nullptr;
    if (exr_get_storage(c.ctx, 0, &storage) != EXR_ERR_SUCCESS ||
        exr_get_data_window(c.ctx, 0, &window) != EXR_ERR_SUCCESS ||
        exr_get_channels(c.ctx, 0, &list) != EXR_ERR_SUCCESS || !list)
        return DecodeFailure::Damaged;
    if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED) return DecodeFailure::Damaged;
    // The window's corners are inclusive and may be negative: -10 to 89 is 100 pixels. 64-bit, as
    // the difference of two ints may not fit an int.
    const int64_t w = int64_t(window.max.x) - window.min.x + 1, h = int64_t(window.max.y) - window.min.y + 1;
    if (w <= 0 || h <= 0) return DecodeFailure::Damaged;

    bool has_colour = false, has_alpha = false;
    for (int i = 0; i < list->num_channels; ++i) {
        // Passing true makes Y answer -1, so that a luminance channel does not count as colour
        // here.
        const int out = output_channel(list->entries[i].name.str, true);
        has_colour |= out >= 0 && out < 3;
        has_alpha |= out == 3;
    }
    const PixelLayout layout = has_alpha ? PixelLayout::RgbaF32 : PixelLayout::RgbF32;
    // Size and bytes per pixel are checked before the picture is allocated.
    if (auto f = check_decode_limits(std::uint64_t(w), std::uint64_t(h), bytes_per_pixel(layout), limits)) return *f;

    Picture p = make_picture(std::uint32_t(w), std::uint32_t(h), layout);
    const Target target{&p, window, has_alpha ? 4u : 3u, has_colour};
    Pipeline pipe{c.ctx};
    std::vector<float> planes;
    exr_chunk_info_t chunk;
    if (storage == EXR_STORAGE_SCANLINE) {
        int32_t lines = 0;
        if (exr_get_scanlines_per_chunk(c.ctx, 0, &lines) != EXR_ERR_SUCCESS || lines <= 0)
            return DecodeFailure::Damaged;
        // Steps by whole chunks: 100 rows in chunks of 16 start at 0, 16 and so on up to 96. The
        // 64-bit counter can step past a window that ends at the largest int.
        for (int64_t y = window.min.y; y <= window.max.y; y += lines) {
            if (exr_read_scanline_chunk_info(c.ctx, 0, int(y), &chunk) != EXR_ERR_SUCCESS ||
                !decode_chunk(c, pipe, chunk, window.min.x, chunk.start_y, target, planes))
                return DecodeFailure::Damaged;
        }
    } else {
        uint32_t tile_w = 0, tile_h = 0;
        exr_tile_level_mode_t level;
        exr_tile_round_mode_t round;
        if (exr_get_tile_descriptor(c.ctx, 0, &tile_w, &tile_h, &level, &round) != EXR_ERR_SUCCESS || tile_w == 0 ||
            tile_h == 0)
            return DecodeFailure::Damaged;
        // Rounded up so that a partial tile at the right or bottom edge is counted: 100 pixels in
        // tiles of 64 make (100 + 63) / 64 = 2.
        const int64_t across = (w + tile_w - 1) / tile_w, down = (h + tile_h - 1) / tile_h;
        for (int64_t ty = 0; ty < down; ++ty)
            for (int64_t tx = 0; tx < across; ++tx) {
                // Level 0, 0 is the full-size picture; smaller levels of the file are not read.
                if (exr_read_tile_chunk_info(c.ctx, 0, int(tx), int(ty), 0, 0, &chunk) != EXR_ERR_SUCCESS ||
                    !decode_chunk(c, pipe, chunk, int(window.min.x + tx * tile_w), int(window.min.y + ty * tile_h),
                                  target, planes))
                    return DecodeFailure::Damaged;
            }
    }
    // Without colour channels Y went into R alone: grey is R, G and B alike.
    if (!has_colour) {
        const std::size_t stride = target.channels;
        float* f = reinterpret_cast<float*>(p.samples.data());
        for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i)
            f[i * stride + 1] = f[i * stride + 2] = f[i * stride];
    }
    return Decoded{std::move(p), 1};
}

}  // namespace corvalind
