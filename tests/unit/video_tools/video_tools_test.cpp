/*
 * Runs each video tool against a scripted ffmpeg and checks the exact arguments, results, error
 * texts and files left behind. A test builds a ToolFixture, scripts its runs by number before
 * calling run_video_tool, and then compares what the fake recorded with vectors put together from
 * the constants and helpers below. The scripts must follow the order in which a tool starts
 * ffmpeg: a probe where it needs one, then a copy, then the encoder candidates. Join also
 * describes its clips in a run that is scripted and recorded apart from the numbered ones.
 */
#include "video_tools/video_tools.hpp"

#include "base/missing_support.hpp"
#include "media/ffmpeg_runner.hpp"
#include "video_tools/tool_test_support.hpp"
#include "video_tools/video_compress_join.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace corvalind {
namespace {

using testing::Args;
using testing::ToolFixture;
using testing::operator+;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Rounds both sides down to even numbers, which 4:2:0 pictures need: 1279x721 becomes 1278x720.
const std::string k_even = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
// The start of a re-encode: first picture stream, first sound stream, even size. The "?" makes the
// sound optional, so a silent clip doesn't fail on the mapping.
const Args k_common = {"-map", "0:v:0", "-map", "0:a:0?", "-vf", k_even};
// The first candidate for containers that take H.264. k_mpeg4 is the one tried next when this run
// fails or writes nothing.
const Args k_h264 = {"-c:v",     "libx264", "-preset", "veryfast", "-crf", "20",
                     "-pix_fmt", "yuv420p", "-c:a",    "aac",      "-b:a", "128k"};
const Args k_mpeg4 = {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k"};
// Expected only where the output is MP4 or QuickTime. The Matroska, AVI, ASF, MPEG and FLV rows go
// without it.
const Args k_faststart = {"-movflags", "+faststart"};

// The stream lines and length of a 10-second H.264/AAC clip as ffmpeg describes it.
std::vector<std::string> probe_of(const std::string& duration, bool sound = true, const std::string& size = "320x240") {
    std::vector<std::string> lines;
    // An empty duration leaves the line out, which plays a clip whose length can't be read.
    if (!duration.empty()) lines.push_back("err:  Duration: " + duration + ", start: 0.000000, bitrate: 90 kb/s");
    lines.push_back("err:  Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), " + size +
                    " [SAR 1:1 DAR 4:3], 10 fps");
    if (sound) lines.push_back("err:  Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp");
    // ffmpeg run with inputs alone ends with this complaint and a failing exit code, so a probe
    // has to read the text and not take the exit code for an unreadable clip.
    lines.push_back("err:At least one output file must be specified");
    lines.push_back("exit:1");
    return lines;
}

using testing::k_fails;
using testing::k_writes;
using testing::k_writes_nothing;

// The arguments of a Compress run around `set`, the encoder options that differ by row. The width
// is capped at 1920 and made even, and -2 lets ffmpeg choose an even height that keeps the shape:
// 3840x2160 becomes 1920x1080. The output is an MP4 whatever the input was.
Args compress_args(const ToolFixture& f, const Args& set) {
    return Args{"-i", f.in(0), "-map", "0:v:0", "-map", "0:a:0?", "-vf", "scale='trunc(min(1920,iw)/2)*2':-2"} + set +
           Args{"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "-f", "mp4", f.temp("clip Compressed.mp4")};
}

// One row: the tool on one input (or several for Join), the scripts of the
// runs in order, and the exact argument vectors those runs must receive.
struct ArgRow {
    // Shown by SCOPED_TRACE when the row fails.
    const char* name;
    std::string tool;
    std::vector<std::string> inputs;
    json params;
    std::vector<std::vector<std::string>> scripts;
    // Builds the expected runs from the fixture (input paths, outputs' temporary paths).
    std::function<std::vector<Args>(const ToolFixture&)> expected;
    // Files in the input folder, which is also the output folder.
    std::vector<std::string> outputs;  // file names, in order
    // Whether the callback was called at all. Probes and copies are quiet; encodes report.
    bool reports_progress;
    std::uintmax_t input_bytes = 0;  // the inputs grown to this size (a compress needs a source it can shrink)
};

// A row passes only if the number of runs, their order and every argument match, so a new ffmpeg
// option in a tool has to be added to the expected vectors here. Rows with more than one encoder
// script also pin down the order in which the candidates are tried.
TEST(VideoToolArguments, EveryRunAndBranchGetsItsExactVector) {
    using F = const ToolFixture&;
    const std::vector<ArgRow> rows = {
        {"mute keeps the container and moves the index to the front",
         "Mute",
         {"clip.MOV"},
         json::object(),
         {k_writes},
         [](F f) {
             // The extension is matched without regard to case and written in lower case: clip.MOV
             // gives "clip Muted.mov".
             return std::vector<Args>{f.quiet({"-i", f.in(0), "-map", "0:v:0", "-an", "-c:v", "copy", "-movflags",
                                               "+faststart", "-f", "mov", f.temp("clip Muted.mov")})};
         },
         {"clip Muted.mov"},
         false},
        {"mute of a Matroska clip has no faststart",
         "Mute",
         {"clip.mkv"},
         json::object(),
         {k_writes},
         [](F f) {
             return std::vector<Args>{f.quiet(
                 {"-i", f.in(0), "-map", "0:v:0", "-an", "-c:v", "copy", "-f", "matroska", f.temp("clip Muted.mkv")})};
         },
         {"clip Muted.mkv"},
         false},
        {"metadata drops data streams, global tags and chapters",
         "Metadata",
         {"talk.m4v"},
         json::object(),
         {k_writes},
         [](F f) {
             // "-map 0" takes every stream and "-dn" then leaves out the data streams. The two -1
             // values tell ffmpeg to take global tags and chapters from no input.
             return std::vector<Args>{
                 f.quiet({"-i", f.in(0), "-map", "0", "-dn", "-map_metadata", "-1", "-map_chapters", "-1", "-c", "copy",
                          "-movflags", "+faststart", "-f", "mp4", f.temp("talk Clean.m4v")})};
         },
         {"talk Clean.m4v"},
         false},
        {"edit tags from the form's fields, copyright included",
         "Edit Tags",
         {"clip.ts"},
         json{{"fields", {{"title", "Live at home"}, {"artist", ""}, {"comment", "c"}, {"copyright", "B"}}}},
         {k_writes},
         [](F f) {
             return std::vector<Args>{f.quiet({"-i", f.in(0), "-map", "0", "-c", "copy", "-metadata",
                                               "title=Live at home", "-metadata", "artist=", "-metadata", "comment=c",
                                               "-metadata", "copyright=B", "-f", "mpegts", f.temp("clip Tagged.ts")})};
         },
         {"clip Tagged.ts"},
         false},
        {"snapshot without a time takes the middle of a 10-second clip",
         "Snapshot",
         {"clip.mp4"},
         json::object(),
         {probe_of("00:00:10.00"), k_writes},
         [](F f) {
             // 10 s / 2 = 5.000. Here "-ss" stands before "-i", so ffmpeg seeks in the input
             // instead of decoding up to the time. "-update 1" has the image writer keep to one
             // plain file name.
             return std::vector<Args>{
                 f.probe(0), f.quiet({"-ss", "5.000", "-i", f.in(0), "-map", "0:v:0", "-frames:v", "1", "-c:v", "png",
                                      "-f", "image2", "-update", "1", f.temp("clip Snapshot.png")})};
         },
         {"clip Snapshot.png"},
         false},
        {"snapshot with an unreadable time falls back to the middle",
         "Snapshot",
         {"clip.mp4"},
         json{{"at", "abc"}},
         {probe_of("00:00:10.00"), k_writes},
         [](F f) {
             // A text that isn't a number counts as no time given, so the run equals that of the
             // row above. A number out of range is an error instead, as the error table shows.
             return std::vector<Args>{
                 f.probe(0), f.quiet({"-ss", "5.000", "-i", f.in(0), "-map", "0:v:0", "-frames:v", "1", "-c:v", "png",
                                      "-f", "image2", "-update", "1", f.temp("clip Snapshot.png")})};
         },
         {"clip Snapshot.png"},
         false},
        {"snapshot at a given time, the clip's end accepted",
         "Snapshot",
         {"clip.webm"},
         json{{"at", 10}},
         {probe_of("00:00:10.00"), k_writes},
         [](F f) {
             // 10 equals the clip's length and is let through; the tool refuses only times beyond
             // it, such as 12 in the error table.
             return std::vector<Args>{
                 f.probe(0), f.quiet({"-ss", "10.000", "-i", f.in(0), "-map", "0:v:0", "-frames:v", "1", "-c:v", "png",
                                      "-f", "image2", "-update", "1", f.temp("clip Snapshot.png")})};
         },
         {"clip Snapshot.png"},
         false},
        {"snapshot without a known length takes the first frame",
         "Snapshot",
         {"clip.xyz"},
         json::object(),
         {probe_of(""), k_writes},
         [](F f) {
             // With no length there is no middle to work out, so "-ss" is left out altogether.
             return std::vector<Args>{
                 f.probe(0), f.quiet({"-i", f.in(0), "-map", "0:v:0", "-frames:v", "1", "-c:v", "png", "-f", "image2",
                                      "-update", "1", f.temp("clip Snapshot.png")})};
         },
         {"clip Snapshot.png"},
         false},
        {"trim keeps a copy that wrote bytes; times given as texts",
         "Trim",
         {"clip.mp4"},
         json{{"start", "2.5"}, {"end", " 7 "}},
         {probe_of("00:00:10.00"), k_writes},
         [](F f) {
             // Number texts are accepted with spaces around them, " 7 " as 7, and all times are
             // written with three decimals. "-ss" and "-to" follow the input here, so both count
             // from the start of the source and "-to" is an end time, not a length.
             return std::vector<Args>{f.probe(0),
                                      f.quiet({"-i", f.in(0), "-ss", "2.500", "-to", "7.000", "-map", "0", "-c", "copy",
                                               "-movflags", "+faststart", "-f", "mp4", f.temp("clip Trimmed.mp4")})};
         },
         {"clip Trimmed.mp4"},
         false},
        {"trim brings an end past the clip's back to it; an unknown length leaves it",
         "Trim",
         {"clip.mkv"},
         json{{"start", 2}, {"end", 2e9}},
         {probe_of("00:00:10.00"), k_writes},
         [](F f) {
             // The asked end of 2e9 becomes the probed 10.000.
             return std::vector<Args>{
                 f.probe(0), f.quiet({"-i", f.in(0), "-ss", "2.000", "-to", "10.000", "-map", "0", "-c", "copy", "-f",
                                      "matroska", f.temp("clip Trimmed.mkv")})};
         },
         {"clip Trimmed.mkv"},
         false},
        {"trim of a clip whose length cannot be read keeps the asked end",
         "Trim",
         {"clip.mkv"},
         json{{"start", 2}, {"end", 60}},
         {probe_of(""), k_writes},
         [](F f) {
             // Nothing is known to bring the end back to, so 60.000 goes to ffmpeg as asked.
             return std::vector<Args>{
                 f.probe(0), f.quiet({"-i", f.in(0), "-ss", "2.000", "-to", "60.000", "-map", "0", "-c", "copy", "-f",
                                      "matroska", f.temp("clip Trimmed.mkv")})};
         },
         {"clip Trimmed.mkv"},
         false},
        {"trim re-encodes after an empty copy, MPEG-4 after H.264",
         "Trim",
         {"clip.mp4"},
         json{{"start", 1}, {"end", 4.25}},
         {probe_of("00:00:10.00"), k_writes_nothing, k_fails, k_writes},
         [](F f) {
             // Four runs. The copy exits with 0 but writes nothing, which counts as a failure just
             // like the error of the H.264 run after it. Each retry uses the same range and the
             // same temporary file name.
             const Args range = {"-i", f.in(0), "-ss", "1.000", "-to", "4.250"};
             const std::string t = f.temp("clip Trimmed.mp4");
             return std::vector<Args>{
                 f.probe(0),
                 f.quiet(range + Args{"-map", "0", "-c", "copy", "-movflags", "+faststart", "-f", "mp4", t}),
                 f.progress_run(range + k_common + k_h264 + k_faststart + Args{"-f", "mp4", t}),
                 f.progress_run(range + k_common + k_mpeg4 + k_faststart + Args{"-f", "mp4", t})};
         },
         {"clip Trimmed.mp4"},
         true},
        {"trim of an AVI clip after a failed copy uses its one candidate",
         "Trim",
         {"clip.avi"},
         json{{"start", 0}, {"end", 3}},
         {probe_of("00:00:10.00"), k_fails, k_writes},
         [](F f) {
             // AVI goes straight to MPEG-4 with MP3 sound, without an H.264 attempt, so one failed
             // encode would end this Trim.
             const Args range = {"-i", f.in(0), "-ss", "0.000", "-to", "3.000"};
             const std::string t = f.temp("clip Trimmed.avi");
             return std::vector<Args>{f.probe(0), f.quiet(range + Args{"-map", "0", "-c", "copy", "-f", "avi", t}),
                                      f.progress_run(range + k_common +
                                                     Args{"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p", "-c:a",
                                                          "libmp3lame", "-q:a", "3", "-f", "avi", t})};
         },
         {"clip Trimmed.avi"},
         true},
        {"split at 20 of 60 seconds: part 1 to 20, part 2 from 20",
         "Split At",
         {"clip.mkv"},
         json{{"at", 20}},
         {probe_of("00:01:00.00"), k_writes, k_writes},
         [](F f) {
             // One probe serves both parts. The same 20.000 ends the first part and starts the
             // second, so the two meet at the asked time.
             return std::vector<Args>{f.probe(0),
                                      f.quiet({"-i", f.in(0), "-to", "20.000", "-map", "0", "-c", "copy", "-f",
                                               "matroska", f.temp("clip Part 1.mkv")}),
                                      f.quiet({"-i", f.in(0), "-ss", "20.000", "-map", "0", "-c", "copy", "-f",
                                               "matroska", f.temp("clip Part 2.mkv")})};
         },
         {"clip Part 1.mkv", "clip Part 2.mkv"},
         false},
        {"split re-encodes a part whose copy failed, WMV's one candidate",
         "Split At",
         {"clip.wmv"},
         json{{"at", "5"}},
         {probe_of("00:00:10.00"), k_writes, k_fails, k_writes},
         [](F f) {
             // Each part falls back for itself: the copy of part 1 stands and only part 2 is
             // encoded, with the range of its failed copy.
             return std::vector<Args>{f.probe(0),
                                      f.quiet({"-i", f.in(0), "-to", "5.000", "-map", "0", "-c", "copy", "-f", "asf",
                                               f.temp("clip Part 1.wmv")}),
                                      f.quiet({"-i", f.in(0), "-ss", "5.000", "-map", "0", "-c", "copy", "-f", "asf",
                                               f.temp("clip Part 2.wmv")}),
                                      f.progress_run(Args{"-i", f.in(0), "-ss", "5.000"} + k_common +
                                                     Args{"-c:v", "wmv2", "-q:v", "3", "-c:a", "wmav2", "-b:a", "192k",
                                                          "-f", "asf", f.temp("clip Part 2.wmv")})};
         },
         {"clip Part 1.wmv", "clip Part 2.wmv"},
         true},
        {"speed 2 as a text: setpts and one atempo",
         "Speed",
         {"clip.mp4"},
         json{{"factor", "2"}},
         {probe_of("00:00:10.00"), k_writes},
         [](F f) {
             // Dividing the time stamps by 2 doubles the picture's speed, and atempo=2 does the
             // same for the sound. Both must carry the same factor or picture and sound drift
             // apart. Speed has no copy attempt, as filters need an encode.
             return std::vector<Args>{f.probe(0), f.progress_run(Args{"-i", f.in(0), "-map", "0:v:0", "-map", "0:a:0?",
                                                                      "-vf", k_even + ",setpts=PTS/2"} +
                                                                 k_h264 + Args{"-af", "atempo=2"} + k_faststart +
                                                                 Args{"-f", "mp4", f.temp("clip 2x.mp4")})};
         },
         {"clip 2x.mp4"},
         true},
        {"speed 0.5 of an MPEG clip",
         "Speed",
         {"clip.mpg"},
         json{{"factor", 0.5}},
         {probe_of("00:00:10.00"), k_writes},
         [](F f) {
             // A factor below 1 works alike: PTS / 0.5 doubles the length. MPEG output takes
             // MPEG-2 picture and MP2 sound.
             return std::vector<Args>{f.probe(0), f.progress_run(Args{"-i",
                                                                      f.in(0),
                                                                      "-map",
                                                                      "0:v:0",
                                                                      "-map",
                                                                      "0:a:0?",
                                                                      "-vf",
                                                                      k_even + ",setpts=PTS/0.5",
                                                                      "-c:v",
                                                                      "mpeg2video",
                                                                      "-q:v",
                                                                      "4",
                                                                      "-c:a",
                                                                      "mp2",
                                                                      "-b:a",
                                                                      "192k",
                                                                      "-af",
                                                                      "atempo=0.5",
                                                                      "-f",
                                                                      "mpeg",
                                                                      f.temp("clip 0.5x.mpg")})};
         },
         {"clip 0.5x.mpg"},
         true},
        {"speed of a clip without sound has no audio filter; MPEG-4 after H.264",
         "Speed",
         {"clip.flv"},
         json{{"factor", 1.25}},
         {probe_of("00:00:10.00", false), k_fails, k_writes},
         [](F f) {
             // The probe shows no sound stream, so "-af" is left out. The optional sound mapping
             // and the sound codec options stay in, and both candidates share the same head.
             const Args head = {"-i", f.in(0), "-map", "0:v:0", "-map", "0:a:0?", "-vf", k_even + ",setpts=PTS/1.25"};
             return std::vector<Args>{f.probe(0),
                                      f.progress_run(head + k_h264 + Args{"-f", "flv", f.temp("clip 1.25x.flv")}),
                                      f.progress_run(head + k_mpeg4 + Args{"-f", "flv", f.temp("clip 1.25x.flv")})};
         },
         {"clip 1.25x.flv"},
         true},
        {"compress 25 MB over 60 seconds: 3205k with libx264",
         "Compress",
         {"clip.avi"},
         json{{"target_mb", 25}},
         {probe_of("00:01:00.00"), k_writes},
         [](F f) {
             // 25 MB * 8000 / 60 s = 3333 kbps, less 128 for the sound, is 3205. The input is
             // grown to 100 MB so that the limit taken from the source's own rate, 13333 * 9/10 -
             // 128 = 11872 kbps, stays above this.
             return std::vector<Args>{
                 f.probe(0), f.progress_run(compress_args(f, {"-c:v", "libx264", "-b:v", "3205k", "-preset", "veryfast",
                                                              "-pix_fmt", "yuv420p"}))};
         },
         {"clip Compressed.mp4"},
         true,
         100'000'000},
        {"compress falls back to mpeg4 at 300k for ten minutes",
         "Compress",
         {"clip.mov"},
         json{{"target_mb", "25"}},
         {probe_of("00:10:00.00"), k_fails, k_writes},
         [](F f) {
             // 25 * 8000 / 600 s - 128 is only 205, so the floor of 300 applies. The target may be
             // a text, and the second candidate keeps the same rate.
             return std::vector<Args>{
                 f.probe(0),
                 f.progress_run(compress_args(
                     f, {"-c:v", "libx264", "-b:v", "300k", "-preset", "veryfast", "-pix_fmt", "yuv420p"})),
                 f.progress_run(compress_args(f, {"-c:v", "mpeg4", "-b:v", "300k", "-pix_fmt", "yuv420p"}))};
         },
         {"clip Compressed.mp4"},
         true,
         100'000'000},
        {"compress holds the rate below a source of 20 MB a minute, less the sound",
         "Compress",
         {"clip.mp4"},
         json{{"target_mb", 25}},
         {probe_of("00:01:00.00"), k_writes},
         [](F f) {
             // 20 MB over 60 s is 2666.7 kbps; 9/10 of it less 128 for the sound.
             return std::vector<Args>{
                 f.probe(0), f.progress_run(compress_args(f, {"-c:v", "libx264", "-b:v", "2272k", "-preset", "veryfast",
                                                              "-pix_fmt", "yuv420p"}))};
         },
         {"clip Compressed.mp4"},
         true,
         20'000'000},
        {"compress of a clip under 0.1 seconds sizes it as 0.1",
         "Compress",
         {"clip.mp4"},
         json{{"target_mb", 1}},
         {probe_of("00:00:00.04"), k_writes},
         [](F f) {
             // 0.04 s counts as 0.1 s: 1 * 8000 / 0.1 - 128 = 79872. Without that lower bound a
             // tiny length would ask for a boundless rate.
             return std::vector<Args>{f.probe(0),
                                      f.progress_run(compress_args(f, {"-c:v", "libx264", "-b:v", "79872k", "-preset",
                                                                       "veryfast", "-pix_fmt", "yuv420p"}))};
         },
         {"clip Compressed.mp4"},
         true,
         100'000'000},
        {"compress with target 0 runs in quality mode without a probe",
         "Compress",
         {"clip.mp4"},
         json{{"target_mb", 0}},
         {k_writes},
         [](F f) {
             // Without a size to reach no length is needed, so the encode is the first run and
             // there is no probe before it.
             return std::vector<Args>{f.progress_run(
                 compress_args(f, {"-c:v", "libx264", "-crf", "28", "-preset", "veryfast", "-pix_fmt", "yuv420p"}))};
         },
         {"clip Compressed.mp4"},
         true},
        {"compress with target \"x\": quality mode down the whole list",
         "Compress",
         {"clip.mp4"},
         json{{"target_mb", "x"}},
         {k_fails, k_writes},
         [](F f) {
             // A target that isn't a number works like 0. The MPEG-4 candidate has its own quality
             // scale, so it gets "-q:v 3" in place of the CRF.
             return std::vector<Args>{
                 f.progress_run(
                     compress_args(f, {"-c:v", "libx264", "-crf", "28", "-preset", "veryfast", "-pix_fmt", "yuv420p"})),
                 f.progress_run(compress_args(f, {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"}))};
         },
         {"clip Compressed.mp4"},
         true},
    };
    for (const ArgRow& row : rows) {
        SCOPED_TRACE(row.name);
        ToolFixture f(row.inputs);
        // Compress gives up on a source it can't shrink, and the fixture's inputs hold only a few
        // bytes. resize_file extends them with zeros. The quality mode rows need no growth, since
        // the scripted output "bytes" is shorter than "source clip.mp4".
        if (row.input_bytes)
            for (const fs::path& input : f.inputs) fs::resize_file(input, row.input_bytes);
        // The fake counts its runs from 1, the table from 0.
        for (std::size_t i = 0; i < row.scripts.size(); ++i) f.fake.script_run(int(i + 1), row.scripts[i]);
        ToolOutputs out = run_video_tool(row.tool, f.inputs, f.dir.path(), row.params, f.progress);
        ASSERT_TRUE(out.ok()) << out.error();
        // Compared after runs() has replaced the random private folder with "<private>", the form
        // in which temp() writes the expected paths.
        EXPECT_EQ(f.runs(), row.expected(f));
        std::vector<fs::path> expected_outputs;
        for (const auto& name : row.outputs) expected_outputs.push_back(f.dir / name);
        EXPECT_EQ(*out, expected_outputs);
        // Only the inputs and the outputs remain: no placeholder, sibling or list.
        EXPECT_EQ(f.folder_names(), f.names_with(row.outputs));
        // Asks only whether any progress came, not which values;
        // CompressRestartsTheProgressForEachAttempt checks those.
        EXPECT_EQ(!f.reported.empty(), row.reports_progress);
    }
}

// Each link of the chain stays between 0.5 and 2, and the links multiply to the factor: 3 = 2.0 *
// 1.5, 0.25 = 0.5 * 0.5. Full steps are written "2.0" and the rest in its shortest form, so 4 ends
// in "atempo=2".
TEST(VideoToolArguments, SpeedTempoChains) {
    const std::vector<std::pair<double, std::string>> rows = {
        {4, "atempo=2.0,atempo=2"},      {3, "atempo=2.0,atempo=1.5"}, {0.5, "atempo=0.5"},
        {0.25, "atempo=0.5,atempo=0.5"}, {1.25, "atempo=1.25"},        {0.75, "atempo=0.75"}};
    for (const auto& [factor, chain] : rows) {
        SCOPED_TRACE(factor);
        ToolFixture f({"clip.mp4"});
        f.fake.script_run(1, probe_of("00:00:10.00"));
        f.fake.script_run(2, k_writes);
        ToolOutputs out = run_video_tool("Speed", f.inputs, f.dir.path(), json{{"factor", factor}}, f.progress);
        ASSERT_TRUE(out.ok()) << out.error();
        // Run 0 is the probe, run 1 the encode.
        const Args args = f.runs().at(1);
        auto af = std::find(args.begin(), args.end(), "-af");
        // Has to be an ASSERT, as the next line reads the argument after this one.
        ASSERT_NE(af, args.end());
        EXPECT_EQ(*(af + 1), chain);
    }
}

// WebM has no second codec to fall back on, so ffmpeg's last error line becomes the result as it
// stands.
TEST(VideoToolArguments, SpeedOfAWebmClipHasOneCandidateWhoseErrorIsReturned) {
    ToolFixture f({"clip.webm"});
    f.fake.script_run(1, probe_of("00:00:10.00"));
    f.fake.script_run(2, {"err:Unknown encoder 'libvpx-vp9'", "exit:1"});
    ToolOutputs out = run_video_tool("Speed", f.inputs, f.dir.path(), json{{"factor", 3}}, f.progress);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "Unknown encoder 'libvpx-vp9'");
    // The probe and the one encode. A third run would mean that another candidate had been tried.
    EXPECT_EQ(f.runs().size(), 2u);
    EXPECT_EQ(f.folder_names(), f.names_with({}));
}

TEST(VideoToolArguments, CompressRestartsTheProgressForEachAttempt) {
    ToolFixture f({"clip.mp4"});
    // 5000000 microseconds of a 10-second clip are 0.5. The length comes from the run's own
    // Duration line, as quality mode does no probe first.
    const std::vector<std::string> half = {"err:  Duration: 00:00:10.00, start: 0", "out:out_time_us=5000000"};
    f.fake.script_run(1, half + std::vector<std::string>{"exit:1"});
    f.fake.script_run(2, half + std::vector<std::string>{"outfile:x", "exit:0"});
    ToolOutputs out = run_video_tool("Compress", f.inputs, f.dir.path(), json::object(), f.progress);
    ASSERT_TRUE(out.ok()) << out.error();
    // The failed first attempt and the second one both report 0.5, so a caller can see the same
    // value again or a lower one after a retry. 1.0 comes only once, from the attempt that
    // succeeds.
    EXPECT_EQ(f.reported, (std::vector<float>{0.5f, 0.5f, 1.0f}));
}

// The rate is MB * 8000 / seconds - 128 in kbps, with the length taken as at least 0.1 s and the
// result as at least 300. So 5 MB over 10 s is 4000 - 128 = 3872, and 25 MB over 0 s is 2000000 -
// 128 with no division by zero.
TEST(VideoToolArguments, CompressBitRates) {
    const std::vector<std::tuple<double, double, std::string>> rows = {
        {25, 60, "3205k"}, {25, 600, "300k"}, {25, 0.05, "1999872k"}, {25, 0, "1999872k"}, {5, 10, "3872k"}};
    for (const auto& [mb, seconds, rate] : rows)
        EXPECT_EQ(compress_video_bitrate(mb, seconds), rate) << mb << " " << seconds;
}

// ---- Join ----

// ffmpeg's description of the clips in the run that describes them alone:
// each clip's stream lines under its "Input #" line.
std::vector<std::string> described(const std::vector<std::vector<std::string>>& clips) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        lines.push_back("err:Input #" + std::to_string(i) + ", mov,mp4,m4a,3gp,3g2,mj2, from 'clip':");
        // Takes over only the indented Duration and Stream lines. The closing complaint and the
        // exit code of each probe_of() would otherwise end the shared description after the first
        // clip.
        for (const std::string& line : clips[i])
            if (line.starts_with("err:  ")) lines.push_back(line);
    }
    return lines + std::vector<std::string>{"err:At least one output file must be specified", "exit:1"};
}

// The run that copies the list: its section, the line that turns to the
// output, then `then`.
std::vector<std::string> listed(const std::vector<std::string>& then) {
    // The list itself reports no length (N/A), so the length a copy should reach has to come from
    // the clips.
    return std::vector<std::string>{
               "err:Input #0, concat, from 'list':", "err:  Duration: N/A, start: 0.000000, bitrate: 90 kb/s",
               "err:Output #0, mp4, to 'out':"} +
           then;
}

// A copying Join's two runs: `clips` describe the clips, the list's run goes on with `then`.
void script_join(const ToolFixture& f, const std::vector<std::vector<std::string>>& clips,
                 const std::vector<std::string>& then) {
    // The description has its own script and doesn't count among the numbered runs, so the copy is
    // run 1 and whatever follows it starts at 2.
    f.fake.script_describe(described(clips));
    f.fake.script_run(1, listed(then));
}

// The joined copy's bytes and how far ffmpeg's progress says it got.
std::vector<std::string> copied(const std::string& out_time_us) {
    // The time is in microseconds: "10100000" says that 10.1 s were written.
    return {"outfile:bytes", "out:out_time_us=" + out_time_us, "out:progress=end", "exit:0"};
}

// The run that describes the clips, as inputs alone. The clips at
// `from_header` are described from their header alone.
Args describe_join(const ToolFixture& f, const std::set<std::size_t>& from_header = {}) {
    Args args;
    for (std::size_t i = 0; i < f.inputs.size(); ++i) {
        // ffmpeg applies these options to the next "-i" only, so they stand directly before their
        // own clip and the others are examined in full.
        if (from_header.count(i)) args = args + Args{"-probesize", "32", "-analyzeduration", "0"};
        args = args + Args{"-i", f.in(i)};
    }
    // The stream lines are printed at level info, so the "error" level of the quiet runs would
    // hide them. There is no output here, hence neither "-y" nor a progress option.
    return Args{"-hide_banner", "-nostdin", "-loglevel", "info"} + guard_ffmpeg_inputs(args);
}

// The run that copies the list.
Args copy_join(const ToolFixture& f, const std::string& list) {
    // "-safe 0" is needed because the list holds absolute paths, which the concat reader refuses
    // by default. "concat" is added in front of the allowed input formats, since the list itself
    // is read through that format. The list's name changes with every run, so the caller passes
    // the one it found.
    return f.progress_run(Args{"-format_whitelist", "concat," + std::string(k_ffmpeg_input_formats), "-f", "concat",
                               "-safe", "0", "-i", list, "-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", "-movflags",
                               "+faststart", "-f", "mp4", f.temp("a Joined.mp4")});
}

std::string list_of(const Args& run) {
    // Finds the list by its ending, as its full name can't be known beforehand. An empty string
    // means no list, and the comparison with the expected vector then fails.
    auto it = std::find_if(run.begin(), run.end(), [](const std::string& a) { return a.ends_with(".ffconcat"); });
    return it == run.end() ? std::string() : *it;
}

// The usual way through Join: one description, one copy, no encode. The clips add up to 4 + 6 = 10
// s and the copy reports 10.1 s, inside the allowed 0.5 s + 2 % = 0.7 s.
TEST(VideoJoin, MatchingClipsAreDescribedWhileTheirListIsCopied) {
    ToolFixture f({"a.mp4", "b.mkv"});
    script_join(f, {probe_of("00:00:04.00"), probe_of("00:00:06.00")}, copied("10100000"));
    ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, std::vector<fs::path>{f.dir / "a Joined.mp4"});
    const auto runs = f.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The list's name carries the process id and a time; it is gone afterwards.
    const std::string list = list_of(runs[0]);
    // The list lies in the output folder under a hidden name, and the process id keeps two
    // programs from sharing one.
    EXPECT_TRUE(list.starts_with("file:" + (f.dir / (".cv-join-" + std::to_string(::getpid()) + "-")).string()))
        << list;
    EXPECT_EQ(runs[0], copy_join(f, list));
    EXPECT_EQ(f.fake.describe_args(), describe_join(f));
    // The copy runs with ffmpeg's progress output, which tells how far it got, but nothing of it
    // reaches the callback.
    EXPECT_TRUE(f.reported.empty());
    EXPECT_EQ(f.folder_names(), f.names_with({"a Joined.mp4"}));
}

TEST(VideoJoin, MpegFourAndQuickTimeClipsAreDescribedFromTheirHeaderAlone) {
    ToolFixture f({"a.mp4", "b.mkv", "c.mov", "d.mp4"});
    // ISO base media files open with an "ftyp" box; b.mkv keeps the fixture's bytes, d.mp4 is cut short.
    const std::string iso_head(
        "\0\0\0\x18"
        "ftypisom",
        12);
    // The literal of iso_head is split after \x18, since the "f" of "ftyp" is a hex digit and
    // would be taken into the escape. Its length of 12 is given because the first byte is zero and
    // would end a plain C string.
    f.dir.write("a.mp4", iso_head + "and the rest");
    f.dir.write("c.mov", iso_head);
    // Seven bytes stop one short of the whole "ftyp", so this clip is examined in full in spite of
    // its .mp4 name.
    f.dir.write("d.mp4", iso_head.substr(0, 7));
    // 4 + 6 + 1 + 2 = 13 s, which the copy reaches exactly.
    script_join(f, {probe_of("00:00:04.00"), probe_of("00:00:06.00"), probe_of("00:00:01.00"), probe_of("00:00:02.00")},
                copied("13000000"));
    ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
    ASSERT_TRUE(out.ok()) << out.error();
    const auto runs = f.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], copy_join(f, list_of(runs[0])));
    // Inputs 0 and 2, a.mp4 and c.mov. What counts is how the file begins and not its extension.
    EXPECT_EQ(f.fake.describe_args(), describe_join(f, {0, 2}));
}

TEST(VideoJoin, ClipsWhoseHeadersAgreeAreCopiedWithoutADescription) {
    if (!fs::exists(testing::linked_ffmpeg())) GTEST_SKIP() << "no ffmpeg";
    // Real clips of one format, 2 and 3 s long; the fake ffmpeg plays every run.
    testing::TempDir made;
    // Returns the bytes of a real clip, so that each fixture can store them under its own input
    // names. The tone lasts 4 s, longer than any picture here, and "-shortest" cuts it to the
    // picture's length.
    auto clip = [&](const std::string& name, int seconds, const std::string& size) {
        const fs::path path = made.path() / name;
        EXPECT_TRUE(testing::make_clip({"-f", "lavfi", "-i",
                                        "testsrc=size=" + size + ":rate=10:duration=" + std::to_string(seconds), "-f",
                                        "lavfi", "-i", "sine=duration=4", "-c:v", "libx264", "-preset", "ultrafast",
                                        "-c:a", "aac", "-shortest", path.string()}));
        std::ifstream in(path, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    const std::string a = clip("a.mp4", 2, "96x64"), b = clip("b.mp4", 3, "96x64"), large = clip("c.mp4", 2, "128x96");
    // `second` holds the bytes of b.mp4 and `copied` tells whether the copy is kept.
    struct Case {
        std::string second;
        const char* out_time_us;
        bool copied;
    };
    const Case cases[] = {
        {b, "5000000", true},
        // The length the headers add up to is what the copy must reach.
        {b, "9000000", false},
        // Headers that disagree leave it to ffmpeg's description.
        {large, "4000000", true},
    };
    // The headers of the two like clips add up to 2 + 3 = 5 s, so a copy of 5 s is kept and one of
    // 9 s is replaced. With the larger clip the scripted description, 2 + 2 = 4 s, decides
    // instead, although the real sizes differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out_time_us);
        ToolFixture f({"a.mp4", "b.mp4"});
        f.dir.write("a.mp4", a);
        f.dir.write("b.mp4", c.second);
        // True only for the larger clip, whose header doesn't agree with the first one's.
        const bool described = c.second != b;
        if (described)
            script_join(f, {probe_of("00:00:02.00"), probe_of("00:00:02.00")}, copied(c.out_time_us));
        else
            f.fake.script_run(1, listed(copied(c.out_time_us)));
        // A refused copy is re-encoded, each clip probed on its own first.
        f.fake.script_run(2, probe_of("00:00:02.00"));
        f.fake.script_run(3, probe_of("00:00:03.00"));
        f.fake.script_run(4, k_writes);
        ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
        ASSERT_TRUE(out.ok()) << out.error();
        const auto runs = f.runs();
        // A refused copy costs four runs: the copy, a probe for each clip and the encode. The
        // probes are needed because nothing described the clips before.
        ASSERT_EQ(runs.size(), c.copied ? 1u : 4u);
        EXPECT_EQ(runs[0], copy_join(f, list_of(runs[0])));
        EXPECT_EQ(f.fake.describe_args().empty(), !described);
    }
}

// The inputs stand in the order of the clips, which the numbers in the graph's labels refer to.
// "[a]" may be mapped only if the graph produces it, so `sound` has to agree with `graph`. `set`
// is the encoder candidate.
Args reencode_join(const ToolFixture& f, const std::string& graph, bool sound, const Args& set) {
    Args args;
    for (std::size_t i = 0; i < f.inputs.size(); ++i) args = args + Args{"-i", f.in(i)};
    args = args + Args{"-filter_complex", graph, "-map", "[v]"};
    if (sound) args = args + Args{"-map", "[a]"};
    return f.progress_run(args + set + k_faststart + Args{"-f", "mp4", f.temp("a Joined.mp4")});
}

// What every clip is brought to before the concat when the first is probe_of's 320x240, 10 fps clip with
// 44.1 kHz stereo sound.
const std::string k_fit_320x240 =
    "scale=w='max(2,min(320,round(240*dar/2)*2))':h='max(2,min(240,round(320/dar/2)*2))',"
    "pad=320:240:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=10";
// The concat filter needs the same sample rate and channel layout from every clip, so each one is
// converted, the first included.
const std::string k_sound_44100 = "aformat=sample_rates=44100:channel_layouts=stereo";
// Each clip is fitted into the first one's frame and padded. For a 1920x1080 clip the width is
// min(320, 426) = 320 and the height min(240, 180) = 180, so 30 lines go above and 30 below.
// concat wants its inputs clip by clip, picture before sound: [v0][a0][v1][a1].
const std::string k_two_with_sound = "[0:v:0]" + k_fit_320x240 + "[v0];[0:a:0]" + k_sound_44100 + "[a0];[1:v:0]" +
                                     k_fit_320x240 + "[v1];[1:a:0]" + k_sound_44100 +
                                     "[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]";
// The same without sound: a=0 and no sound labels.
const std::string k_two_silent =
    "[0:v:0]" + k_fit_320x240 + "[v0];[1:v:0]" + k_fit_320x240 + "[v1];[v0][v1]concat=n=2:v=1:a=0[v]";

TEST(VideoJoin, ClipsThatDisagreeStopTheCopyAndAreReencodedWithTheSoundWhenAllHaveIt) {
    const std::string with_sound = k_two_with_sound;
    const std::string silent = "[0:v:0]" + k_fit_320x240 + "[v0];[1:v:0]" + k_fit_320x240 + "[v1];[2:v:0]" +
                               k_fit_320x240 + "[v2];[v0][v1][v2]concat=n=3:v=1:a=0[v]";
    // A first clip of 1281x721 sets an even frame, with its own frame rate and sound format.
    const std::string fit_1280 =
        "scale=w='max(2,min(1280,round(720*dar/2)*2))':h='max(2,min(720,round(1280/dar/2)*2))',"
        "pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=29.97";
    // Taken from the first clip's stream lines in the first row, as are the 29.97 fps; the second
    // clip has 44.1 kHz stereo at 10 fps.
    const std::string sound_48000 = "aformat=sample_rates=48000:channel_layouts=mono";
    const std::string sizes = "[0:v:0]" + fit_1280 + "[v0];[0:a:0]" + sound_48000 + "[a0];[1:v:0]" + fit_1280 +
                              "[v1];[1:a:0]" + sound_48000 + "[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]";
    // `probes` holds the lines that describe each clip, in input order, and `graph` the filter
    // graph that both encode attempts must receive.
    struct Row {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::vector<std::string>> probes;
        std::string graph;
        bool sound;
    };
    // Each row breaks one condition of the copy: size, codec, sample rate, sound in every clip, or
    // a known length. Without the length of each clip there is no sum to hold the copy against.
    // Apart from the first row, the first clip is the usual 320x240 one, so the common graphs fit.
    const std::vector<Row> rows = {
        {"different picture sizes",
         {"a.mp4", "b.mp4"},
         {{"err:  Duration: 00:00:04.00,", "err:  Stream #0:0: Video: h264, yuv420p, 1281x721, 29.97 fps, 29.97 tbr",
           "err:  Stream #0:1: Audio: aac (LC), 48000 Hz, mono, fltp", "exit:1"},
          probe_of("00:00:06.00", true, "1920x1080")},
         sizes,
         true},
        {"HEVC and H.264",
         {"a.mp4", "b.mp4"},
         {probe_of("00:00:04.00"),
          {"err:  Duration: 00:00:06.00,", "err:  Stream #0:0: Video: hevc (Main), yuv420p, 320x240",
           "err:  Stream #0:1: Audio: aac (LC), 44100 Hz, stereo", "exit:1"}},
         with_sound,
         true},
        {"different sample rates",
         {"a.mp4", "b.mp4"},
         {probe_of("00:00:04.00"),
          {"err:  Duration: 00:00:06.00,", "err:  Stream #0:0: Video: h264, yuv420p, 320x240",
           "err:  Stream #0:1: Audio: aac (LC), 48000 Hz, stereo", "exit:1"}},
         with_sound,
         true},
        {"one without sound leaves all silent",
         {"a.mp4", "b.mp4", "c.mp4"},
         {probe_of("00:00:04.00"), probe_of("00:00:06.00", false), probe_of("00:00:01.00")},
         silent,
         false},
        {"a length that cannot be read", {"a.mp4", "b.mp4"}, {probe_of("00:00:04.00"), probe_of("")}, with_sound, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolFixture f(row.inputs);
        // Were the copy not stopped, its bytes would stand as the join.
        script_join(f, row.probes, copied("10000000"));
        f.fake.script_run(2, k_fails);  // H.264
        f.fake.script_run(3, k_writes);  // MPEG-4 Part 2
        ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
        ASSERT_TRUE(out.ok()) << out.error();
        const auto runs = f.runs();
        // The copy and two encodes. The description already covered every clip, so no probes come
        // in between.
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0], copy_join(f, list_of(runs[0])));
        EXPECT_EQ(runs[1], reencode_join(f, row.graph, row.sound, k_h264));
        EXPECT_EQ(runs[2], reencode_join(f, row.graph, row.sound, k_mpeg4));
        EXPECT_EQ(f.folder_names(), f.names_with({"a Joined.mp4"}));
    }
}

// The clips agree here, so the copy is allowed to finish and only its outcome speaks against it.
// The four scripts stand for a wrong length, no bytes, no reported length and a failure.
TEST(VideoJoin, ACopyOfTheWrongLengthOrWithoutBytesIsReplacedByTheReencode) {
    const std::string graph = k_two_with_sound;
    const std::vector<std::vector<std::string>> clips = {probe_of("00:00:04.00"), probe_of("00:00:06.00")};
    // 4 s + 6 s: 10.8 s is outside 0.5 s + 2 %; an empty copy or one that says nothing of its length never counts.
    for (const auto& copy :
         std::vector<std::vector<std::string>>{copied("10800000"), k_writes_nothing, k_writes, k_fails}) {
        ToolFixture f({"a.mp4", "b.mp4"});
        script_join(f, clips, copy);
        f.fake.script_run(2, k_writes);
        ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
        ASSERT_TRUE(out.ok()) << out.error();
        const auto runs = f.runs();
        // The copy and the first encoder candidate, without probes, as the description of both
        // clips is at hand.
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs.back(), reencode_join(f, graph, true, k_h264));
        EXPECT_EQ(f.folder_names(), f.names_with({"a Joined.mp4"}));
    }
}

