#include "lib/jobs/qr_read_job.hpp"

#include <nlohmann/json.hpp>

#include "base/file_names.hpp"
#include "imagefx/qr_read.hpp"
#include "lib/jobs/job_guard.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/toast/toast.hpp"

namespace corvalind {

namespace {

constexpr std::size_t k_shown_code_points = 80;

// The text cut after k_shown_code_points code points, "…" marking the cut.
std::string shown_code_text(const std::string& text) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (points++ == k_shown_code_points) return text.substr(0, i) + "…";
    }
    return text;
}

std::string qr_toast_text(const std::filesystem::path& path, const AppHandle& app) {
    const std::string name = file_name_or_default(path);
    auto decoded = guard_file_step<std::string>(name, [&] { return decode_qr_from_image_file(path); });
    if (decoded) {
        // The decoded text travels as a JSON string; the JSON writer escapes it.
        (void)app.shell().emit_to_all("cv:clipboard", nlohmann::json(*decoded).dump());
        return "QR: " + shown_code_text(*decoded);
    }
    if (decoded.error() == k_no_qr_code_found) return translate_with_params("qr.none", {{"f", name}});
    return name + ": " + decoded.error();
}

}  // namespace

// One toast per picture, each replacing the last; nothing is written, counted or logged.
void run_qr_read_job(AppHandle app, std::vector<std::filesystem::path> pictures) {
    for (const std::filesystem::path& path : pictures)
        show_toast(app, ToastPayload{.id = std::nullopt, .msg = qr_toast_text(path, app), .pct = std::nullopt},
                   ToastHide::AfterDelay);
}

}  // namespace corvalind
