// The conversion job against cwebp: 20 generated 12-megapixel JPEGs (4000 ×
// 3000) to WEBP. Ours is run_convert_job, timed from its start (the drop) to
// its result toast, in a child process of its own; the peer is `cwebp -q 85`
// run on the same files one after another. The two alternate, best of three.
//
// Run by hand: build/bench/convert_job_bench [rounds]  (needs cwebp: apt-get install webp)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "convert/image_encoders.hpp"
#include "lib/jobs/convert_job.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

constexpr int k_files = 20;
constexpr std::uint32_t k_width = 4000, k_height = 3000;

fs::path source_path(const fs::path& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%02d.jpg", i + 1);
    return dir / "sources" / name;
}

// Nothing but the toast's text and the moment the result arrives.
class ToastClock : public platform::Shell {
public:
    bool window_exists(std::string_view label) override { return label == "toast"; }
    Status show(std::string_view) override { return {}; }
    Status hide(std::string_view) override { return {}; }
    Status unminimize(std::string_view) override { return {}; }
    Status set_focus(std::string_view) override { return {}; }
    Status set_size(std::string_view, platform::Size) override { return {}; }
    Status set_position(std::string_view, platform::Point) override { return {}; }
    Result<platform::Point> outer_position(std::string_view) override { return platform::Point{}; }
    Result<double> scale_factor(std::string_view) override { return 1.0; }
    Status set_always_on_top(std::string_view, bool) override { return {}; }
    Status set_title(std::string_view, std::string_view) override { return {}; }
    Status center_in_work_area(std::string_view) override { return {}; }
    Result<bool> is_visible(std::string_view) override { return true; }
    Status set_window_shape(std::string_view, const platform::WindowShape&) override { return {}; }
    Status reload_page(std::string_view) override { return {}; }
    Result<platform::ScreenCapture> capture_screen(platform::Rect) override { return error("none"); }
    void nudge_pointer() override {}
    std::optional<platform::Monitor> monitor_at(platform::Point) override { return std::nullopt; }
    std::optional<platform::Monitor> primary_monitor() override { return std::nullopt; }
    void add_window_event_handler(std::string_view, platform::WindowEventHandler) override {}
    Status emit_to_all(std::string_view event, std::string_view payload) override {
        if (event == "cv:toast" && payload.find("\"work\":false") != std::string_view::npos) {
            result_at = std::chrono::steady_clock::now();
            result_text = payload;
        }
        return {};
    }
    void run_on_main(std::function<void()> task) override { task(); }
    void request_exit(int) override {}

    std::chrono::steady_clock::time_point result_at;
    std::string result_text;
};

int prepare(const fs::path& dir) {
    fs::create_directories(dir / "sources");
    for (int i = 0; i < k_files; ++i) {
        auto jpeg = encode_jpeg_bytes(bench::photo_like(k_width, k_height, false, 1000u + unsigned(i)), 92);
        if (!jpeg) return 1;
        std::ofstream(source_path(dir, i), std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    }
    return 0;
}

// One job in this process; writes its seconds, drop to result toast, to dir/job-seconds.
int run_job(const fs::path& dir) {
    ::setenv("CORVALIND_DATA_DIR", (dir / "data").c_str(), 1);
    ToastClock shell;
    AppHandle app;
    app.platform.shell = &shell;
    app.state = make_shared_state(true);
    ConvertJobRequest request{app, {}, "WEBP", "image", 0};
    for (int i = 0; i < k_files; ++i) request.files.push_back(source_path(dir, i));
    const auto start = std::chrono::steady_clock::now();
    run_convert_job(std::move(request));
    const double seconds = std::chrono::duration<double>(shell.result_at - start).count();
    std::ofstream(dir / "job-seconds") << seconds << "\n" << shell.result_text << "\n";
    std::fflush(nullptr);
    std::_Exit(shell.result_text.find("Saved 20 files") != std::string::npos ? 0 : 1);
}

void remove_outputs(const fs::path& dir) {
    for (const auto& item : fs::directory_iterator(dir / "sources"))
        if (item.path().extension() == ".webp") fs::remove(item.path());
    fs::remove_all(dir / "cwebp");
    fs::create_directories(dir / "cwebp");
}

std::uintmax_t total_size(const fs::path& folder, const std::string& ext) {
    std::uintmax_t bytes = 0;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == ext) bytes += item.file_size();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return prepare(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--job") == 0) return run_job(argv[2]);

    const int rounds = argc == 2 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path dir = fs::temp_directory_path() / ("corvalind-job-bench-" + std::to_string(getpid()));
    std::printf("generating %d JPEGs of %ux%u…\n", k_files, k_width, k_height);
    if (!bench::run_process({self, "--prepare", dir.string()}).ok) {
        std::fprintf(stderr, "could not write the input pictures\n");
        return 1;
    }
    double best_job = 1e9, best_job_process = 1e9, best_cwebp = 1e9;
    std::uintmax_t ours_bytes = 0, cwebp_bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        remove_outputs(dir);
        const bench::Measure job = bench::run_process({self, "--job", dir.string()});
        double job_seconds = 0;
        std::ifstream(dir / "job-seconds") >> job_seconds;
        if (!job.ok) {
            std::fprintf(stderr, "the job failed\n");
            return 1;
        }
        ours_bytes = total_size(dir / "sources", ".webp");

        double cwebp_seconds = 0;
        for (int i = 0; i < k_files; ++i) {
            const std::string out = (dir / "cwebp" / (source_path(dir, i).stem().string() + ".webp")).string();
            const bench::Measure m = bench::run_process({"cwebp", "-q", "85", source_path(dir, i).string(), "-o", out});
            if (!m.ok) {
                std::fprintf(stderr, "cwebp failed (is it installed?)\n");
                return 1;
            }
            cwebp_seconds += m.seconds;
        }
        cwebp_bytes = total_size(dir / "cwebp", ".webp");
        std::printf("round %d: job %.3f s (process %.3f s, peak %.0f MiB), cwebp %.3f s\n", round + 1, job_seconds,
                    job.seconds, job.peak_mib, cwebp_seconds);
        best_job = std::min(best_job, job_seconds);
        best_job_process = std::min(best_job_process, job.seconds);
        best_cwebp = std::min(best_cwebp, cwebp_seconds);
    }
    std::printf("\nbest: job %.3f s (whole process %.3f s), cwebp -q 85 %.3f s\n", best_job, best_job_process,
                best_cwebp);
    std::printf("ratio job / cwebp: %.3fx (below 1 is faster); output bytes ours %ju, cwebp %ju\n",
                best_job / best_cwebp, ours_bytes, cwebp_bytes);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
