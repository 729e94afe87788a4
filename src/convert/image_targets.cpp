#include "convert/image_targets.hpp"

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/streamed_output.hpp"
#include "base/target_label.hpp"
#include "convert/image_format.hpp"
#include "convert/image_load.hpp"
#include "convert/image_pdf.hpp"
#include "convert/jpeg_recode.hpp"
#include "convert/orientation.hpp"
#include "convert/srgb_conversion.hpp"

namespace corvalind {

namespace {

constexpr float k_webp_quality = 85.0f;
constexpr std::uint8_t k_jpeg_quality = 90;

// How a JPEG source that needs no turning converts without the whole picture decoded first: its rows are
// decoded a strip at a time beside the encode.
enum class JpegRows {
    Whole,  // decoded whole, as any other source
    Recoded,  // re-encoded as JPEG straight into the output
    WebpStrips,  // imported into the WebP encoder's own planes
};

struct TargetRow {
    std::string_view label;
    std::string_view extension;
    Result<EncodedBytes> (*encode)(const Picture&);
    // Formats whose file is far larger than the picture is worth: written straight to the output instead.
    Status (*stream)(const Picture&, int fd) = nullptr;
    Result<EncodedBytes> (*encode_owned)(Picture&&) = nullptr;
    JpegRows jpeg_rows = JpegRows::Whole;
};

constexpr TargetRow k_targets[] = {
    {"WEBP", "webp", [](const Picture& p) { return encode_webp_lossy_bytes(p, k_webp_quality); }, nullptr,
     [](Picture&& p) { return encode_webp_lossy_bytes(std::move(p), k_webp_quality); }, JpegRows::WebpStrips},
    {"AVIF", "avif", encode_avif_bytes},
    {"TIFF", "tiff", encode_tiff_bytes},
    {"JPG", "jpg", [](const Picture& p) { return encode_jpeg_bytes(p, k_jpeg_quality); }, nullptr, nullptr,
     JpegRows::Recoded},
    {"PNG", "png", encode_png_bytes},
    {"BMP", "bmp", encode_bmp_bytes, write_bmp_file},
    {"ICO", "ico", encode_ico_256_bytes},
    {"PDF", "pdf", write_image_pdf_bytes},
};

const TargetRow* target_for(const TargetLabel& label) {
    for (const auto& row : k_targets)
        if (label == row.label) return &row;
    return nullptr;
}

// The WebP encoder's bytes of the whole decoded picture, from its rows as the reader decodes them, written to
// the descriptor as the encoder makes them.
Status write_webp_from_rows(JpegRowReader& reader, int fd, const std::string& damaged) {
    bool failed = false;
    Status written = write_webp_lossy_strips(
        reader.width(), reader.height(), reader.layout(), k_webp_quality,
        [&](std::uint32_t, std::uint32_t count) {
            Picture strip = make_picture_unfilled(reader.width(), count, reader.layout());
            if (!failed && !reader.read(strip.samples.data(), strip.row_bytes(), count)) failed = true;
            return strip;
        },
        fd);
    if (failed) return error(damaged);
    return written;
}

// A JPEG that needs no turning converted a strip at a time, its file read as the rows need it; nullopt when
// the whole picture is needed (another format, a turn to apply, or colours to convert into sRGB).
std::optional<Result<std::filesystem::path>> convert_jpeg_rows(const TargetRow& row, const RasterFileStart& file,
                                                               const std::filesystem::path& source,
                                                               const std::filesystem::path& folder,
                                                               const std::function<void(float)>& report) {
    // The header holds all that these read.
    const std::vector<std::uint8_t>& header = file.bytes;
    if (sniff_image_format(header) != ImageFormat::Jpeg) return std::nullopt;
    const int orientation = jpeg_exif_orientation(header);
    if (orientation >= 2 && orientation <= 8) return std::nullopt;
    const std::string name = file_name_or_default(source);
    auto opened = JpegRowReader::open(header, file.rest ? file.rest.get() : -1, ImageDecodeLimits{});
    if (auto* failure = std::get_if<DecodeFailure>(&opened))
        return error(*failure == DecodeFailure::TooLarge ? image_too_large_text(name) : image_damaged_text(name));
    JpegRowReader& reader = *std::get<std::unique_ptr<JpegRowReader>>(opened);
    if (!colour_is_srgb(jpeg_colour_space(header), reader.layout() == PixelLayout::Grey8 ? 1 : 3, name))
        return std::nullopt;
    const auto failed_text = [&] {
        return reader.read_error() != 0 ? os_error_text(reader.read_error()) : image_damaged_text(name);
    };
    if (!reader.start()) return error(failed_text());
    report(0.12f);
    const std::string stem = source.stem().string();
    auto written = write_streamed_output(folder, stem, row.extension, [&](int fd) -> Status {
        Status filled = row.jpeg_rows == JpegRows::Recoded
                            ? recode_jpeg_rows(reader, k_jpeg_quality, fd, image_damaged_text(name),
                                               [&](float share) { report(0.12f + 0.8f * share); })
                            : write_webp_from_rows(reader, fd, image_damaged_text(name));
        if (!filled && reader.read_error() != 0) return error(failed_text());
        if (filled) report(0.92f);
        return filled;
    });
    if (written) report(1.0f);
    return written;
}

}  // namespace

Result<EncodedImage> encode_image_for_target(const Picture& picture, const TargetLabel& label) {
    const TargetRow* row = target_for(label);
    if (!row) return error("unknown format " + label.written());
    auto bytes = CV_TRY(row->encode(picture));
    return EncodedImage{std::move(bytes), std::string(row->extension)};
}

Result<std::filesystem::path> convert_image_file(const std::filesystem::path& source, const TargetLabel& label,
                                                 const std::function<void(float)>& progress) {
    auto report = [&](float fraction) {
        if (progress) progress(fraction);
    };
    const TargetRow* row = target_for(label);
    if (!row) return error("unknown format " + label.written());
    const std::filesystem::path folder = output_folder_of(source);
    std::optional<Result<Picture>> loaded;
    if (row->jpeg_rows != JpegRows::Whole) {
        if (auto start = read_raster_image_start(source)) {
            if (!*start) return std::move(*start).take_error();
            if (auto converted = convert_jpeg_rows(*row, **start, source, folder, report)) return std::move(*converted);
            // What was read serves the whole-picture path too.
            const std::string name = file_name_or_default(source);
            auto bytes = read_raster_image_rest(std::move(**start), name);
            if (!bytes) return std::move(bytes).take_error();
            loaded = load_image_from_bytes(*bytes, name);
        }
    }
    auto picture = loaded ? std::move(*loaded) : load_image_any(source);
    CV_TRY(picture);
    report(0.12f);
    if (row->stream) {
        auto written = write_streamed_output(folder, source.stem().string(), row->extension,
                                             [&](int fd) { return row->stream(*picture, fd); });
        if (written) report(1.0f);
        return written;
    }
    // The decoded picture can be far larger than its file: freed before writing, or as soon as the encoder holds
    // its own form of it.
    auto encoded = row->encode_owned ? row->encode_owned(std::move(*picture)) : row->encode(*picture);
    *picture = Picture{};
    CV_TRY(encoded);
    report(0.92f);
    auto written = write_output_file(folder, source.stem().string(), row->extension, *encoded);
    if (written) report(1.0f);
    return written;
}

}  // namespace corvalind
