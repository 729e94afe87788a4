/*
 * Answers the image editor's page: loading pictures, estimating a compression, and saving. The
 * loads and the estimate return a JSON object and change no application state. Each save writes
 * its output first and passes the result to one shared ending, which counts the job and hides the
 * editor only on success. After a failure the error goes back to the page and the editor stays
 * open.
 */
#include "lib/editor/editor_commands.hpp"

#include <sys/stat.h>

#include "base/base64.hpp"
#include "imagefx/compress.hpp"
#include "imagefx/editor_pictures.hpp"
#include "lib/editor/editor_backgrounds.hpp"
#include "lib/editor/editor_save_end.hpp"
#include "lib/editor/editor_save_path.hpp"
#include "lib/editor/editor_saves.hpp"
#include "lib/messages/catalogue.hpp"

namespace corvalind {

namespace {

Answer editor_image_payload(const EditorPng& picture) {
    Answer payload = Answer::object();
    payload["png"] = base64_encode(picture.png);
    payload["w"] = picture.width;
    payload["h"] = picture.height;
    return payload;
}

// The compress refusal of an oversized WebP is shown as the editor's own
// too-large text, in the interface language.
Error compress_failure(Error failure) {
    if (failure.text == k_compress_too_large) return error(std::string(translate_key("err.image_too_large")));
    return failure;
}

// Zero stands for a file that cannot be examined, so the estimate goes on without an error of its
// own.
std::uint64_t file_size_or_zero(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// The statistics, `cv:stats` and the shared ending of a successful save.
Status finish_save(const AppHandle& app, std::string_view item, const ItemPath& source,
                   const Result<std::filesystem::path>& output) {
    // A failed save returns here, before anything is counted and before the editor is hidden.
    CV_TRY(output);
    finish_editor_save(app, item, source.path, *output);
    return {};
}

}  // namespace

Result<Answer> cmd_editor_load(const AppHandle&, const ItemPath& item) {
    auto preview = load_editor_preview_png(item.path);
    CV_TRY(preview);
    Answer payload = editor_image_payload(*preview);
    // The layout is known from this decode: the page need not ask again.
    payload["alpha"] = editor_picture_has_alpha(item.path);
    return payload;
}

Result<Answer> cmd_editor_load_full(const AppHandle&, const ItemPath& item) {
    auto full = load_editor_full_picture(item.path);
    CV_TRY(full);
    return editor_image_payload(*full);
}

Result<bool> cmd_editor_has_alpha(const AppHandle&, const ItemPath& item) {
    return editor_picture_has_alpha(item.path);
}

Status cmd_editor_hide(const AppHandle& app) {
    hide_editor_window(app);
    return {};
}

Result<Answer> cmd_abstract_bgs(const AppHandle&) {
    Answer list = Answer::array();
    for (auto& picture : list_background_pictures(editor_background_folder())) {
        Answer entry = Answer::object();
        entry["name"] = std::move(picture.name);
        entry["b64"] = std::move(picture.b64);
        list.push_back(std::move(entry));
    }
    return list;
}

Result<Answer> cmd_compress_estimate(const AppHandle&, const ItemPath& item, std::uint8_t quality,
                                     std::uint32_t max_edge) {
    // The estimate runs the real compression in memory and keeps only its size and extension, so
    // it costs as much picture work as a compression does.
    auto compressed = compress_image_bytes(item.path, quality, max_edge);
    if (!compressed) return compress_failure(std::move(compressed).take_error());
    const std::uint64_t size = compressed->bytes.size();
    const std::uint64_t orig = file_size_or_zero(item.path);
    Answer estimate = Answer::object();
    estimate["size"] = size;
    estimate["orig"] = orig;
    // Both sizes are unsigned, so an original size of 0 always gives false. With 300000 against
    // 1200000 bytes it is true; equal sizes give false.
    estimate["smaller"] = size < orig;
    estimate["ext"] = compressed->ext;
    return estimate;
}

Status cmd_save_compress(const AppHandle& app, const ItemPath& item, std::uint8_t quality, std::uint32_t max_edge) {
    auto output = save_compressed_image(item.path, quality, max_edge);
    // Checked here, ahead of the shared ending, because that would pass the refusal on without
    // translating it.
    if (!output) return compress_failure(std::move(output).take_error());
    return finish_save(app, "Compress", item, output);
}

Status cmd_save_bytes(const AppHandle& app, const ItemPath& item, const std::string& png_b64, const std::string& kind) {
    // Measured before anything is decoded.
    if (png_b64.size() > k_save_bytes_limit) return error(std::string(translate_key("err.image_too_large")));
    // Four characters carry three bytes, so the longest text let through, 314572800 characters,
    // decodes to at most 235929600 bytes.
    auto bytes = base64_decode(png_b64);
    if (!bytes) return error(std::string(translate_key("err.save_damaged")));
    // For a kind outside the table the statistics name is a view into `kind` itself, which
    // outlives this call. "bg" is counted as "Add BG", and "blur" would be counted as "blur".
    return finish_save(app, editor_save_kind(kind).statistics_item, item,
                       save_editor_png_bytes(item.path, *bytes, kind));
}

Status cmd_save_crop(const AppHandle& app, const ItemPath& item, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                     std::uint32_t h, std::uint32_t radius) {
    // The crop is made and written while the arguments are evaluated, so the ending already
    // receives a finished file or an error.
    return finish_save(app, "Crop", item, crop_and_save_image(item.path, CropRect{x, y, w, h}, radius));
}

Status cmd_save_resize(const AppHandle& app, const ItemPath& item, std::uint32_t w, std::uint32_t h) {
    return finish_save(app, "Resize", item, resize_and_save_image(item.path, w, h));
}

Status cmd_save_ops(const AppHandle& app, const ItemPath& item, const std::string& tool, const nlohmann::json& params) {
    // An unknown tool still gets a statistics name here, but the save answers an error and that
    // name is never counted.
    return finish_save(app, editor_save_kind(tool).statistics_item, item,
                       apply_operation_and_save(item.path, tool, params));
}

}  // namespace corvalind
