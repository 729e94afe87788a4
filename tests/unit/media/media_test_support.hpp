#pragma once
// The scripted fake ffmpeg, clips made by the real ffmpeg, and an
// environment variable set for one test.

#include "media/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvalind::testing {

// The real ffmpeg as the build links it beside the program.
inline std::filesystem::path linked_ffmpeg() { return std::filesystem::path(CORVALIND_BUILD_DIR) / "resources/ffmpeg"; }

// What the runners put before the "-i" of every input whose format the
// caller did not choose: local files and pipes only, media demuxers only.
inline const std::vector<std::string> k_guarded_input = {
    "-protocol_whitelist", "file,pipe", "-format_whitelist",
    "mov,matroska,avi,asf,flv,mpeg,mpegts,mpegvideo,mp3,aac,wav,ogg,flac,aiff"};

// An input "-i" `path` as the runners pass it on.
inline std::vector<std::string> guarded_input(const std::string& path) {
    std::vector<std::string> out = k_guarded_input;
    out.insert(out.end(), {"-i", path});
    return out;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A copy of tests/fixtures/fake-ffmpeg in a folder of its own.
class FakeFfmpeg {
public:
    explicit FakeFfmpeg(const std::string& name = "ffmpeg") : m_path(m_dir / name) {
        std::filesystem::copy_file(std::filesystem::path(CORVALIND_TEST_FIXTURES) / "fake-ffmpeg", m_path);
    }
    const std::filesystem::path& path() const { return m_path; }
    const TempDir& dir() const { return m_dir; }

    void script(const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        m_dir.write(m_path.filename().string() + ".script", text);
    }

    // The script of run `run` alone (runs count from 1); others play script().
    void script_run(int run, const std::vector<std::string>& lines) const {
        script_run_named(std::to_string(run), lines);
    }

    // The script of the first run of inputs alone, which runs outside the count.
    void script_describe(const std::vector<std::string>& lines) const { script_run_named("describe", lines); }
    std::vector<std::string> describe_args() const { return split_args(m_path.filename().string() + ".args.describe"); }

    // The arguments of the last run, without the program itself.
    std::vector<std::string> args() const { return split_args(m_path.filename().string() + ".args"); }

    // The arguments of every run so far, in order.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> all;
        for (int run = 1;
             std::filesystem::exists(m_dir / (m_path.filename().string() + ".args." + std::to_string(run))); ++run)
            all.push_back(split_args(m_path.filename().string() + ".args." + std::to_string(run)));
        return all;
    }

private:
    void script_run_named(const std::string& run, const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        m_dir.write(m_path.filename().string() + ".script." + run, text);
    }

    std::vector<std::string> split_args(const std::string& name) const {
        std::string raw = m_dir.read(name);
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t nul; (nul = raw.find('\0', start)) != std::string::npos; start = nul + 1)
            out.push_back(raw.substr(start, nul - start));
        return out;
    }

    TempDir m_dir;
    std::filesystem::path m_path;
};

// Makes a test clip with the real ffmpeg; true on success.
inline bool make_clip(const std::vector<std::string>& args) { return run_ffmpeg_quiet(linked_ffmpeg(), args).ok(); }

// Width and height from a PNG's header; nothing when it is not a PNG.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png) {
    static const std::uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || !std::equal(k_signature, k_signature + 8, png.begin())) return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
               std::uint32_t(png[at + 3]);
    };
    return std::make_pair(be32(16), be32(20));
}

}  // namespace corvalind::testing
