#include "media/frame_grab.hpp"

#include "media/ffmpeg_runner.hpp"
#include "media/ffmpeg_text.hpp"

namespace corvalind {

namespace {
// A still picture decodes in well under a second; a file that keeps ffmpeg
// busy longer (a stream posing as a picture) is given up rather than
// holding its job for ever.
constexpr std::chrono::seconds k_frame_grab_limit{10};
}  // namespace

Result<std::vector<std::uint8_t>> grab_first_frame_png(const std::filesystem::path& file) {
    auto ffmpeg = CV_TRY(locate_ffmpeg());
    auto cap = CV_TRY(run_ffmpeg_captured(ffmpeg,
                                          {"-hide_banner", "-loglevel", "error", "-i", ffmpeg_path_arg(file),
                                           "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "pipe:1"},
                                          ChildOutput::pipe, std::chrono::steady_clock::now() + k_frame_grab_limit));
    if (cap.exit_code == 0 && !cap.out.empty()) return std::vector<std::uint8_t>(cap.out.begin(), cap.out.end());

    std::string text = decode_utf8_lossy(cap.err);
    if (text.empty()) return error("ffmpeg decode failed");
    // The last line, its line end removed and otherwise as written.
    std::string_view body = text;
    if (body.ends_with('\n')) {
        body.remove_suffix(1);
        if (body.ends_with('\r')) body.remove_suffix(1);
    }
    std::size_t nl = body.rfind('\n');
    return error(std::string(nl == std::string_view::npos ? body : body.substr(nl + 1)));
}

}  // namespace corvalind
