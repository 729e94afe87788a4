// The video tools against ffmpeg run directly with the identical argument
// vectors, in the same run: Compress of a 20-second 1280 × 720 clip to 5 MB,
// a re-encoding Trim of it (the clip under an .mpg name, whose MPEG-PS muxer
// refuses the AAC sound, so the copy try fails and the MPEG-2 candidate
// runs) and a copy Join of ten 2-second clips. Ours includes its probe runs
// (for Join, the run that describes the clips beside the copy, so its
// ms/probe is no cost); the peer runs only the encoding vectors (for Join,
// ffmpeg's own concat copy). Paired rounds, alternating, on the whole
// machine and then with both sides on CPUs 0 and 1.
//
// Run by hand: build/bench/video_tools_bench [--rounds N] [--only NAME]
// (CORVALIND_BENCH_FFMPEG names another ffmpeg than /usr/bin/ffmpeg.)

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "tool_bench_support.hpp"
#include "video_tools/video_compress_join.hpp"
#include "video_tools/video_tools.hpp"

using namespace corvalind;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int rounds = bench::rounds_from_args(argc, argv, 3);
    const fs::path work = bench::make_work_dir("corvalind-video-bench");
    const fs::path clip = work / "clip.mp4";
    if (!bench::make_input({"-f",   "lavfi",   "-i",        "testsrc2=size=1280x720:rate=30:duration=20",
                            "-f",   "lavfi",   "-i",        "sine=frequency=440:duration=20",
                            "-c:v", "libx264", "-preset",   "veryfast",
                            "-crf", "18",      "-pix_fmt",  "yuv420p",
                            "-c:a", "aac",     "-shortest", clip.string()})) {
        std::fprintf(stderr, "could not make the clip\n");
        return 1;
    }
    fs::copy_file(clip, work / "clip.mpg");
    std::vector<fs::path> parts;
    for (int i = 0; i < 10; ++i) {
        parts.push_back(work / ("part" + std::to_string(i) + ".mp4"));
        if (!bench::make_input({"-f",   "lavfi",   "-i",        "testsrc2=size=1280x720:rate=30:duration=2",
                                "-f",   "lavfi",   "-i",        "sine=duration=2",
                                "-c:v", "libx264", "-preset",   "ultrafast",
                                "-g",   "30",      "-pix_fmt",  "yuv420p",
                                "-c:a", "aac",     "-shortest", parts.back().string()}))
            return 1;
    }
    const ProgressCallback progress = [](float) {
    };
    const std::vector<bench::ToolCase> cases = {
        {"Compress 20 s 720p to 5 MB",
         [&](const fs::path& out) {
             return run_video_tool("Compress", {clip}, out, nlohmann::json{{"target_mb", 5}}, progress);
         }},
        {"Trim 2-17 s, re-encoded",
         [&](const fs::path& out) {
             return run_video_tool("Trim", {work / "clip.mpg"}, out, nlohmann::json{{"start", 2}, {"end", 17}},
                                   progress);
         }},
        {"Join 10 clips by copy",
         [&](const fs::path& out) {
             return run_video_tool("Join", parts, out, nlohmann::json::object(), progress);
         }},
    };
    const fs::path peer_list = work / "peer.ffconcat";
    { std::ofstream(peer_list) << build_join_list(parts); }
    std::printf("%s\n  ms/probe = the median difference per probe run of ours\n",
                "inputs: a 20 s 1280x720 H.264/AAC clip (also as .mpg) and ten 2 s parts");
    bench::print_tool_tables(
        bench::cases_chosen_by_args(cases, argc, argv), work, rounds, [&](std::vector<std::string> run) {
            // Join's run: the peer is ffmpeg's own concat copy of the list, without the clips ours names to have
            // them described.
            const bool joins =
                std::any_of(run.begin(), run.end(), [](const std::string& a) { return a.ends_with(".ffconcat"); });
            if (joins)
                run = {"-hide_banner",
                       "-nostdin",
                       "-y",
                       "-loglevel",
                       "error",
                       "-f",
                       "concat",
                       "-safe",
                       "0",
                       "-i",
                       "file:" + peer_list.string(),
                       "-map",
                       "0:v:0",
                       "-map",
                       "0:a:0?",
                       "-c",
                       "copy",
                       "-movflags",
                       "+faststart",
                       "-f",
                       "mp4",
                       run.back()};
            return bench::to_peer_output(std::move(run), work);
        });
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
