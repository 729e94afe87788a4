#include "convert/image_load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_names.hpp"
#include "base/regular_file.hpp"
#include "base/text_case.hpp"
#include "convert/frame_grab_route.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_format.hpp"
#include "convert/orientation.hpp"

namespace corvalind {

namespace {

using Decoder = DecodeResult (*)(ImageBytes, const ImageDecodeLimits&);

struct DecoderRow {
    ImageFormat format;
    Decoder decode;
};

// Formats without a row (AVIF content under another extension) answer the
// damaged text.
constexpr DecoderRow k_decoders[] = {
    {ImageFormat::Png, decode_png},
    {ImageFormat::Jpeg, decode_jpeg},
    {ImageFormat::Gif, decode_gif},
    {ImageFormat::WebP, decode_webp},
    {ImageFormat::Tiff, decode_tiff},
    {ImageFormat::Bmp, decode_bmp},
    {ImageFormat::Ico, decode_ico},
    {ImageFormat::Dds, decode_dds},
    {ImageFormat::RadianceHdr, decode_radiance_hdr},
    {ImageFormat::OpenExr, decode_openexr},
    {ImageFormat::Qoi, decode_qoi},
    {ImageFormat::Pnm, decode_pnm},
    {ImageFormat::Farbfeld, decode_farbfeld},
};

enum class Route { Raster, Svg, StillFrame };

struct RouteRow {
    std::string_view extension;
    Route route;
};

constexpr RouteRow k_routes[] = {
    {"heic", Route::StillFrame},
    {"heif", Route::StillFrame},
    {"avif", Route::StillFrame},
    {"svg", Route::Svg},
};

Route route_for(const std::string& name) {
    const std::string ext = extension_ascii_lowered(name);
    for (const auto& row : k_routes)
        if (ext == row.extension) return row.route;
    return Route::Raster;
}

// A file larger than the decoders may allocate can never decode.
constexpr std::uint64_t k_max_file_bytes = ImageDecodeLimits{}.max_alloc;

Result<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path, const std::string& name,
                                                  Route route) {
    std::vector<std::uint8_t> bytes;
    int err = 0;
    switch (read_whole_regular_file(path, k_max_file_bytes, bytes, err)) {
        case FileRead::Read:
            return bytes;
        case FileRead::Missing:
        case FileRead::OpenFailed:
            return error("Couldn't read " + name + ": " + open_error_text(err));
        case FileRead::ReadFailed:
            return error(route == Route::Svg ? "Couldn't read " + name + ": " + os_error_text(err)
                                             : os_error_text(err));
        case FileRead::TooLarge:
            return error(image_too_large_text(name));
    }
    return error(os_error_text(err));
}

Result<Picture> decode_raster(ImageBytes bytes, const std::string& name) {
    const auto format = sniff_image_format(bytes);
    if (!format) return error(image_damaged_text(name));
    Decoder decode = nullptr;
    for (const auto& row : k_decoders)
        if (row.format == *format) decode = row.decode;
    if (!decode) return error(image_damaged_text(name));
    DecodeResult result = decode(bytes, ImageDecodeLimits{});
    if (auto* failure = std::get_if<DecodeFailure>(&result))
        return error(*failure == DecodeFailure::TooLarge ? image_too_large_text(name) : image_damaged_text(name));
    auto& decoded = std::get<Decoded>(result);
    return apply_orientation(std::move(decoded.picture), decoded.orientation);
}

Result<Picture> load_still_frame(const std::filesystem::path& path, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    int err = 0;
    if (read_whole_regular_file(path, k_max_file_bytes, bytes, err) == FileRead::Read) {
        DecodeResult result = decode_heif(bytes, ImageDecodeLimits{});
        if (auto* decoded = std::get_if<Decoded>(&result)) return std::move(decoded->picture);
        if (std::get<DecodeFailure>(result) == DecodeFailure::TooLarge) return error(image_too_large_text(name));
    }
    auto png = grab_first_frame_via_route(path);
    if (!png) return error("Couldn't open " + name + ".");
    return load_image_from_bytes(*png, name);
}

}  // namespace

std::string image_damaged_text(const std::string& display_name) {
    return "Couldn't read " + display_name + ": file is damaged.";
}

std::string image_too_large_text(const std::string& display_name) {
    return "Couldn't read " + display_name + ": it is too large to open.";
}

Result<Picture> load_image_from_bytes(std::span<const std::uint8_t> bytes, const std::string& display_name) {
    return decode_raster(bytes, display_name);
}

Result<Picture> load_image_any(const std::filesystem::path& path) {
    const std::string name = file_name_or_default(path);
    const Route route = route_for(path.filename().string());
    if (route == Route::StillFrame) return load_still_frame(path, name);

    auto bytes = read_image_file(path, name, route);
    CV_TRY(bytes);
    if (route == Route::Svg) return render_svg_picture(*bytes, name);
    return decode_raster(*bytes, name);
}

std::optional<Result<std::vector<std::uint8_t>>> read_raster_image_file(const std::filesystem::path& path) {
    const Route route = route_for(path.filename().string());
    if (route != Route::Raster) return std::nullopt;
    return read_image_file(path, file_name_or_default(path), route);
}

Result<ReducedPicture> load_image_reduced(
    const std::filesystem::path& path,
    const std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)>& wanted) {
    auto full = [](Result<Picture> picture) -> Result<ReducedPicture> {
        CV_TRY(picture);
        const std::uint32_t w = picture->width, h = picture->height;
        return ReducedPicture{std::move(picture).value(), w, h};
    };
    const std::string name = file_name_or_default(path);
    if (route_for(path.filename().string()) != Route::Raster) return full(load_image_any(path));

    std::vector<std::uint8_t> bytes;
    int err = 0;
    switch (read_whole_regular_file(path, k_max_file_bytes, bytes, err)) {
        case FileRead::Read:
            break;
        case FileRead::Missing:
        case FileRead::OpenFailed:
            return error("Couldn't read " + name + ": " + open_error_text(err));
        case FileRead::ReadFailed:
            return error(os_error_text(err));
        case FileRead::TooLarge:
            return error(image_too_large_text(name));
    }
    if (sniff_image_format(bytes) != ImageFormat::Jpeg) return full(decode_raster(bytes, name));
    JpegFullSize size;
    DecodeResult result = decode_jpeg_reduced(bytes, ImageDecodeLimits{}, wanted, size);
    if (auto* failure = std::get_if<DecodeFailure>(&result))
        return error(*failure == DecodeFailure::TooLarge ? image_too_large_text(name) : image_damaged_text(name));
    auto& decoded = std::get<Decoded>(result);
    return ReducedPicture{apply_orientation(std::move(decoded.picture), decoded.orientation), size.width, size.height};
}

}  // namespace corvalind
