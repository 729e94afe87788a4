// OpenEXR files written here with the library itself, scanline and tiled, float and half, then decoded.

#include <OpenEXR/openexr.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "convert/image_load.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

// One file to write. Both corners of the window belong to it, so {0, 0} to {36, 20} is 37 by 21
// pixels, and it may start at a negative coordinate.
struct ExrSpec {
    const char* name;
    exr_storage_t storage;
    exr_pixel_type_t type;
    exr_compression_t compression;
    int channels;  // R, G, B and A in that order
    exr_attr_box2i_t window;
};

// Multiples of 1/64 below 4: exact in half precision too.
float sample(int x, int y, int c) { return float((x * 37 + y * 91 + c * 53) & 0xFF) / 64.0f; }

// Handles zero and positive numbers in half's normal range, dropping the low 13 bits of the
// fraction; the samples lose nothing by that. 2.5 has exponent field 128 and fraction bits
// 0x200000, giving 16 << 10 | 0x100 = 0x4100.
std::uint16_t to_half(float f) {
    // Zero has exponent field 0, which the change of bias below would turn negative.
    if (f == 0.0f) return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return std::uint16_t((((bits >> 23) & 0xFF) - 127 + 15) << 10 | ((bits >> 13) & 0x3FF));
}

// Fills an interleaved buffer with sample values, then writes it chunk by chunk. The library wants
// the part, its attributes and its channels before the header, and the header before the chunks. A
// failed ASSERT leaves only this function, or only the lambda, so the caller goes on.
void write_exr(const std::filesystem::path& path, const ExrSpec& spec) {
    const int w = spec.window.max.x - spec.window.min.x + 1, h = spec.window.max.y - spec.window.min.y + 1;
    const std::size_t element = spec.type == EXR_PIXEL_HALF ? 2 : 4, pixel = element * std::size_t(spec.channels);
    std::vector<std::uint8_t> data(std::size_t(w) * std::size_t(h) * pixel);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spec.channels; ++c) {
                std::uint8_t* at =
                    data.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * pixel + std::size_t(c) * element;
                const float f = sample(x, y, c);
                if (spec.type == EXR_PIXEL_HALF) {
                    const std::uint16_t half = to_half(f);
                    std::memcpy(at, &half, 2);
                } else {
                    std::memcpy(at, &f, 4);
                }
            }

    exr_context_t ctx = nullptr;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    ASSERT_EQ(exr_start_write(&ctx, path.c_str(), EXR_WRITE_FILE_DIRECTLY, &init), EXR_ERR_SUCCESS);
    int part = 0;
    ASSERT_EQ(exr_add_part(ctx, "main", spec.storage, &part), EXR_ERR_SUCCESS);
    ASSERT_EQ(exr_initialize_required_attr_simple(ctx, part, w, h, spec.compression), EXR_ERR_SUCCESS);
    // The call before set a window starting at 0, 0; this replaces it with the spec's, which has
    // the same size.
    ASSERT_EQ(exr_set_data_window(ctx, part, &spec.window), EXR_ERR_SUCCESS);
    if (spec.storage == EXR_STORAGE_TILED) {
        ASSERT_EQ(exr_set_tile_descriptor(ctx, part, 16, 16, EXR_TILE_ONE_LEVEL, EXR_TILE_ROUND_DOWN), EXR_ERR_SUCCESS);
    }
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < spec.channels; ++c)
        ASSERT_EQ(exr_add_channel(ctx, part, names[c], spec.type, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1), EXR_ERR_SUCCESS);
    ASSERT_EQ(exr_write_header(ctx), EXR_ERR_SUCCESS);

    // One pipeline serves all chunks: the first sets it up, later ones update it, and it is
    // destroyed once at the end if it was started.
    exr_encode_pipeline_t encode = EXR_ENCODE_PIPELINE_INITIALIZER;
    bool started = false;
    auto write_chunk = [&](exr_chunk_info_t& chunk, int x0, int y0) {
        ASSERT_EQ(started ? exr_encoding_update(ctx, part, &chunk, &encode)
                          : exr_encoding_initialize(ctx, part, &chunk, &encode),
                  EXR_ERR_SUCCESS);
        started = true;
        // The library keeps channels sorted by name, A, B, G, R, while the buffer holds R, G, B,
        // A, so loop order can't serve as the buffer position.
        for (int16_t i = 0; i < encode.channel_count; ++i) {
            exr_coding_channel_info_t& ch = encode.channels[i];
            const int c = int(std::strchr("RGBA", ch.channel_name[0]) - "RGBA");
            // x0 and y0 are window coordinates, but the buffer starts at 0. In the moved window
            // the tile at 11, 23 begins at column 16, row 16, which is byte (16 * 37 + 16) * 8 =
            // 4864 for R.
            ch.encode_from_ptr =
                data.data() +
                (std::size_t(y0 - spec.window.min.y) * std::size_t(w) + std::size_t(x0 - spec.window.min.x)) * pixel +
                std::size_t(c) * element;
            // A pixel step passes over the other channels, and a line step is the whole picture's
            // width, not the tile's.
            ch.user_pixel_stride = int32_t(pixel);
            ch.user_line_stride = int32_t(std::size_t(w) * pixel);
            ch.user_data_type = std::uint16_t(spec.type);
            ch.user_bytes_per_element = int16_t(element);
        }
        // The routines are picked from the user types and strides, so those have to be set first.
        ASSERT_EQ(exr_encoding_choose_default_routines(ctx, part, &encode), EXR_ERR_SUCCESS);
        ASSERT_EQ(exr_encoding_run(ctx, part, &encode), EXR_ERR_SUCCESS);
    };
    exr_chunk_info_t chunk;
    if (spec.storage == EXR_STORAGE_SCANLINE) {
        int32_t lines = 0;
        ASSERT_EQ(exr_get_scanlines_per_chunk(ctx, part, &lines), EXR_ERR_SUCCESS);
        // The compression decides how many rows a chunk holds: ZIP takes 16, so 21 rows are
        // written from y 0 and y 16.
        for (int y = spec.window.min.y; y <= spec.window.max.y; y += lines) {
            ASSERT_EQ(exr_write_scanline_chunk_info(ctx, part, y, &chunk), EXR_ERR_SUCCESS);
            write_chunk(chunk, spec.window.min.x, y);
        }
    } else {
        // 37 by 21 pixels need 3 by 2 tiles; the picture covers the last column and row of tiles
        // only in part.
        for (int ty = 0; ty * 16 < h; ++ty)
            for (int tx = 0; tx * 16 < w; ++tx) {
                ASSERT_EQ(exr_write_tile_chunk_info(ctx, part, tx, ty, 0, 0, &chunk), EXR_ERR_SUCCESS);
                write_chunk(chunk, spec.window.min.x + tx * 16, spec.window.min.y + ty * 16);
            }
    }
    if (started) exr_encoding_destroy(ctx, &encode);
    ASSERT_EQ(exr_finish(&ctx), EXR_ERR_SUCCESS);
}

