// The audio tools against ffmpeg run directly with the identical argument
// vectors, in the same run: Normalize and a three-segment Bleep of a
// 10-minute stereo WAV. Ours includes its probe run; the peer runs only the
// encoding vector. Paired rounds, alternating, on the whole machine and then
// with both sides on CPUs 0 and 1.
//
// Run by hand: build/bench/audio_tools_bench [--rounds N] [--only NAME]
// (CORVALIND_BENCH_FFMPEG names another ffmpeg than /usr/bin/ffmpeg.)

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "tool_bench_support.hpp"
#include "video_tools/audio_tools.hpp"

using namespace corvalind;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int rounds = bench::rounds_from_args(argc, argv, 3);
    const fs::path work = bench::make_work_dir("corvalind-audio-bench");
    const fs::path wav = work / "talk.wav";
    // Two tones a fifth apart, so that the loudness normaliser has something to follow.
    if (!bench::make_input({"-f", "lavfi", "-i", "sine=frequency=220:duration=600", "-f", "lavfi", "-i",
                            "sine=frequency=330:duration=600:beep_factor=4", "-filter_complex",
                            "[0:a][1:a]amerge=inputs=2", "-c:a", "pcm_s16le", wav.string()})) {
        std::fprintf(stderr, "could not make the recording\n");
        return 1;
    }
    const ProgressCallback progress = [](float) {
    };
    const std::vector<bench::ToolCase> cases = {
        {"Normalize 10 min stereo WAV",
         [&](const fs::path& out) {
             return run_audio_tool("Normalize", {wav}, out, nlohmann::json::object(), progress);
         }},
        {"Bleep 1 s at 5 min, three segments",
         [&](const fs::path& out) {
             return run_audio_tool("Bleep", {wav}, out, nlohmann::json{{"at", 300}, {"dur", 1}}, progress);
         }},
    };
    std::printf("%s\n  ms/probe = the median difference per probe run of ours\n",
                "input: 10 min stereo 16-bit WAV of two tones");
    bench::print_tool_tables(bench::cases_chosen_by_args(cases, argc, argv), work, rounds,
                             [&](std::vector<std::string> run) { return bench::to_peer_output(std::move(run), work); });
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
