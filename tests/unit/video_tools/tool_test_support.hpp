#pragma once
// A folder with named inputs and the scripted fake ffmpeg standing in for
// the real one, plus the exact argument vectors the runners add.

#include "media/ffmpeg_runner.hpp"
#include "media/media_test_support.hpp"
#include "video_tools/tool_common.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace corvalind::testing {

using Args = std::vector<std::string>;

inline Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const Args k_quiet_lead = {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-nostats"};
inline const Args k_progress_lead = {"-hide_banner", "-nostdin", "-y",        "-loglevel",
                                     "info",         "-nostats", "-progress", "pipe:1"};

// Scripts of one run: writing bytes into the output, exiting 0 without
// writing, and failing with a last error line.
inline const std::vector<std::string> k_writes = {"outfile:bytes", "exit:0"};
inline const std::vector<std::string> k_writes_nothing = {"exit:0"};
inline const std::vector<std::string> k_fails = {"err:Conversion failed!", "err:", "exit:1"};

class ToolFixture {
public:
    explicit ToolFixture(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            dir.write(name, "source " + name);
            inputs.push_back(dir / name);
        }
    }

    // An input or output path as ffmpeg receives it. Outputs are written
    // inside a private folder with a random name; runs() shows every such
    // folder as "<private>".
    std::string in(std::size_t i) const { return "file:" + inputs.at(i).string(); }
    std::string temp(const std::string& output) const { return "file:" + (dir / "<private>" / output).string(); }
    Args quiet(const Args& args) const { return k_quiet_lead + guard_ffmpeg_inputs(args); }
    Args progress_run(const Args& args) const { return k_progress_lead + guard_ffmpeg_inputs(args); }
    Args probe(std::size_t i) const { return probe_of_path(in(i)); }
    static Args probe_of_path(const std::string& arg) { return guard_ffmpeg_inputs({"-hide_banner", "-i", arg}); }

    std::vector<Args> runs() const {
        static const std::regex private_folder(R"(/(\.[^/]*)?\.partial-[A-Za-z0-9]{6}/)");
        std::vector<Args> runs = fake.runs();
        for (Args& run : runs)
            for (std::string& arg : run) arg = std::regex_replace(arg, private_folder, "/<private>/");
        return runs;
    }

    std::set<std::string> folder_names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> names_with(const std::vector<std::string>& outputs) const {
        std::set<std::string> names(outputs.begin(), outputs.end());
        for (const auto& input : inputs) names.insert(input.filename().string());
        return names;
    }
    // The inputs are only read.
    bool inputs_unchanged() const {
        return std::all_of(inputs.begin(), inputs.end(), [&](const std::filesystem::path& p) {
            return dir.read(p.filename().string()) == "source " + p.filename().string();
        });
    }

    FakeFfmpeg fake;
    TempDir dir;
    ScopedEnv env{"CORVALIND_FFMPEG", fake.path().string()};
    std::vector<std::filesystem::path> inputs;
    std::vector<float> reported;
    ProgressCallback progress = [this](float f) {
        reported.push_back(f);
    };
};

}  // namespace corvalind::testing