// Covers the order in which the copy is finished before the description shows that the sizes
// differ. Its file is complete by then and has to be thrown away all the same.
TEST(VideoJoin, ACopyThatEndsBeforeItsClipsForbidItLeavesNothingBehind) {
    // The description comes late, so the copy has written all it would by then; the re-encode
    // either writes its own bytes, which are the join, or nothing, and then there is no join.
    for (const bool reencode_writes : {true, false}) {
        SCOPED_TRACE(reencode_writes);
        ToolFixture f({"a.mp4", "b.mp4"});
        // The delay keeps the description back while the copy runs through without waiting.
        f.fake.script_describe(std::vector<std::string>{"sleep:0.3"} +
                               described({probe_of("00:00:04.00"), probe_of("00:00:06.00", true, "1920x1080")}));
        f.fake.script_run(1, listed(copied("10000000")));
        f.fake.script_run(2,
                          reencode_writes ? std::vector<std::string>{"outfile:encoded", "exit:0"} : k_writes_nothing);
        ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
        // When the first encode writes nothing, the second candidate is tried too, which makes
        // three runs.
        ASSERT_EQ(f.runs().size(), reencode_writes ? 2u : 3u);
        if (!reencode_writes) {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(f.folder_names(), f.names_with({}));
            continue;
        }
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(f.folder_names(), f.names_with({"a Joined.mp4"}));
        // The copy wrote "bytes", so this content shows that the result is the encode's and not a
        // leftover of the copy.
        EXPECT_EQ(f.dir.read("a Joined.mp4"), "encoded");
    }
}

