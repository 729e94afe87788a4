// TIFF through libtiff over memory: the first directory is decoded, and
// pictures are written in their own layout with LZW compression.

#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

namespace {

// Stands in for a file: libtiff gets its address as the client handle and reads, writes and seeks
// through the callbacks below, so it must outlive the TIFF handle. Decoding reads `input`, taking
// plain layouts by scanline and the rest through the RGBA reader; encoding grows `data`, which is
// handed over once the handle is closed. `writing` selects the buffer and has to be set before
// opening.
struct MemoryFile {
    std::vector<std::uint8_t> data;  // written bytes (write mode)
    ImageBytes input;  // read mode
    std::uint64_t pos = 0;
    bool writing = false;
    std::string last_error;

    std::uint64_t size() const { return writing ? data.size() : input.size(); }
};

// Copies what is left when less than `n` remains: at position 90 of 100, a request for 20 gives
// 10. The position may lie beyond the end, since mem_seek allows it, and then 0 is returned.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    const std::uint8_t* base = f->writing ? f->data.data() : f->input.data();
    if (f->pos >= f->size()) return 0;
    const std::uint64_t take = std::min<std::uint64_t>(std::uint64_t(n), f->size() - f->pos);
    std::memcpy(buf, base + f->pos, take);
    f->pos += take;
    return tmsize_t(take);
}

// Writes over existing bytes when libtiff has moved back, and grows the buffer otherwise. A gap
// left by seeking past the end is filled with zeros by resize: 10 bytes at position 120 of a
// 100-byte buffer make it 130 long.
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->writing) return 0;
    if (f->pos + std::uint64_t(n) > f->data.size()) f->data.resize(f->pos + std::uint64_t(n));
    std::memcpy(f->data.data() + f->pos, buf, std::size_t(n));
    f->pos += std::uint64_t(n);
    return n;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::int64_t base = whence == SEEK_CUR ? std::int64_t(f->pos) : whence == SEEK_END ? std::int64_t(f->size()) : 0;
    // toff_t is unsigned, so a backward move arrives as a huge value; the signed cast makes it
    // negative again. A target before the start is refused and the position kept.
    const std::int64_t to = base + std::int64_t(off);
    if (to < 0) return toff_t(-1);
    f->pos = std::uint64_t(to);
    return f->pos;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->size(); }

int mem_map(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    // Zero means no mapping is offered; a mapped address would go stale when `data` grows.
    if (f->writing) return 0;
    *base = const_cast<std::uint8_t*>(f->input.data());
    *size = f->input.size();
    return 1;
}

void mem_unmap(thandle_t, void*, toff_t) {}

// Returning 1 marks the message as handled, so libtiff's global handler does not print it. A later
// error replaces the text, and long ones are cut at 255 characters.
int keep_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    static_cast<MemoryFile*>(user)->last_error = text;
    return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A `max_alloc` of 0 sets no limit on single allocations. The handle is null on failure. The
// options can be freed straight after opening because libtiff copies what it needs.
TiffHandle open_memory(MemoryFile& file, const char* mode, std::uint64_t max_alloc) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, nullptr);
    if (max_alloc) TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(max_alloc));
    TIFF* tif = TIFFClientOpenExt("memory", mode, &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                                  mem_unmap, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

// Layout read directly by scanlines, when libtiff can hand the samples over as they are.
std::optional<PixelLayout> direct_layout(TIFF* tif) {
    std::uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // This tag has no default, so a picture without it is not read directly.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
    // Tiles can't be read by scanline, and with separate planes a scanline would hold one channel
    // only.
    if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG) return std::nullopt;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
    if (!grey && !rgb) return std::nullopt;
    if (format == SAMPLEFORMAT_UINT && bps == 8) return layout_of(std::uint8_t(spp), SampleType::U8);
    if (format == SAMPLEFORMAT_UINT && bps == 16) return layout_of(std::uint8_t(spp), SampleType::U16);
    // Float samples are taken for RGB only; float grey returns nullopt like other unmatched
    // combinations.
    if (format == SAMPLEFORMAT_IEEEFP && bps == 32 && rgb) return layout_of(std::uint8_t(spp), SampleType::F32);
    return std::nullopt;
}

}  // namespace

namespace {

// Tag 34675, where TIFF keeps an ICC profile.
ColourSpace tiff_colour_space(TIFF* tif) {
    ColourSpace colour;
    std::uint32_t size = 0;
    void* profile = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &profile) || !profile) return colour;
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    // The profile's memory belongs to libtiff and goes away with the handle, hence the copy.
    colour.icc.assign(bytes, bytes + size);
    return colour;
}

}  // namespace

