// GIF through giflib: the first frame, drawn onto a transparent canvas of
// the logical screen's size; and a single-frame writer whose palette keeps
// one index for pixels with alpha below 128.

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/refusals.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

namespace {

struct MemoryReader {
    ImageBytes bytes;
    std::size_t pos = 0;
};

// giflib's read callback. `pos` never passes the end, so the subtraction cannot wrap; at the end
// of the input it answers fewer bytes than asked, which giflib takes as a read error.
int read_from_memory(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(std::size_t(n), r->bytes.size() - r->pos);
    std::memcpy(out, r->bytes.data() + r->pos, take);
    r->pos += take;
    return int(take);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int err = 0;
        DGifCloseFile(gif, &err);
    }
};

// Goes through the records until the first image, remembering the transparent index from a graphic
// control extension on the way, as that stands before the image it applies to. Reaching the
// terminator first means there is no picture to give.
DecodeResult decode_first_frame(GifFileType* gif, const ImageDecodeLimits& limits) {
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return DecodeFailure::Damaged;
        if (type == TERMINATE_RECORD_TYPE) return DecodeFailure::Damaged;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return DecodeFailure::Damaged;
            // ext[0] is the block's length, so it must be at least 4 before ext[4] is read. Bit 0
            // of the flags says whether the index there is in use.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // The remaining sub-blocks must be read up to the null that ends them, or the next
            // record type would be read from the middle of the extension.
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return DecodeFailure::Damaged;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return DecodeFailure::Damaged;
        const GifImageDesc& desc = gif->Image;
        const std::uint32_t iw = std::uint32_t(desc.Width), ih = std::uint32_t(desc.Height);
        std::uint32_t sw = std::uint32_t(gif->SWidth), sh = std::uint32_t(gif->SHeight);
        // A screen without a size takes the frame's.
        if (sw == 0 || sh == 0) sw = iw, sh = ih;
        // Two separate buffers are about to be made, the canvas at four bytes a pixel and the
        // indices at one. The frame can be larger than the screen, so passing one check does not
        // cover the other.
        if (auto f = check_decode_limits(sw, sh, 4, limits)) return *f;
        if (auto f = check_decode_limits(iw, ih, 1, limits)) return *f;
        // The frame's own palette takes precedence over the file's shared one.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map) return DecodeFailure::Damaged;

        std::vector<GifByteType> indices(std::size_t(iw) * ih);
        // Interlaced rows arrive in four passes. With ten rows these are 0 and 8, then 4, then 2
        // and 6, then 1, 3, 5, 7 and 9, so each is read straight to its final place.
        static constexpr int k_offsets[] = {0, 4, 2, 1}, k_steps[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? k_offsets[pass] : 0, step = desc.Interlace ? k_steps[pass] : 1;
            for (std::uint32_t y = std::uint32_t(start); y < ih; y += std::uint32_t(step))
                if (DGifGetLine(gif, &indices[std::size_t(y) * iw], int(iw)) != GIF_OK) return DecodeFailure::Damaged;
        }

        Picture canvas = make_picture(sw, sh, PixelLayout::Rgba8);
        for (std::uint32_t y = 0; y < ih; ++y) {
            const std::int64_t cy = std::int64_t(desc.Top) + y;
            // The frame may reach beyond the screen; what lies outside is cut off.
            if (cy < 0 || cy >= std::int64_t(sh)) continue;
            for (std::uint32_t x = 0; x < iw; ++x) {
                const std::int64_t cx = std::int64_t(desc.Left) + x;
                if (cx < 0 || cx >= std::int64_t(sw)) continue;
                const int index = indices[std::size_t(y) * iw + x];
                // Skipped pixels leave the canvas as it was made. An index past the palette is
                // treated like the transparent one, which also keeps the lookup below in range; -1
                // for no transparency matches no index.
                if (index == transparent || index >= map->ColorCount) continue;
                std::uint8_t* px = canvas.row(std::uint32_t(cy)) + cx * 4;
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
                px[3] = 255;
            }
        }
        return Decoded{std::move(canvas), 1};
    }
}

struct MemoryWriter {
    EncodedBytes* out;
};

// Appends everything and reports it all written, since giflib takes a smaller count as a failure.
int write_to_memory(GifFileType* gif, const GifByteType* data, int n) {
    auto* w = static_cast<MemoryWriter*>(gif->UserData);
    w->out->insert(w->out->end(), data, data + n);
    return n;
}

struct EncoderCloser {
    void operator()(GifFileType* gif) const {
        int err = 0;
        EGifCloseFile(gif, &err);
    }
};

