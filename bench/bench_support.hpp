#pragma once
// Shared by the benchmarks: child processes timed the same way for us and
// for our peers, their folders, and photo-like pictures to feed the image
// conversions.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/picture.hpp"

extern char** environ;

namespace corvalind::bench {

struct Measure {
    double seconds = 0;  // wall time of the one run
    double user_seconds = 0, system_seconds = 0;  // CPU of the child and every process it waited for
    double peak_mib = 0;
    bool ok = true;
};

// Wall time and peak memory (ru_maxrss) of one child, its output discarded.
// The peak is that of the largest single process of the child's tree, so a
// peer that fans out into processes reports one of them, not their sum.
inline Measure run_process(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Measure m;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        m.ok = false;
        return m;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_mib = double(usage.ru_maxrss) / 1024.0;
    m.user_seconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    m.system_seconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

// "--rounds N" from the command line, else `fallback`; at least one.
inline int rounds_from_args(int argc, char** argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--rounds") return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

inline double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A fresh folder under the system's temporary one.
inline std::filesystem::path make_work_dir(const char* prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    return ::mkdtemp(tmpl.data());
}

// An empty folder at `folder`, whatever was there.
inline void fresh_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Smooth shapes, gradients and a little grain, so a JPEG of it compresses
// like a photograph; `seed` varies the grain.
inline Picture photo_like(std::uint32_t w, std::uint32_t h, bool alpha, std::uint32_t seed = 12345) {
    Picture p = make_picture(w, h, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    const int ch = alpha ? 4 : 3;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const float grain = float(seed >> 24) / 255.0f * 12.0f - 6.0f;
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            const float base[3] = {
                120 + 80 * std::sin(fx * 9.0f + fy * 3.0f),
                110 + 70 * std::cos(fy * 7.0f - fx * 2.0f),
                100 + 60 * std::sin((fx + fy) * 5.0f),
            };
            for (int c = 0; c < 3; ++c) row[x * ch + c] = std::uint8_t(std::clamp(base[c] + grain, 0.0f, 255.0f));
            if (alpha) {
                const float dx = fx - 0.5f, dy = fy - 0.5f;
                row[x * 4 + 3] =
                    std::uint8_t(std::clamp(400.0f * (0.45f - std::sqrt(dx * dx + dy * dy)), 0.0f, 255.0f));
            }
        }
    }
    return p;
}

}  // namespace corvalind::bench