// The description breaks off at the second clip, so what it said of the first isn't enough. Each
// clip is then probed alone, and those probes decide the graph: the second has no sound, so the
// join is silent.
TEST(VideoJoin, ClipsThatCouldNotAllBeDescribedAreProbedOnTheirOwn) {
    ToolFixture f({"a.mp4", "b.mp4"});
    f.fake.script_describe({"err:Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a':", "err:  Duration: 00:00:04.00,",
                            "err:file:b.mp4: Invalid data found when processing input", "exit:1"});
    // The list's run reaches its output with the first clip, and is stopped there.
    f.fake.script_run(1, listed(copied("10000000")));
    f.fake.script_run(2, probe_of("00:00:04.00"));
    f.fake.script_run(3, probe_of("00:00:06.00", false));
    f.fake.script_run(4, k_writes);
    ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
    ASSERT_TRUE(out.ok()) << out.error();
    const auto runs = f.runs();
    // The stopped copy, two probes, one encode.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1], f.probe(0));
    EXPECT_EQ(runs[2], f.probe(1));
    EXPECT_EQ(runs[3], reencode_join(f, k_two_silent, false, k_h264));
}

TEST(VideoJoin, ListQuotesApostrophesAndKeepsBackslashes) {
    testing::TempDir dir;
    const std::string a = (dir / "It's.mp4").string();
    const std::string b = (dir / "back\\slash.mp4").string();
    const std::string c = (dir / "line\nbreak.mp4").string();
    // Inside single quotes the list format knows no escapes, so an apostrophe closes the quotes,
    // follows as \' and opens them again: It's becomes It'\''s. A backslash stays as it is.
    auto quoted = [](std::string path) {
        std::string out;
        for (char ch : path) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        return out;
    };
    // The path with the line break gets no line at all, as an entry has to fit on one. A list can
    // therefore hold fewer clips than were passed in, and Join must not take such a copy for the
    // result.
    EXPECT_EQ(build_join_list({a, b, c}), "file 'file:" + quoted(a) + "'\nfile 'file:" + b + "'\n");
    EXPECT_NE(build_join_list({a}).find("It'\\''s.mp4'\n"), std::string::npos);
}