DecodeResult decode_tiff(ImageBytes bytes, const ImageDecodeLimits& limits) {
    MemoryFile file;
    file.input = bytes;
    // The "m" turns memory mapping off, so libtiff reads through mem_read.
    TiffHandle tif = open_memory(file, "rm", limits.max_alloc);
    if (!tif) return DecodeFailure::Damaged;
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
        return DecodeFailure::Damaged;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);

    if (auto layout = direct_layout(tif.get())) {
        // Checked before allocating, with the layout's real pixel size: 16-bit RGBA counts 8 bytes
        // a pixel, not 4.
        if (auto f = check_decode_limits(w, h, bytes_per_pixel(*layout), limits)) return *f;
        Picture p = make_picture(w, h, *layout);
        // TIFFReadScanline writes a full scanline without knowing the row's size, so a longer one
        // would run past it.
        if (std::uint64_t(TIFFScanlineSize64(tif.get())) != p.row_bytes()) return DecodeFailure::Damaged;
        for (std::uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tif.get(), p.row(y), y, 0) < 0) return DecodeFailure::Damaged;
        // Rows are kept in stored order here, so the orientation tag is passed on with them.
        return Decoded{std::move(p), orientation, tiff_colour_space(tif.get())};
    }

    // Everything else (palettes, tiles, YCbCr, CMYK, 1-bit ...) through libtiff's RGBA reader,
    // which already turns the picture upright.
    char message[1024] = "";
    // An arrangement the RGBA reader doesn't support is reported as Damaged too.
    if (!TIFFRGBAImageOK(tif.get(), message)) return DecodeFailure::Damaged;
    if (auto f = check_decode_limits(w, h, 4, limits)) return *f;
    Picture p = make_picture(w, h, PixelLayout::Rgba8);
    // The top left origin is asked for explicitly, as libtiff's plain RGBA call puts the first row
    // at the bottom.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<std::uint32_t*>(p.samples.data()),
                                   ORIENTATION_TOPLEFT, 0))
        return DecodeFailure::Damaged;
    // The raster holds ABGR words: on a little-endian host that is R, G, B, A in memory.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    // Orientation 1, since the pixels are already upright and must not be turned again.
    return Decoded{std::move(p), 1, tiff_colour_space(tif.get())};
}

Result<EncodedBytes> encode_tiff_bytes(const Picture& picture) {
    MemoryFile file;
    file.writing = true;
    {
        // The inner scope closes the handle before `data` is moved out, because closing can still
        // write.
        TiffHandle tif = open_memory(file, "w", 0);
        if (!tif) return error("TIFF encoding failed: " + file.last_error);
        const auto& li = layout_info(picture.layout);
        const bool is_float = li.sample == SampleType::F32;
        const bool grey = li.channels <= 2;
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, picture.width);
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, picture.height);
        // TIFFSetField is variadic and can't convert its arguments, so each must already have the
        // type its tag expects.
        TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(li.channels));
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, std::uint16_t(bytes_per_sample(picture.layout) * 8));
        TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT,
                     std::uint16_t(is_float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, std::uint16_t(grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, std::uint16_t(ORIENTATION_TOPLEFT));
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_LZW));
        // This tag belongs to the LZW codec and is known only once the compression is set.
        // Horizontal differencing suits integers; floats have a predictor of their own.
        TIFFSetField(tif.get(), TIFFTAG_PREDICTOR,
                     std::uint16_t(is_float ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
        if (li.has_alpha) {
            // Marks the extra channel as straight alpha, so readers don't take the colours as
            // premultiplied.
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &extra);
        }
        // The default is worked out from the scanline size, so width, channels and bit depth must
        // be set first.
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
        // The predictor rewrites the row it is given: hand it a copy, never the caller's picture.
        std::vector<std::uint8_t> row(picture.row_bytes());
        // Rows go in ascending order, as a compressed strip can't be written out of sequence.
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            std::memcpy(row.data(), picture.row(y), row.size());
            if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0)
                return error("TIFF encoding failed: " + file.last_error);
        }
        // Flushed explicitly because closing through the deleter returns no status; a failure here
        // can still be reported.
        if (!TIFFFlush(tif.get())) return error("TIFF encoding failed: " + file.last_error);
    }
    // A member of a local is not moved implicitly; without std::move the encoded bytes would be
    // copied.
    return std::move(file.data);
}

}  // namespace corvalind
