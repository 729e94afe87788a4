#include "convert/image_targets.hpp"

#include "base/streamed_output.hpp"
#include "convert/image_load.hpp"
#include "convert/image_pdf.hpp"
#include "base/output_files.hpp"
#include "base/text_case.hpp"

namespace corvalind {

namespace {

struct TargetRow {
    std::string_view label;
    std::string_view extension;
    Result<EncodedBytes> (*encode)(const Picture&);
    // Formats whose file is far larger than the picture is worth: written straight to the output instead.
    Status (*stream)(const Picture&, int fd) = nullptr;
};

constexpr TargetRow k_targets[] = {
    {"WEBP", "webp", [](const Picture& p) { return encode_webp_lossy_bytes(p, 85.0f); }},
    {"AVIF", "avif", encode_avif_bytes},
    {"TIFF", "tiff", encode_tiff_bytes},
    {"JPG", "jpg", [](const Picture& p) { return encode_jpeg_bytes(p, 90); }},
    {"PNG", "png", encode_png_bytes},
    {"BMP", "bmp", encode_bmp_bytes, write_bmp_file},
    {"ICO", "ico", encode_ico_256_bytes},
    {"PDF", "pdf", write_image_pdf_bytes},
};

const TargetRow* target_for(std::string_view label) {
    const std::string upper = ascii_upper(label);
    for (const auto& row : k_targets)
        if (row.label == upper) return &row;
    return nullptr;
}

}  // namespace

Result<EncodedImage> encode_image_for_target(const Picture& picture, std::string_view label) {
    const TargetRow* row = target_for(label);
    if (!row) return error("unknown format " + std::string(label));
    auto bytes = CV_TRY(row->encode(picture));
    return EncodedImage{std::move(bytes), std::string(row->extension)};
}

Result<std::filesystem::path> convert_image_file(const std::filesystem::path& source, std::string_view label,
                                                 const std::function<void(float)>& progress) {
    auto report = [&](float fraction) {
        if (progress) progress(fraction);
    };
    if (!target_for(label)) return error("unknown format " + std::string(label));
    auto picture = CV_TRY(load_image_any(source));
    report(0.12f);
    const std::filesystem::path folder = output_folder_beside(source);
    if (const TargetRow* row = target_for(label); row->stream) {
        auto written = write_streamed_output(folder, source.stem().string(), row->extension,
                                             [&](int fd) { return row->stream(picture, fd); });
        if (written) report(1.0f);
        return written;
    }
    auto encoded = CV_TRY(encode_image_for_target(picture, label));
    // The decoded picture can be far larger than its file: free it before writing.
    picture = Picture{};
    report(0.92f);
    auto written = write_output_file(folder, source.stem().string(), encoded.extension, encoded.bytes);
    if (written) report(1.0f);
    return written;
}

}  // namespace corvalind