TEST(VideoJoin, AnInputNamedWithALineBreakIsNeverCopied) {
    ToolFixture f({"a.mp4", "b\nc.mp4"});
    // Both clips agree and the scripted copy has the right length, so only the name can rule the
    // copy out.
    script_join(f, {probe_of("00:00:04.00"), probe_of("00:00:06.00")}, copied("10000000"));
    f.fake.script_run(2, k_writes);
    ToolOutputs out = run_video_tool("Join", f.inputs, f.dir.path(), json::object(), f.progress);
    ASSERT_TRUE(out.ok()) << out.error();
    const auto runs = f.runs();
    ASSERT_EQ(runs.size(), 2u);
    // Behind the lead, the two inputs take twelve arguments together with what guard_ffmpeg_inputs
    // adds, so this is the first one after them. A change to that guard moves the position.
    EXPECT_EQ(runs[1][testing::k_progress_lead.size() + 12], "-filter_complex");
}

// ---- errors ----

struct ErrorRow {
    // The whole error text, compared for equality.
    const char* expected;
    std::string tool;
    std::vector<std::string> inputs;
    json params;
    std::vector<std::vector<std::string>> scripts;
    std::size_t runs;  // ffmpeg runs made before the failure
    std::vector<std::string> describe = {};  // Join's description of its clips, outside the count
};