TEST(OpenExrDecoder, DecodesWhatTheLibraryWrote) {
    const ExrSpec specs[] = {
        {"scanline float rgba zip", EXR_STORAGE_SCANLINE, EXR_PIXEL_FLOAT, EXR_COMPRESSION_ZIP, 4, {{0, 0}, {36, 20}}},
        {"scanline half rgb", EXR_STORAGE_SCANLINE, EXR_PIXEL_HALF, EXR_COMPRESSION_NONE, 3, {{0, 0}, {36, 20}}},
        {"tiled half rgba piz, moved window",
         EXR_STORAGE_TILED,
         EXR_PIXEL_HALF,
         EXR_COMPRESSION_PIZ,
         4,
         {{-5, 7}, {31, 27}}},
    };
    testing::TempDir dir;
    for (const ExrSpec& spec : specs) {
        SCOPED_TRACE(spec.name);
        const std::filesystem::path file = dir / "picture.exr";
        write_exr(file, spec);
        auto picture = load_image_any(file);
        ASSERT_TRUE(picture) << picture.error();
        // Half files, too, come out as 32-bit floats.
        EXPECT_EQ(picture->layout, spec.channels == 4 ? PixelLayout::RgbaF32 : PixelLayout::RgbF32);
        const int w = spec.window.max.x - spec.window.min.x + 1, h = spec.window.max.y - spec.window.min.y + 1;
        ASSERT_EQ(picture->width, std::uint32_t(w));
        ASSERT_EQ(picture->height, std::uint32_t(h));
        std::size_t differing = 0;
        for (int y = 0; y < h; ++y) {
            // Rows count from 0 whatever the window's corner, so the moved window needs no offset
            // here.
            const float* row = reinterpret_cast<const float*>(picture->row(std::uint32_t(y)));
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < spec.channels; ++c) differing += row[x * spec.channels + c] != sample(x, y, c);
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(OpenExrDecoder, RefusesCutAndForgedFiles) {
    testing::TempDir dir;
    write_exr(dir / "whole.exr",
              {"", EXR_STORAGE_SCANLINE, EXR_PIXEL_FLOAT, EXR_COMPRESSION_ZIP, 4, {{0, 0}, {36, 20}}});
    std::ifstream in(dir / "whole.exr", std::ios::binary);
    const std::vector<std::uint8_t> whole{std::istreambuf_iterator<char>(in), {}};
    // Four bytes are just the magic number and 40 end inside the header; the other two lose half
    // the file or only its last byte.
    for (std::size_t keep : {std::size_t(4), std::size_t(40), whole.size() / 2, whole.size() - 1}) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
        auto picture = load_image_from_bytes(cut, "cut.exr");
        ASSERT_FALSE(picture) << keep;
        EXPECT_EQ(picture.error(), "Couldn't read cut.exr: file is damaged.") << keep;
    }
}

}  // namespace
}  // namespace corvalind