struct MapCloser {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapCloser>;

// Alpha 127 becomes transparent and 128 opaque. The palette and the encoder must use the same
// limit: build_palette assigns skipped pixels no index of their own and relies on the encoder to
// do it.
constexpr std::uint8_t k_opaque_from = 128;

// Indices and palette for the opaque pixels: exact when they hold few enough
// colours, else giflib's median cut (which works on 5-bit channels). With
// `transparent` the last palette entry stays free.
ColourMap build_palette(const Picture& rgba, bool transparent, std::vector<GifByteType>& indices, bool& failed) {
    const int slots = transparent ? 255 : 256;
    const std::size_t count = std::size_t(rgba.width) * rgba.height;
    std::unordered_map<std::uint32_t, GifByteType> exact;
    std::vector<GifColorType> colours;
    bool fits = true;
    for (std::size_t i = 0; i < count && fits; ++i) {
        const std::uint8_t* px = rgba.samples.data() + i * 4;
        if (px[3] < k_opaque_from) continue;
        const std::uint32_t key = std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2];
        // A new colour gets the next free index and a repeated one keeps its first: red, blue, red
        // gives 0, 1, 0. The colour after the last slot ends the exact attempt, and the indices
        // written so far are then overwritten by the quantiser.
        auto [it, added] = exact.try_emplace(key, GifByteType(colours.size()));
        if (added) {
            if (int(colours.size()) == slots)
                fits = false;
            else
                colours.push_back({px[0], px[1], px[2]});
        }
        indices[i] = it->second;
    }
    if (fits) {
        // Palettes hold a power of two entries; keep at least two for the transparent one.
        int size = 2;
        while (size < int(colours.size()) + int(transparent)) size *= 2;
        colours.resize(std::size_t(size), GifColorType{0, 0, 0});
        return ColourMap(GifMakeMapObject(size, colours.data()));
    }
    // giflib wants each channel as its own array. Pixels below the alpha limit go in too, so their
    // colours also weigh on the palette.
    std::vector<GifByteType> r(count), g(count), b(count);
    for (std::size_t i = 0; i < count; ++i) {
        r[i] = rgba.samples[i * 4];
        g[i] = rgba.samples[i * 4 + 1];
        b[i] = rgba.samples[i * 4 + 2];
    }
    std::vector<GifColorType> quantised(256);
    // Passed in as the most colours allowed. With transparency that is 255, so indices stop at 254
    // and entry 255 stays free.
    int size = slots;
    if (GifQuantizeBuffer(rgba.width, rgba.height, &size, r.data(), g.data(), b.data(), indices.data(),
                          quantised.data()) != GIF_OK) {
        failed = true;
        return nullptr;
    }
    quantised.resize(256, GifColorType{0, 0, 0});
    return ColourMap(GifMakeMapObject(256, quantised.data()));
}

}  // namespace

Result<EncodedBytes> encode_gif_bytes(const Picture& picture) {
    // GIF stores width and height in 16 bits.
    if (picture.width > 65535 || picture.height > 65535) return error(refusal_text(k_refuse_gif_size));
    const Picture rgba = convert_picture(picture, PixelLayout::Rgba8);
    const std::size_t count = std::size_t(rgba.width) * rgba.height;
    bool transparent = false;
    for (std::size_t i = 0; i < count && !transparent; ++i) transparent = rgba.samples[i * 4 + 3] < k_opaque_from;

    std::vector<GifByteType> indices(count, 0);
    bool failed = false;
    ColourMap map = build_palette(rgba, transparent, indices, failed);
    if (failed || !map) return error("GIF encoding failed: the colours could not be reduced");
    // The last entry of the palette, which build_palette left free: 3 in a palette of four, 255 in
    // a full one.
    const int transparent_index = 255 < map->ColorCount ? 255 : map->ColorCount - 1;
    if (transparent)
        for (std::size_t i = 0; i < count; ++i)
            if (rgba.samples[i * 4 + 3] < k_opaque_from) indices[i] = GifByteType(transparent_index);

    EncodedBytes out;
    MemoryWriter writer{&out};
    int err = 0;
    // `out` and `writer` are declared earlier so that they outlive this handle: closing it, even
    // on an early return, still writes through them.
    std::unique_ptr<GifFileType, EncoderCloser> gif(EGifOpen(&writer, write_to_memory, &err));
    if (!gif) return error(std::string("GIF encoding failed: ") + GifErrorString(err));
    // Selects GIF89a, the version that has the graphic control extension.
    EGifSetGifVersion(gif.get(), true);
    auto failure = [&] {
        return error(std::string("GIF encoding failed: ") + GifErrorString(gif->Error));
    };
    if (EGifPutScreenDesc(gif.get(), int(rgba.width), int(rgba.height), 8, 0, map.get()) != GIF_OK) return failure();
    // Must come before the image descriptor, as it applies to the image that follows.
    if (transparent) {
        // Graphic control: transparency flag, no delay, the transparent index.
        const GifByteType control[4] = {1, 0, 0, GifByteType(transparent_index)};
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK) return failure();
    }
    if (EGifPutImageDesc(gif.get(), 0, 0, int(rgba.width), int(rgba.height), false, nullptr) != GIF_OK)
        return failure();
    for (std::uint32_t y = 0; y < rgba.height; ++y)
        if (EGifPutLine(gif.get(), indices.data() + std::size_t(y) * rgba.width, int(rgba.width)) != GIF_OK)
            return failure();
    // Closing writes the trailer and frees the structure, so the owner lets go first to prevent a
    // second close. It is called by hand because the deleter would drop its error; `failure` must
    // not be used after this.
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &err) != GIF_OK) return error(std::string("GIF encoding failed: ") + GifErrorString(err));
    return out;
}

DecodeResult decode_gif(ImageBytes bytes, const ImageDecodeLimits& limits) {
    // DGifOpen already reads the header through the callback, so the reader must exist before it
    // and stay until the handle is closed.
    MemoryReader reader{bytes};
    int err = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_from_memory, &err));
    if (!gif) return DecodeFailure::Damaged;
    return decode_first_frame(gif.get(), limits);
}

}  // namespace corvalind