// Besides the text, each row fixes how far the tool got. 0 runs means that the parameters or the
// file type were refused before ffmpeg was started; 1 run often means that the probed length was
// needed for the decision.
TEST(VideoToolErrors, EachFailsWithItsTextAndLeavesNothing) {
    const auto ten = probe_of("00:00:10.00");
    const auto sixty = probe_of("00:01:00.00");
    // Some rows turn on small rules. ".mp4" alone has no extension for std::filesystem, so it is
    // refused like "clip". A "fields" object wins over tags beside it, even when empty. "nan" and
    // "inf" do read as numbers and fail on the range instead. Split At probes before it looks at
    // the file type, Trim the other way round. Lengths are shown with one decimal, 12.34 as 12.3.
    const std::vector<ErrorRow> rows = {
        {"unknown video tool Visualize", "Visualize", {"clip.mp4"}, json::object(), {}, 0},
        {"can't mute .txt", "Mute", {"notes.txt"}, json::object(), {}, 0},
        {"can't mute .", "Mute", {"clip"}, json::object(), {}, 0},
        {"can't mute .", "Mute", {".mp4"}, json::object(), {}, 0},
        {"can't clean .txt", "Metadata", {"notes.TXT"}, json::object(), {}, 0},
        {"can't tag .txt", "Edit Tags", {"notes.txt"}, json{{"title", "A"}}, {}, 0},
        {"Edit Tags needs fields (title/artist/comment)", "Edit Tags", {"clip.mp4"}, json{{"title", 5}}, {}, 0},
        {"Edit Tags needs fields (title/artist/comment)",
         "Edit Tags",
         {"clip.mp4"},
         json{{"title", "A"}, {"fields", json::object()}},
         {},
         0},
        {"Edit Tags needs fields (title/artist/comment)", "Edit Tags", {"clip.mp4"}, json::array(), {}, 0},
        {"Trim needs start/end seconds", "Trim", {"clip.mp4"}, json{{"start", true}, {"end", 4}}, {}, 0},
        {"Trim needs start/end seconds", "Trim", {"clip.mp4"}, json{{"start", 1}, {"end", nullptr}}, {}, 0},
        {"Trim needs start/end seconds", "Trim", {"clip.mp4"}, json{{"start", "1s"}, {"end", 4}}, {}, 0},
        {"Trim needs 0 \u2264 start < end", "Trim", {"clip.mp4"}, json{{"start", 10}, {"end", 10}}, {}, 0},
        {"Trim needs 0 \u2264 start < end", "Trim", {"clip.mp4"}, json{{"start", -1}, {"end", 3}}, {}, 0},
        {"Trim needs 0 \u2264 start < end", "Trim", {"clip.mp4"}, json{{"start", "nan"}, {"end", 3}}, {}, 0},
        {"Trim needs 0 \u2264 start < end", "Trim", {"clip.mp4"}, json{{"start", 0}, {"end", "inf"}}, {}, 0},
        {"Trim needs a start inside the 8.0s clip",
         "Trim",
         {"clip.mp4"},
         json{{"start", 1e9}, {"end", 2e9}},
         {probe_of("00:00:08.00")},
         1},
        {"Trim needs a start inside the 10.0s clip", "Trim", {"clip.mp4"}, json{{"start", 10}, {"end", 12}}, {ten}, 1},
        {"can't trim .txt", "Trim", {"notes.txt"}, json{{"start", 1}, {"end", 2}}, {}, 0},
        {"Split At needs an at time in seconds", "Split At", {"clip.mp4"}, json::object(), {}, 0},
        {"Split At can't read the video's duration", "Split At", {"clip.mp4"}, json{{"at", 5}}, {probe_of("")}, 1},
        {"Split At needs a point inside the clip", "Split At", {"clip.mp4"}, json{{"at", 0}}, {sixty}, 1},
        {"Split At needs a point inside the clip", "Split At", {"clip.mp4"}, json{{"at", 60}}, {sixty}, 1},
        {"Split At needs a point inside the clip", "Split At", {"clip.mp4"}, json{{"at", 75}}, {sixty}, 1},
        {"can't split .txt", "Split At", {"notes.txt"}, json{{"at", 5}}, {ten}, 1},
        {"Speed needs a factor", "Speed", {"clip.mp4"}, json{{"factor", "fast"}}, {}, 0},
        {"Speed factor must be 0.25\u20134.0", "Speed", {"clip.mp4"}, json{{"factor", 5}}, {}, 0},
        {"Speed factor must be 0.25\u20134.0", "Speed", {"clip.mp4"}, json{{"factor", 0.2}}, {}, 0},
        {"can't respeed .txt", "Speed", {"notes.txt"}, json{{"factor", 2}}, {}, 0},
        {"Snapshot needs a frame time in seconds", "Snapshot", {"clip.mp4"}, json{{"at", -1}}, {ten}, 1},
        {"Snapshot needs a frame time in seconds", "Snapshot", {"clip.mp4"}, json{{"at", "inf"}}, {ten}, 1},
        {"Snapshot needs a time inside the 10.0s clip", "Snapshot", {"clip.mp4"}, json{{"at", 12}}, {ten}, 1},
        {"Snapshot needs a time inside the 12.3s clip",
         "Snapshot",
         {"clip.mp4"},
         json{{"at", 13}},
         {probe_of("00:00:12.34")},
         1},
        {"ffmpeg wrote an empty output", "Snapshot", {"clip.mp4"}, json{{"at", 10}}, {ten, k_writes_nothing}, 2},
        {"can't size the video: unreadable duration",
         "Compress",
         {"clip.mp4"},
         json{{"target_mb", 25}},
         {probe_of("")},
         1},
        {"Join needs at least 2 videos", "Join", {"clip.mp4"}, json::object(), {}, 0},
        {"Conversion failed!", "Mute", {"clip.mp4"}, json::object(), {k_fails}, 1},
        {"ffmpeg wrote an empty output", "Metadata", {"clip.mp4"}, json::object(), {k_writes_nothing}, 1},
        {"Conversion failed!",
         "Trim",
         {"clip.mp4"},
         json{{"start", 1}, {"end", 2}},
         {ten, k_fails, k_fails, k_fails},
         4},
        {"ffmpeg wrote an empty output",
         "Speed",
         {"clip.mkv"},
         json{{"factor", 2}},
         {ten, k_writes_nothing, k_writes_nothing},
         3},
        {"Conversion failed!", "Compress", {"clip.mp4"}, json::object(), {k_fails, k_fails}, 2},
        // A source of a few bytes: no rate of 300 kbps or more is smaller, and no output may be bigger.
        {"Compress can't make it any smaller", "Compress", {"clip.mp4"}, json{{"target_mb", 25}}, {sixty}, 1},
        {"Compress can't make it any smaller",
         "Compress",
         {"clip.mp4"},
         json::object(),
         {{"outfile:an output longer than its source", "exit:0"}},
         1},
        // No clip could be described and the list's copy failed: each is probed on its own before the re-encode.
        {"Conversion failed!",
         "Join",
         {"a.mp4", "b.mp4"},
         json::object(),
         {k_fails, ten, ten, k_fails, k_fails},
         5,
         k_fails},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.expected);
        SCOPED_TRACE(row.tool);
        ToolFixture f(row.inputs);
        // Runs are numbered from 1. In the longest Trim row they are the probe, the copy and the
        // two encoder candidates.
        for (std::size_t i = 0; i < row.scripts.size(); ++i) f.fake.script_run(int(i + 1), row.scripts[i]);
        if (!row.describe.empty()) f.fake.script_describe(row.describe);
        ToolOutputs out = run_video_tool(row.tool, f.inputs, f.dir.path(), row.params, f.progress);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), row.expected);
        EXPECT_EQ(f.runs().size(), row.runs);
        // Only the inputs remain: no output, private folder or list survives a failure.
        EXPECT_EQ(f.folder_names(), f.names_with({}));
        EXPECT_TRUE(f.inputs_unchanged());
    }
}

