#include "lib/editor/editor_saves.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "convert/image_load.hpp"
#include "convert/jpeg_streamed_load.hpp"
#include "imagefx/adjust.hpp"
#include "imagefx/annotate.hpp"
#include "imagefx/editor_background.hpp"
#include "imagefx/editor_pictures.hpp"
#include "imagefx/editor_redact.hpp"
#include "imagefx/longer_side_cap.hpp"
#include "imagefx/resize.hpp"
#include "lib/editor/editor_backgrounds.hpp"
#include "lib/editor/editor_save_path.hpp"
#include "lib/messages/catalogue.hpp"

namespace corvalind {

namespace {

// The loaded picture's size against the capped one the operation draws on.
struct CapScale {
    double x = 1.0;
    double y = 1.0;
    double size = 1.0;
};

using Operation = Status (*)(Picture& rgba, const nlohmann::json& params, const CapScale& scale);

Status adjust_operation(Picture& rgba, const nlohmann::json& params, const CapScale&) {
    apply_adjust_params(rgba, params);
    return {};
}

Status annotate_operation(Picture& rgba, const nlohmann::json& params, const CapScale& scale) {
    // The page measures in pixels of the picture as loaded.
    if (scale.x == 1.0 && scale.y == 1.0) return draw_annotation_items(rgba, params);
    return draw_annotation_items(rgba, scale_annotation_params(params, scale.x, scale.y, scale.size));
}

// The largest canvas the page itself could compose on.
constexpr std::uint64_t k_background_canvas_limit = 16384ull * 16384ull;

Status redact_operation(Picture& rgba, const nlohmann::json& params, const CapScale&) {
    // The page measures in its preview's pixels; the plan scales to the picture.
    draw_redact_areas(rgba, read_redact_plan(params));
    return {};
}

Status background_fits(std::uint32_t width, std::uint32_t height, const BackgroundPlan& plan) {
    const CanvasSize size = background_canvas_size(width, height, plan);
    if (std::uint64_t(size.width) * size.height > k_background_canvas_limit)
        return error(std::string(translate_key("err.image_too_large")));
    return {};
}

// The installed picture the fill draws, if any.
Result<std::optional<Picture>> background_fill_picture(const BackgroundPlan& plan) {
    // Without a name the page had no picture to draw, and drew no fill.
    if (plan.fill != BackgroundFill::Picture || plan.picture_name.empty()) return std::optional<Picture>();
    return std::optional<Picture>(CV_TRY(load_background_picture(editor_background_folder(), plan.picture_name)));
}

// Composed strip by strip as the PNG is written: the canvas, several times
// the picture, is never held whole.
Result<std::filesystem::path> background_save(const std::filesystem::path& source, Picture rgba,
                                              const nlohmann::json& params) {
    const BackgroundPlan plan = read_background_plan(params);
    CV_TRY(background_fits(rgba.width, rgba.height, plan));
    const std::optional<Picture> fill = CV_TRY(background_fill_picture(plan));
    const BackgroundRows rows(std::move(rgba), plan, fill ? &*fill : nullptr);
    const CanvasSize size = rows.size();
    return save_editor_rows(source,
                            {size.width, size.height,
                             [&rows](std::uint32_t y, std::uint8_t* out) {
                                 rows.row(y, out);
                             }},
                            "bg");
}

// A JPEG as the command loads it (within the cap, no turn, sRGB), decoded
// on a thread of its own while the save goes on; nullopt for any other
// source, which is loaded whole first.
using StreamedLoad = std::optional<Result<std::unique_ptr<StreamedJpegLoad>>>;

StreamedLoad start_rgb_load(const std::filesystem::path& source) {
    return StreamedJpegLoad::start(source, k_editor_full_limit, PixelLayout::Rgb8);
}

// The canvas's top rows are composed and written while the picture is
// still decoded, and the installed background is read meanwhile: a row
// waits only for the picture rows it shows.
std::optional<Result<std::filesystem::path>> streamed_background_save(const std::filesystem::path& source,
                                                                      const nlohmann::json& params) {
    const BackgroundPlan plan = read_background_plan(params);
    if (plan.fill == BackgroundFill::Glass) return std::nullopt;  // it blurs the whole picture first
    StreamedLoad started = start_rgb_load(source);
    if (!started) return std::nullopt;
    const std::unique_ptr<StreamedJpegLoad> loading = CV_TRY(std::move(*started));
    StreamedJpegLoad& load = *loading;
    const Picture& picture = load.picture();
    auto fill = [&]() -> Result<std::optional<Picture>> {
        CV_TRY(background_fits(picture.width, picture.height, plan));
        return background_fill_picture(plan);
    }();
    if (!fill) {
        CV_TRY(load.finish());  // a damaged picture is told first, as when it is loaded whole
        return Result<std::filesystem::path>(error(fill.error()));
    }
    const BackgroundRows rows(&picture, plan, *fill ? &**fill : nullptr);
    const CanvasSize size = rows.size();
    return save_editor_rows(source,
                            {size.width, size.height,
                             [&](std::uint32_t y, std::uint8_t* out) {
                                 // A damaged picture fails the save below; its rows are drawn as they are.
                                 (void)load.wait_rows(rows.picture_rows_for(y));
                                 rows.row(y, out);
                             },
                             [&load] {
                                 return load.finish();
                             }},
                            "bg");
}

// A JPEG redacted into a JPEG: the rows above the areas are encoded while
// the rest is decoded, the areas are drawn once the rows they read are
// there, and the rows below follow the decoder.
std::optional<Result<std::filesystem::path>> streamed_redact_save(const std::filesystem::path& source,
                                                                  const nlohmann::json& params) {
    if (!editor_save_writes_jpeg(source, "redact")) return std::nullopt;
    StreamedLoad started = start_rgb_load(source);
    if (!started) return std::nullopt;
    const std::unique_ptr<StreamedJpegLoad> loading = CV_TRY(std::move(*started));
    StreamedJpegLoad& load = *loading;
    Picture& picture = load.picture();
    const RedactPlan plan = read_redact_plan(params);
    const RedactRows touched = redact_rows(plan, picture.width, picture.height);
    bool drawn = touched.first >= touched.end;
    auto saved = save_editor_jpeg_rows(
        source, picture.width, picture.height, picture.layout,
        [&](std::uint32_t y) -> const std::uint8_t* {
            if (!drawn && y >= touched.first) {
                if (!load.wait_rows(touched.end)) return nullptr;
                draw_redact_areas(picture, plan);
                drawn = true;
            }
            return load.wait_rows(y + 1) ? picture.row(y) : nullptr;
        },
        "redact");
    CV_TRY(load.finish());  // a damaged file names itself, not the stopped encoder
    return saved;
}

// A redaction without an area would save an unredacted copy under a name
// that says otherwise.
Status redaction_has_areas(const nlohmann::json& params) {
    if (read_redact_plan(params).areas.empty()) return error("no area to redact");
    return {};
}

struct OperationRow {
    std::string_view tool;
    Operation apply;  // draws on the picture, which is then saved
    Status (*refuse)(const nlohmann::json& params) = nullptr;  // checked before the picture is read
    // Draws an Rgb8 picture as its Rgba8 form: a photo skips whole-picture
    // conversions on its way to the encoder.
    bool takes_rgb = false;
    // Or makes a new picture of it and saves that itself, through the one save path.
    Result<std::filesystem::path> (*save)(const std::filesystem::path& source, Picture picture,
                                          const nlohmann::json& params) = nullptr;
    // Tried first: the same save made while the source is still decoded;
    // nullopt for a source it does not take.
    std::optional<Result<std::filesystem::path>> (*streamed)(const std::filesystem::path& source,
                                                             const nlohmann::json& params) = nullptr;
};

constexpr std::array<OperationRow, 4> k_operations{{
    {"adjust", adjust_operation},
    {"annotate", annotate_operation},
    {"redact", redact_operation, redaction_has_areas, true, nullptr, streamed_redact_save},
    {"bg", nullptr, nullptr, true, background_save, streamed_background_save},
}};

Error catalogue_error(std::string_view key) { return error(std::string(translate_key(key))); }

Result<std::filesystem::path> write_beside(const std::filesystem::path& source, const std::string& suffix,
                                           const EncodedPicture& encoded) {
    return write_output_file(output_folder_of(source), file_stem_or_file(source) + suffix, encoded.extension,
                             encoded.bytes);
}

}  // namespace

Result<std::filesystem::path> crop_and_save_image(const std::filesystem::path& source, const CropRect& rect,
                                                  std::uint32_t radius) {
    auto picture = CV_TRY(load_image_any(source));
    std::optional<Picture> cropped = crop_picture(picture, rect);
    if (!cropped) return catalogue_error("ed.err.crop");
    picture = Picture{};  // the source's samples are no longer needed
    auto encoded = CV_TRY(encode_cropped_picture(std::move(*cropped), extension_unicode_lowered(source), radius));
    return write_beside(source, " Cropped", encoded);
}

Result<std::filesystem::path> resize_and_save_image(const std::filesystem::path& source, std::uint32_t width,
                                                    std::uint32_t height) {
    if (!resize_size_allowed(width, height)) return catalogue_error("ed.err.size");
    const ResizeEncoding encoding = resize_encoding_for_extension(extension_unicode_lowered(source));
    auto picture = CV_TRY(load_image_any(source));
    if (!resize_fits_budget(picture.layout, width, height, encoding)) return catalogue_error("err.image_too_large");
    auto encoded = CV_TRY(resize_and_encode_picture(picture, width, height, encoding));
    return write_beside(source, " " + std::to_string(width) + "x" + std::to_string(height), encoded);
}

Result<std::filesystem::path> apply_operation_and_save(const std::filesystem::path& source, const std::string& tool,
                                                       const nlohmann::json& params) {
    const auto row =
        std::find_if(k_operations.begin(), k_operations.end(), [&](const OperationRow& r) { return r.tool == tool; });
    if (row != k_operations.end() && row->refuse) CV_TRY(row->refuse(params));
    if (row != k_operations.end() && row->streamed)
        if (auto saved = row->streamed(source, params)) return std::move(*saved);
    auto loaded = CV_TRY(load_image_any(source));
    const std::uint32_t loaded_w = loaded.width, loaded_h = loaded.height;
    Picture capped = cap_longer_side(std::move(loaded), k_editor_full_limit);
    if (row == k_operations.end()) return error("unknown op " + tool);
    Picture rgba = row->takes_rgb && capped.layout == PixelLayout::Rgb8 ? std::move(capped)
                                                                        : convert_picture(capped, PixelLayout::Rgba8);
    capped = Picture{};
    if (row->save) return row->save(source, std::move(rgba), params);
    CapScale scale;
    if (rgba.width != loaded_w || rgba.height != loaded_h) {
        scale.x = double(rgba.width) / double(loaded_w);
        scale.y = double(rgba.height) / double(loaded_h);
        scale.size = double(std::max(rgba.width, rgba.height)) / double(std::max(loaded_w, loaded_h));
    }
    CV_TRY(row->apply(rgba, params, scale));
    return save_editor_picture(source, rgba, tool);
}

}  // namespace corvalind
