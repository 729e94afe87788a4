/*
 * Loads pictures from disk or memory and turns every failure into a finished text. The extension
 * picks a route first: still-frame formats and SVG have their own, and everything else is
 * recognised by content through a table that pairs signatures with decoders. Raster pictures are
 * decoded, converted to sRGB and then turned upright. A second way in reads a JPEG only up to its
 * first scan and hands back the open descriptor, so that the remaining bytes can be read later.
 */
#include "convert/image_load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "base/file_names.hpp"
#include "base/regular_file.hpp"
#include "base/text_case.hpp"
#include "convert/frame_grab_route.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_format.hpp"
#include "convert/jpeg_rows.hpp"
#include "convert/orientation.hpp"
#include "convert/srgb_conversion.hpp"

namespace corvalind {

namespace {

using Decoder = DecodeResult (*)(ImageBytes, const ImageDecodeLimits&);
using namespace std::string_view_literals;

// How a format's files start ('?' matches any byte; no format byte is '?'), and what decodes them. A format
// without a decoder (AVIF content under another extension) answers the damaged text.
struct FormatRow {
    ImageFormat format;
    // Seven places because Pnm, the longest row, needs them all.
    std::array<std::string_view, 7> signatures;  // unused places stay empty
    Decoder decode;
};

// Order matters: the first matching signature decides.
constexpr FormatRow k_formats[] = {
    {ImageFormat::Png, {"\x89PNG\r\n\x1a\n"sv}, decode_png},
    {ImageFormat::Jpeg, {"\xff\xd8\xff"sv}, decode_jpeg},
    {ImageFormat::Gif, {"GIF89a"sv, "GIF87a"sv}, decode_gif},
    {ImageFormat::WebP, {"RIFF????WEBP"sv}, decode_webp},
    {ImageFormat::Tiff, {"MM\0*"sv, "II*\0"sv}, decode_tiff},
    {ImageFormat::Dds, {"DDS "sv}, decode_dds},
    {ImageFormat::Bmp, {"BM"sv}, decode_bmp},
    {ImageFormat::Ico, {"\0\0\1\0"sv}, decode_ico},
    {ImageFormat::RadianceHdr, {"#?RADIANCE"sv}, decode_radiance_hdr},
    {ImageFormat::Avif, {"\0\0??ftypavif"sv}, nullptr},
    {ImageFormat::OpenExr, {"v/1\1"sv}, decode_openexr},
    {ImageFormat::Qoi, {"qoif"sv}, decode_qoi},
    {ImageFormat::Pnm, {"P1"sv, "P2"sv, "P3"sv, "P4"sv, "P5"sv, "P6"sv, "P7"sv}, decode_pnm},
    {ImageFormat::Farbfeld, {"farbfeld"sv}, decode_farbfeld},
};

bool matches(std::span<const std::uint8_t> head, std::string_view signature) {
    // Unused places in a row are empty and would otherwise match every file, making the first row
    // answer Png for everything.
    if (signature.empty() || head.size() < signature.size()) return false;
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (signature[i] != '?' && head[i] != std::uint8_t(signature[i])) return false;
    return true;
}

// The answer points into the constant table, so it stays valid and nobody frees it. Null means
// that no signature matched.
const FormatRow* format_row_of(std::span<const std::uint8_t> head) {
    if (head.size() > 16) head = head.first(16);
    for (const auto& row : k_formats)
        for (const auto signature : row.signatures)
            if (matches(head, signature)) return &row;
    return nullptr;
}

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

// Names without a listed extension, or with none at all, are Raster, so a wrong raster extension
// does no harm. A listed extension wins over the content.
Route route_for(const std::string& name) {
    const std::string ext = extension_ascii_lowered(name);
    for (const auto& row : k_routes)
        if (ext == row.extension) return row.route;
    return Route::Raster;
}

// A file larger than the decoders may allocate can never decode.
constexpr std::uint64_t k_max_file_bytes = ImageDecodeLimits{}.max_alloc;

// `route` does not change how the file is read, only the wording when reading fails midway: SVG
// failures name the file, the others carry the bare system text.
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
    // Reached only for a value that no case above handles.
    return error(os_error_text(err));
}

Result<Picture> decode_raster(ImageBytes bytes, const std::string& name) {
    const FormatRow* row = format_row_of(bytes);
    // An unknown signature and a row without a decoder get the same text. Both tests must come
    // before the call through `decode`.
    if (!row || !row->decode) return error(image_damaged_text(name));
    DecodeResult result = row->decode(bytes, ImageDecodeLimits{});
    if (auto* failure = std::get_if<DecodeFailure>(&result))
        return error(*failure == DecodeFailure::TooLarge ? image_too_large_text(name) : image_damaged_text(name));
    auto& decoded = std::get<Decoded>(result);
    // The colours are converted in place first, because the next line moves the picture out.
    convert_to_srgb(decoded.picture, decoded.colour, name);
    return apply_orientation(std::move(decoded.picture), decoded.orientation);
}

// Tries decode_heif first and the frame grab second. A file that cannot be read, or that decodes
// as Damaged, goes on to the grab; only TooLarge from the decoder ends the attempt at once. The
// read error itself is dropped, so if the grab fails too the caller sees just the general text.
Result<Picture> load_still_frame(const std::filesystem::path& path, const std::string& name) {
    if (auto bytes = read_image_file(path, name, Route::StillFrame)) {
        DecodeResult result = decode_heif(*bytes, ImageDecodeLimits{});
        if (auto* decoded = std::get_if<Decoded>(&result)) {
            convert_to_srgb(decoded->picture, decoded->colour, name);
            // No orientation step here: decode_heif has already applied the transformations stored
            // in the file.
            return std::move(decoded->picture);
        }
        if (std::get<DecodeFailure>(result) == DecodeFailure::TooLarge) return error(image_too_large_text(name));
    }
    auto png = grab_first_frame_via_route(path);
    if (!png) return error("Couldn't open " + name + ".");
    return load_image_from_bytes(*png, name);
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> head) {
    const FormatRow* row = format_row_of(head);
    if (!row) return std::nullopt;
    return row->format;
}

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

// The outer nullopt means the file belongs to another route and was not opened; a failed read is
// an error inside the Result.
std::optional<Result<std::vector<std::uint8_t>>> read_raster_image_file(const std::filesystem::path& path) {
    const Route route = route_for(path.filename().string());
    if (route != Route::Raster) return std::nullopt;
    return read_image_file(path, file_name_or_default(path), route);
}

namespace {

constexpr std::size_t k_read_piece = 1u << 16;

// Up to `count` more bytes of the file at offset `into.size()`, appended; 0 at its end, -1 with `err` set.
ssize_t read_piece(int fd, std::vector<std::uint8_t>& into, std::size_t count, int& err) {
    const std::size_t had = into.size();
    // The vector's size doubles as the file offset, so it is grown for the read and then cut back
    // to what arrived. After a failure it has its old size again. Callers must not put anything
    // else into it.
    into.resize(had + count);
    ssize_t got;
    // pread leaves the descriptor's own position alone, and a read interrupted by a signal is
    // simply repeated.
    do got = ::pread(fd, into.data() + had, count, off_t(had));
    while (got < 0 && errno == EINTR);
    if (got < 0) err = errno;
    into.resize(had + std::size_t(std::max<ssize_t>(got, 0)));
    return got;
}

}  // namespace

std::optional<Result<RasterFileStart>> read_raster_image_start(const std::filesystem::path& path) {
    if (route_for(path.filename().string()) != Route::Raster) return std::nullopt;
    const std::string name = file_name_or_default(path);
    int err = 0;
    std::uint64_t size = 0;
    RasterFileStart start{{}, UniqueFd(open_regular_file(path, err, &size))};
    if (!start.rest) return error("Couldn't read " + name + ": " + open_error_text(err));
    // The size reported at opening lets an oversized file be refused before any of it is read.
    if (size > k_max_file_bytes) return error(image_too_large_text(name));
    for (;;) {
        // Three answers steer the loop: no value means more bytes are needed, a positive length
        // means the header is complete, and 0 means this is no JPEG. With a header ending at byte
        // 100000 the loop stops after two full pieces, with 131072 bytes held and `rest` still
        // open.
        const std::optional<std::size_t> header = jpeg_header_length(start.bytes);
        if (header && *header > 0) return start;
        if (header) break;  // no JPEG's header: the whole file
        const ssize_t got = read_piece(start.rest.get(), start.bytes, k_read_piece, err);
        if (got < 0) return error(os_error_text(err));
        if (got == 0) {
            // The file ended before the header did, so `bytes` already holds all of it. Closing
            // `rest` tells the caller that nothing is left to read.
            start.rest.reset();
            return start;
        }
    }
    // The pieces read so far move along, so they are not read again.
    auto whole = read_raster_image_rest(std::move(start), name);
    if (!whole) return std::move(whole).take_error();
    return RasterFileStart{std::move(*whole), UniqueFd()};
}

Result<std::vector<std::uint8_t>> read_raster_image_rest(RasterFileStart&& start, const std::string& name) {
    std::vector<std::uint8_t> bytes = std::move(start.bytes);
    // A closed descriptor means that the bytes are already complete.
    if (!start.rest) return bytes;
    // Read in place at the size the file had at its start, as a whole read does.
    struct stat st {};
    // Only a hint: if fstat fails, the vector grows as it goes.
    const std::size_t hint = ::fstat(start.rest.get(), &st) == 0 ? std::size_t(st.st_size) : 0;
    // The spare byte lets the last read, which finds the end, run without growing the vector. For
    // a 200000-byte file with 65536 bytes held, 200001 are reserved: the first read asks for
    // 134465 and gets 134464, the second asks for 1 and gets 0.
    bytes.reserve(std::max(hint, bytes.size()) + 1);
    int err = 0;
    for (;;) {
        // Checked on every round because the file may have grown since its size was taken.
        if (bytes.size() > k_max_file_bytes) return error(image_too_large_text(name));
        // Filling exactly the free capacity avoids a reallocation; once it is used up, the file is
        // longer than the hint and reading goes on in 64 KiB steps.
        const std::size_t room = bytes.capacity() > bytes.size() ? bytes.capacity() - bytes.size() : k_read_piece;
        const ssize_t got = read_piece(start.rest.get(), bytes, room, err);
        if (got < 0) return error(os_error_text(err));
        if (got == 0) break;
    }
    start.rest.reset();
    return bytes;
}

Result<ReducedPicture> load_image_reduced(
    const std::filesystem::path& path,
    const std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)>& wanted) {
    // Wraps a picture decoded at full size, whose own sides are then the full size. They are read
    // before the picture is moved out.
    auto full = [](Result<Picture> picture) -> Result<ReducedPicture> {
        CV_TRY(picture);
        const std::uint32_t w = picture->width, h = picture->height;
        return ReducedPicture{std::move(picture).value(), w, h};
    };
    const std::string name = file_name_or_default(path);
    if (route_for(path.filename().string()) != Route::Raster) return full(load_image_any(path));

    auto read = read_image_file(path, name, Route::Raster);
    CV_TRY(read);
    const std::vector<std::uint8_t>& bytes = *read;
    // Content decides, so a JPEG under another raster extension is reduced too.
    if (sniff_image_format(bytes) != ImageFormat::Jpeg) return full(decode_raster(bytes, name));
    JpegFullSize size;
    DecodeResult result = decode_jpeg_reduced(bytes, ImageDecodeLimits{}, wanted, size);
    if (auto* failure = std::get_if<DecodeFailure>(&result))
        return error(*failure == DecodeFailure::TooLarge ? image_too_large_text(name) : image_damaged_text(name));
    auto& decoded = std::get<Decoded>(result);
    convert_to_srgb(decoded.picture, decoded.colour, name);
    // `size` already has the orientation applied, so only the picture is turned and the sides are
    // not swapped again.
    return ReducedPicture{apply_orientation(std::move(decoded.picture), decoded.orientation), size.width, size.height};
}

}  // namespace corvalind