// Split At gives both parts or none. The first part was already complete when the second failed,
// and has to be taken away again.
TEST(VideoToolErrors, SplitRemovesPartOneWhenPartTwoFails) {
    ToolFixture f({"clip.mp4"});
    f.fake.script_run(1, probe_of("00:01:00.00"));
    f.fake.script_run(2, k_writes);
    // Set without a run number, this script serves the runs that have none of their own, here 3 to
    // 5.
    f.fake.script({"err:part two went wrong", "exit:1"});
    ToolOutputs out = run_video_tool("Split At", f.inputs, f.dir.path(), json{{"at", 20}}, f.progress);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "part two went wrong");
    EXPECT_EQ(f.runs().size(), 5u);  // probe, part 1, part 2's copy and two candidates
    EXPECT_EQ(f.folder_names(), f.names_with({}));
}

// Fixes the order of the first checks: an empty input list, then the ffmpeg program, then
// everything else. A caller without ffmpeg thus learns that first, whatever else is wrong with the
// request.
TEST(VideoToolErrors, NoInputComesBeforeTheLocatorAndTheLocatorBeforeAnyCheck) {
    testing::TempDir dir;
    testing::ScopedEnv no_ffmpeg("CORVALIND_FFMPEG", (dir / "missing").string());
    ProgressCallback progress;
    EXPECT_EQ(run_video_tool("Mute", {}, dir.path(), json::object(), progress).error(), "no input file");
    // An unknown tool, a Trim without times and a Join of one file would each have an error of
    // their own, and none of them may come first.
    for (const char* tool : {"Visualize", "Trim", "Join"}) {
        EXPECT_EQ(run_video_tool(tool, {dir / "notes.txt"}, dir.path(), json::object(), progress).error(),
                  k_ffmpeg_missing_text);
    }
}

