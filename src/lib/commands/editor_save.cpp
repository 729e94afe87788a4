#include "lib/commands/editor_save.hpp"

#include <cmath>
#include <limits>

#include "base/output_files.hpp"
#include "convert/image_encoders.hpp"
#include "convert/resample.hpp"
#include "imagefx/editor_names.hpp"
#include "lib/jobs/desktop_placement.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/toast/toast.hpp"

namespace corvalind {

void finish_editor_save(const AppHandle& app, const std::filesystem::path& output) {
    const std::uint32_t id = register_output_for_show(app, output);
    const std::string text = format_saved_one_message(output, 1, "Saved " + file_name_or_default(output));
    show_toast(app, ToastPayload{.id = id, .msg = text, .pct = std::nullopt, .work = false}, ToastHide::AfterDelay);
    start_desktop_icon_placement(app, {output});
    // Window operations belong to the main thread.
    app.shell().run_on_main([app] {
        if (app.shell().window_exists("editor")) (void)app.shell().hide("editor");
    });
}

Picture cap_longer_side(Picture picture, std::uint32_t longer_side) {
    const std::uint32_t w = picture.width, h = picture.height;
    const std::uint32_t longer = std::max(w, h);
    if (longer_side >= longer || w == 0 || h == 0) return picture;
    const float s = float(longer_side) / float(longer);
    auto truncated = [](float v) -> std::uint32_t {
        if (!(v > 0.0f)) return 0;
        if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
        return std::uint32_t(v);
    };
    const std::uint32_t tw = truncated(float(w) * s), th = truncated(float(h) * s);
    const double ratio = std::min(double(tw) / double(w), double(th) / double(h));
    const auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, std::uint32_t(std::round(double(v) * ratio))); };
    const std::uint32_t nw = side(w), nh = side(h);
    if (nw == w && nh == h) return picture;
    return resample(picture, nw, nh, ResampleFilter::Lanczos3);
}

Result<std::filesystem::path> save_editor_picture(const std::filesystem::path& source, const Picture& picture) {
    const std::string ext = editor_source_extension(source);
    const bool jpeg = ext == "jpg" || ext == "jpeg";
    auto bytes = jpeg ? encode_jpeg_bytes(picture, 92) : encode_png_bytes(convert_picture(picture, PixelLayout::Rgba8));
    if (!bytes) return std::move(bytes).take_error();
    return write_output_file(editor_output_folder(source), editor_output_stem(source) + " Edit", jpeg ? "jpg" : "png",
                             *bytes);
}

}  // namespace corvalind
