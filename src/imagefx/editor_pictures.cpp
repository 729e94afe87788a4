#include "imagefx/editor_pictures.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/regular_file.hpp"
#include "base/unique_fd.hpp"
#include "convert/image_format.hpp"
#include "convert/image_load.hpp"
#include "convert/orientation.hpp"
#include "convert/picture_header.hpp"
#include "convert/resample.hpp"
#include "convert/srgb_conversion.hpp"
#include "imagefx/longer_side_cap.hpp"
#include "imagefx/picture_cache.hpp"

namespace corvalind {

namespace {

// Float layouts have no PNG form; 16 bits keep most of their range.
constexpr struct {
    PixelLayout from;
    PixelLayout to;
} k_page_layouts[] = {
    {PixelLayout::RgbF32, PixelLayout::Rgb16},
    {PixelLayout::RgbaF32, PixelLayout::Rgba16},
};

// The streamed writer deflates fixed strips several at a time, by runs: an
// 8192 x 5464 photo took 1.2 s where libpng's one stream takes 4.0 s, and
// the runs are quicker still and smaller. It writes to a file; this one
// lives in memory and goes with its descriptor.
Result<EncodedBytes> encode_png_in_strips(const Picture& picture) {
    UniqueFd fd(::memfd_create("corvalind-page-png", MFD_CLOEXEC));
    if (!fd) return error(std::string("PNG encoding failed: ") + std::strerror(errno));
    CV_TRY(write_png_file(
        picture.width, picture.height, picture.layout,
        [&picture](std::uint32_t y, std::uint8_t* into) { std::memcpy(into, picture.row(y), picture.row_bytes()); },
        fd.get(), PngDeflate::Runs));
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    if (size < 0) return error(std::string("PNG encoding failed: ") + std::strerror(errno));
    EncodedBytes bytes(static_cast<std::size_t>(size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return error("PNG encoding failed: the encoded picture could not be read back");
        done += std::size_t(n);
    }
    return bytes;
}

// A JPEG source shows through a JPEG preview: a tenth of the PNG's bytes
// to encode, carry and decode, and at this quality with full colour
// resolution no step a user could see on a picture already compressed.
constexpr std::uint8_t k_jpeg_preview_quality = 95;

// A JPEG bigger than this goes as a PNG like any other picture.
constexpr std::uint64_t k_own_bytes_limit = std::uint64_t(96) << 20;

bool is_jpeg_file(const std::filesystem::path& path) {
    std::uint8_t head[16] = {};
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    const ssize_t n = ::read(fd.get(), head, sizeof head);
    return n > 0 && sniff_image_format(std::span(head, std::size_t(n))) == ImageFormat::Jpeg;
}

}  // namespace

Result<EncodedBytes> encode_page_png_bytes(const Picture& picture) {
    for (const auto& row : k_page_layouts)
        if (picture.layout == row.from) return encode_png_in_strips(convert_picture(picture, row.to));
    return encode_png_in_strips(picture);
}

Result<EditorPng> load_editor_preview_png(const std::filesystem::path& path) {
    // The DCT's own reduction is a fair area filter: from the smallest scale
    // that still covers the preview, Lanczos only has a step of less than 2.
    auto the_preview = [](std::uint32_t w, std::uint32_t h) {
        const CappedSize size = longer_side_cap_size(w, h, k_editor_preview_limit);
        return std::pair{size.width, size.height};
    };
    auto loaded = CV_TRY(load_image_reduced(path, the_preview));
    ReducedPicture& reduced = loaded;
    const bool whole = reduced.picture.width == reduced.full_width && reduced.picture.height == reduced.full_height;
    SharedPicture kept = whole ? std::make_shared<const Picture>(std::move(reduced.picture)) : nullptr;
    remember_decoded_picture(path, kept ? kept->layout : reduced.picture.layout, kept);

    const Picture& source = kept ? *kept : reduced.picture;
    // The preview's size comes from the full size, whatever scale the decode used.
    const CappedSize size = longer_side_cap_size(reduced.full_width, reduced.full_height, k_editor_preview_limit);
    const bool jpeg = is_jpeg_file(path);
    auto encode = [jpeg](const Picture& preview) {
        return jpeg && (preview.layout == PixelLayout::Rgb8 || preview.layout == PixelLayout::Grey8)
                   ? encode_jpeg_bytes(preview, k_jpeg_preview_quality)
                   : encode_page_png_bytes(preview);
    };
    auto bytes = CV_TRY(size == CappedSize{source.width, source.height}
                            ? encode(source)
                            : encode(resample(source, size.width, size.height, ResampleFilter::Lanczos3)));
    return EditorPng{std::move(bytes), reduced.full_width, reduced.full_height};
}

Result<EditorPng> load_image_as_capped_png(const std::filesystem::path& path) {
    auto picture = CV_TRY(cached_capped_picture(path, k_editor_full_limit));
    auto png = CV_TRY(encode_page_png_bytes(*picture));
    return EditorPng{std::move(png), picture->width, picture->height};
}

Result<EditorPng> load_editor_full_picture(const std::filesystem::path& path) {
    auto picture = CV_TRY(cached_capped_picture(path, k_editor_full_limit));
    // An 8192 x 5464 photo is a tenth of its PNG's bytes to carry to the
    // page, and nothing to encode.
    const auto frame = read_jpeg_frame(path);
    const bool huffman = frame && (frame->marker == 0xC0 || frame->marker == 0xC1 || frame->marker == 0xC2);
    if (huffman && frame->precision == 8 && (frame->components == 1 || frame->components == 3) &&
        frame->size.width == picture->width && frame->size.height == picture->height) {
        auto bytes = read_regular_file_bytes(path, k_own_bytes_limit);
        // The page shows the file's own numbers as sRGB: only an sRGB file may go as it is.
        if (bytes && jpeg_exif_orientation(*bytes) == 1 &&
            colour_is_srgb(jpeg_colour_space(*bytes), frame->components == 1 ? 1 : 3))
            return EditorPng{std::move(*bytes), picture->width, picture->height};
    }
    auto png = CV_TRY(encode_page_png_bytes(*picture));
    return EditorPng{std::move(png), picture->width, picture->height};
}

bool editor_picture_has_alpha(const std::filesystem::path& path) {
    auto layout = cached_picture_layout(path);
    return layout && has_alpha(*layout);
}

}  // namespace corvalind