TEST(VideoToolErrors, OutputFolderProblemsAreReported) {
    ToolFixture f({"a.mp4", "b.mp4"});
    // This folder is never created, so the tools can't write into it.
    const fs::path gone = f.dir / "gone";
    ToolOutputs joined = run_video_tool("Join", f.inputs, gone, json::object(), f.progress);
    ASSERT_FALSE(joined.ok());
    // Join fails on its list, the first file it writes there, and names it in the error. Mute has
    // no list, so its text starts with the system's message.
    EXPECT_TRUE(joined.error().starts_with("join list: No such file or directory")) << joined.error();
    ToolOutputs muted = run_video_tool("Mute", f.inputs, gone, json::object(), f.progress);
    ASSERT_FALSE(muted.ok());
    EXPECT_TRUE(muted.error().starts_with("No such file or directory")) << muted.error();
    // Both gave up before ffmpeg was started.
    EXPECT_TRUE(f.runs().empty());
}

// An existing file is never overwritten. The first free number is 2, since the plain name counts
// as the first.
TEST(VideoToolNames, TakenNamesAreNumbered) {
    ToolFixture f({"clip.mp4"});
    f.dir.write("clip Muted.mp4", "earlier");
    f.fake.script(k_writes);
    ToolOutputs out = run_video_tool("Mute", f.inputs, f.dir.path(), json::object(), f.progress);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, std::vector<fs::path>{f.dir / "clip Muted (2).mp4"});
    // The earlier file keeps its content.
    EXPECT_EQ(f.dir.read("clip Muted.mp4"), "earlier");
}

}  // namespace
}  // namespace corvalind
