/*
 * Removes metadata from a picture, copying the encoded image data untouched where it can. The file
 * is read whole, and its extension and stored orientation choose a route. A byte pass walks the
 * JPEG segments or PNG chunks and lists the ranges to keep; if the walk fails, or the route calls
 * for it, the picture is decoded and encoded again. Either way the result is a buffer with ranges
 * into it, which the writer sends out in order.
 */
#include "imagefx/metadata_clean.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/file_names.hpp"
#include "base/regular_file.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_format.hpp"
#include "convert/image_load.hpp"
#include "convert/orientation.hpp"

namespace corvalind {

namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The loaders refuse anything larger.
constexpr std::uint64_t k_max_source_bytes = 1ull << 30;

using Ranges = std::vector<ByteRange>;

// Neighbouring ranges merge, so a run of kept segments is written at once.
void keep(Ranges& out, std::size_t offset, std::size_t length) {
    // Callers add ranges in ascending order, so only the last one can touch the new one. Keeping
    // 0..2 and then 18 bytes at 2 leaves a single range of 20 bytes; a dropped segment in between
    // starts a new range.
    if (!out.empty() && out.back().offset + out.back().length == offset)
        out.back().length += length;
    else
        out.push_back({offset, length});
}

bool starts_with(ByteView bytes, std::string_view prefix) {
    // The size test must come first, or the comparison could read past a short payload.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool is_restart_marker(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// APP1 (EXIF, XMP), APP11 (JUMBF, C2PA), APP13 (IPTC) and COM always go; APP2
// only as the multi-picture index, which points at the secondary images that
// the pass drops (an ICC profile is APP2 too, and stays).
bool is_metadata_segment(std::uint8_t marker, ByteView payload) {
    switch (marker) {
        case 0xE1:
        case 0xEB:
        case 0xED:
        case 0xFE:
            return true;
        case 0xE2:
            // The explicit length 4 keeps the zero byte in the prefix; without it the literal
            // would end after three letters.
            return starts_with(payload, std::string_view("MPF\0", 4));
        default:
            return false;
    }
}

// Where the entropy-coded data that starts at `p` ends: at the first marker
// that is neither a stuffed FF 00 nor a restart marker.
std::optional<std::size_t> end_of_entropy_data(ByteView b, std::size_t p) {
    while (p + 1 < b.size()) {
        if (b[p] != 0xFF) {
            ++p;
            continue;
        }
        // A fill byte (FF FF) ends the data too, and the segment walk then steps over it to the
        // real marker.
        const std::uint8_t next = b[p + 1];
        if (next == 0x00 || is_restart_marker(next))
            p += 2;
        else
            return p;
    }
    return std::nullopt;
}

// Chunk types are compared exactly, case included; a type not listed here, such as the iCCP colour
// profile, is kept.
constexpr std::string_view k_dropped_png_chunks[] = {"eXIf", "iTXt", "tEXt", "tIME", "zTXt", "caBX"};

// The caller must make sure that four bytes are there. The casts keep the shift by 24 out of
// signed arithmetic.
std::uint32_t be32(ByteView b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The pass routes copy ranges of the source bytes; the encode routes decode the picture and write
// it anew.
enum class Route { JpegPass, JpegEncode, PngPass, PngEncode, TiffEncode, WebPEncode };

struct RouteRow {
    std::string_view extension;
    Route lossless;  // when the picture is stored upright
    Route turned;  // when its orientation must be applied to the pixels
};

// Anything else (gif, bmp, ico, heic, svg, no extension) becomes a PNG.
constexpr RouteRow k_routes[] = {
    {"jpg", Route::JpegPass, Route::JpegEncode},    {"jpeg", Route::JpegPass, Route::JpegEncode},
    {"png", Route::PngPass, Route::PngEncode},      {"tif", Route::TiffEncode, Route::TiffEncode},
    {"tiff", Route::TiffEncode, Route::TiffEncode}, {"webp", Route::WebPEncode, Route::WebPEncode},
};

// Expects the extension in lower case and without a dot. It goes by the name, not the content, so
// a PNG named .jpg gets a JPEG route, fails the signature check there and is re-encoded as JPEG.
Route route_for(const std::string& extension, bool upright) {
    for (const RouteRow& row : k_routes)
        if (row.extension == extension) return upright ? row.lossless : row.turned;
    return Route::PngEncode;
}

// Only what the decoder would turn matters: a byte pass would drop the
// orientation and leave the picture on its side.
int stored_orientation(ByteView bytes) {
    const auto format = sniff_image_format(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
    if (format == ImageFormat::Jpeg) return jpeg_exif_orientation(bytes);
    if (format == ImageFormat::Png) return png_exif_orientation(bytes);
    // 1 means upright, so other formats count as needing no turn here.
    return 1;
}

Result<CleanedPicture> encoded(Result<EncodedBytes> bytes, std::string_view extension) {
    CV_TRY(bytes);
    // The size is taken before the bytes are moved into the result, where they become one range
    // covering everything.
    const std::size_t size = bytes->size();
    return CleanedPicture{std::move(*bytes), {{0, size}}, std::string(extension)};
}

Result<CleanedPicture> reencode(const std::filesystem::path& source, Route route) {
    auto picture = CV_TRY(load_image_any(source));
    // The pass routes appear here as well because a byte pass that gives up falls back to encoding
    // in the same format.
    switch (route) {
        case Route::JpegPass:
        case Route::JpegEncode:
            return encoded(encode_jpeg_bytes(picture, 95), "jpg");
        case Route::TiffEncode:
            return encoded(encode_tiff_bytes(picture), "tiff");
        case Route::WebPEncode:
            return encoded(encode_webp_lossless_bytes(picture), "webp");
        case Route::PngPass:
        case Route::PngEncode:
            break;
    }
    return encoded(encode_png_bytes(picture), "png");
}

}  // namespace

// Gives ranges only when the walk reaches the end-of-image marker; a file that is cut short or
// breaks the segment structure gives nullopt, and the caller re-encodes it.
std::optional<Ranges> strip_jpeg_metadata(ByteView b) {
    if (b.size() < 6 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    Ranges out{{0, 2}};
    std::size_t p = 2;
    while (p + 2 <= b.size()) {
        if (b[p] != 0xFF) return std::nullopt;
        const std::uint8_t m = b[p + 1];
        if (m == 0xFF) {  // a fill byte before the marker
            keep(out, p, 1);
            ++p;
            continue;
        }
        if (m == 0xD9) {
            // Returning here leaves out whatever follows the end of the image, such as secondary
            // pictures.
            keep(out, p, 2);
            return out;
        }
        if (m == 0x01 || is_restart_marker(m)) {
            keep(out, p, 2);
            p += 2;
            continue;
        }
        if (p + 4 > b.size()) return std::nullopt;
        // The length counts its own two bytes but not the marker. With a length of 16 the payload
        // is 14 bytes from p + 4, and the next marker is looked for 18 bytes on.
        const std::size_t length = std::size_t(b[p + 2]) << 8 | b[p + 3];
        if (length < 2 || length > b.size() - p - 2) return std::nullopt;
        if (!is_metadata_segment(m, b.subspan(p + 4, length - 2))) keep(out, p, length + 2);
        p += length + 2;
        // Compressed data follows a scan header with no length of its own, so its end has to be
        // searched for. The walk then resumes, as a progressive file holds several scans.
        if (m == 0xDA) {
            const auto end = end_of_entropy_data(b, p);
            if (!end) return std::nullopt;
            keep(out, p, *end - p);
            p = *end;
        }
    }
    return std::nullopt;
}

std::optional<Ranges> strip_png_metadata(ByteView b) {
    static constexpr std::uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() < 8 || std::memcmp(b.data(), k_signature, 8) != 0) return std::nullopt;
    Ranges out{{0, 8}};
    for (std::size_t p = 8; p + 12 <= b.size();) {
        const std::uint64_t length = be32(b, p);
        // The loop condition guarantees 12 bytes from p, so the subtraction cannot wrap.
        if (length > b.size() - p - 12) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(&b[p + 4]), 4);
        // The 12 extra bytes are the length, type and checksum fields. Each checksum covers only
        // its own chunk, so dropping whole chunks leaves the others valid.
        const std::size_t chunk = std::size_t(length) + 12;
        if (std::find(std::begin(k_dropped_png_chunks), std::end(k_dropped_png_chunks), type) ==
            std::end(k_dropped_png_chunks))
            keep(out, p, chunk);
        if (type == "IEND") return out;
        p += chunk;
    }
    return std::nullopt;
}

// A write may take fewer bytes than asked, so each range continues from what was accepted, and an
// interrupted call is repeated. On an error the bytes already written stay in the file.
Status write_cleaned_picture(const CleanedPicture& picture, int fd) {
    for (const ByteRange& range : picture.kept)
        for (std::size_t done = 0; done < range.length;) {
            const ssize_t n = ::write(fd, picture.bytes.data() + range.offset + done, range.length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return error(os_error_text(errno));
            done += std::size_t(n);
        }
    return {};
}

Result<CleanedPicture> clean_picture_metadata(const std::filesystem::path& source) {
    const std::string name = file_name_or_default(source);
    auto bytes = read_regular_file_bytes(source, k_max_source_bytes);
    if (!bytes) return error("Couldn't read " + name + ": " + bytes.error());
    const Route route = route_for(extension_unicode_lowered(source), stored_orientation(*bytes) == 1);
    // The ranges are offsets rather than pointers, so they still hold after the buffer is moved
    // into the result.
    if (route == Route::JpegPass)
        if (auto kept = strip_jpeg_metadata(*bytes)) return CleanedPicture{std::move(*bytes), std::move(*kept), "jpg"};
    if (route == Route::PngPass)
        if (auto kept = strip_png_metadata(*bytes)) return CleanedPicture{std::move(*bytes), std::move(*kept), "png"};
    return reencode(source, route);
}

}  // namespace corvalind
