// GIF through giflib: the first frame, drawn onto a transparent canvas of
// the logical screen's size.

#include <gif_lib.h>

#include <cstring>

#include "convert/image_decoders.hpp"

namespace corvalind {

namespace {

struct MemoryReader {
    ImageBytes bytes;
    std::size_t pos = 0;
};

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
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return DecodeFailure::Damaged;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return DecodeFailure::Damaged;
        const GifImageDesc& desc = gif->Image;
        const std::uint32_t iw = std::uint32_t(desc.Width), ih = std::uint32_t(desc.Height);
        std::uint32_t sw = std::uint32_t(gif->SWidth), sh = std::uint32_t(gif->SHeight);
        if (sw == 0 || sh == 0) sw = iw, sh = ih;
        if (auto f = check_decode_limits(sw, sh, 4, limits)) return *f;
        if (auto f = check_decode_limits(iw, ih, 1, limits)) return *f;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map) return DecodeFailure::Damaged;

        std::vector<GifByteType> indices(std::size_t(iw) * ih);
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
            if (cy < 0 || cy >= std::int64_t(sh)) continue;
            for (std::uint32_t x = 0; x < iw; ++x) {
                const std::int64_t cx = std::int64_t(desc.Left) + x;
                if (cx < 0 || cx >= std::int64_t(sw)) continue;
                const int index = indices[std::size_t(y) * iw + x];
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

}  // namespace

DecodeResult decode_gif(ImageBytes bytes, const ImageDecodeLimits& limits) {
    MemoryReader reader{bytes};
    int err = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_from_memory, &err));
    if (!gif) return DecodeFailure::Damaged;
    return decode_first_frame(gif.get(), limits);
}

}  // namespace corvalind
