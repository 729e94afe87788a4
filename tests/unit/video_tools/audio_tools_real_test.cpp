// The audio tools with the real ffmpeg on tones made here.

#include "video_tools/audio_tools.hpp"

#include "base/text_case.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/ffmpeg_text.hpp"
#include "media/media_probes.hpp"
#include "video_tools/tool_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Args;
using testing::operator+;

// Each test gets its own temporary folder and points CORVALIND_FFMPEG at the same ffmpeg that
// makes the tones and measures the results. A skip in SetUp keeps the test's body from running
// where that program is absent.
class RealAudioTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::linked_ffmpeg())) GTEST_SKIP() << "no ffmpeg";
    }

    // An 8-second 440 Hz tone, stereo unless asked otherwise, in the
    // container the extension names.
    fs::path tone(const std::string& name, int channels = 2) {
        const fs::path path = dir / name;
        EXPECT_TRUE(testing::make_clip(
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-ac", std::to_string(channels), path.string()}))
            << name;
        return path;
    }
    ToolOutputs run(const std::string& tool, const fs::path& file, const json& params) {
        return run_audio_tool(tool, {file}, dir.path(), params, [](float) {});
    }
    // Decodes the file through an analysis filter into the null muxer, so nothing is written. The
    // filters report on stderr, which is why stdout is discarded. `around` stands before -i and so
    // limits what is read of the input. A run that could not be captured gives an empty text,
    // which number_after turns into 0.
    static std::string analyse(const fs::path& file, const Args& around, const std::string& filter) {
        auto cap = run_ffmpeg_captured(
            testing::linked_ffmpeg(),
            Args{"-hide_banner", "-nostdin"} + around + Args{"-i", file.string(), "-af", filter, "-f", "null", "-"},
            ChildOutput::discard);
        return cap ? decode_utf8_lossy(cap->err) : std::string();
    }
    // The number after `key` in ffmpeg's analysis output ("max_volume: -91.0 dB").
    static double number_after(const std::string& text, const std::string& key) {
        // The last match counts: ebur128 logs running "I:" values while it decodes and ends with a
        // summary, whose value is the one for the whole file. strtod skips the spaces after the
        // key and stops at the unit.
        const auto at = text.rfind(key);
        if (at == std::string::npos) return 0;
        return std::strtod(text.c_str() + at + key.size(), nullptr);
    }
    static double max_volume(const fs::path& file, double from, double to) {
        return number_after(analyse(file, {"-ss", format_seconds(from), "-to", format_seconds(to)}, "volumedetect"),
                            "max_volume:");
    }
    static double loudness(const fs::path& file) { return number_after(analyse(file, {}, "ebur128"), "I:"); }
    static StreamCodecs probe(const fs::path& file) { return probe_stream_codecs(testing::linked_ffmpeg(), file); }

    testing::ScopedEnv env{"CORVALIND_FFMPEG", testing::linked_ffmpeg().string()};
    testing::TempDir dir;
};

TEST_F(RealAudioTools, TrimBleepAndChannels) {
    const fs::path song = tone("song.wav");
    ToolOutputs trimmed = run("Trim", song, {{"start", 1}, {"end", 3}});
    ASSERT_TRUE(trimmed.ok()) << trimmed.error();
    EXPECT_NEAR(probe(trimmed->at(0)).duration.value_or(0), 2.0, 0.05);

    ToolOutputs bleeped = run("Bleep", song, {{"at", 1}, {"dur", 1}});
    ASSERT_TRUE(bleeped.ok()) << bleeped.error();
    EXPECT_EQ(bleeped->at(0).filename(), "song Bleeped.wav");
    EXPECT_NEAR(probe(bleeped->at(0)).duration.value_or(0), 8.0, 0.05);
    // The bleep covers seconds 1 to 2. Measuring from 1.05 to 1.95 keeps 50 ms away from both
    // edges, where a little of the tone could still be read. Digital silence shows as about -91 dB
    // in volumedetect.
    EXPECT_LE(max_volume(bleeped->at(0), 1.05, 1.95), -90.0);
    // The parts before and after the bleep must keep the level of the source, so a filter that
    // muted or rescaled the whole file would fail here.
    for (auto [from, to] : {std::pair{0.1, 0.9}, std::pair{3.0, 7.0}})
        EXPECT_NEAR(max_volume(bleeped->at(0), from, to), max_volume(song, from, to), 0.2) << from;

    ToolOutputs mono = run("Channels", song, json::object());
    ASSERT_TRUE(mono.ok()) << mono.error();
    EXPECT_EQ(mono->at(0).filename(), "song Mono.wav");
    EXPECT_EQ(probe(mono->at(0)).channel_layout, "mono");
}

TEST_F(RealAudioTools, NormalizeEveryFormatTo48kHzAndMinus16Lufs) {
    const std::vector<std::string> names = {"stereo.wav", "mono.wav", "tone.mp3", "tone.ogg", "tone.flac"};
    std::vector<fs::path> sources;
    for (const auto& name : names) sources.push_back(tone(name, name == "mono.wav" ? 1 : 2));
    // Filled with errors beforehand so that each thread assigns to a slot of its own and the
    // vector never grows while they run.
    std::vector<ToolOutputs> outputs(names.size(), error("not run"));
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop goes on changing it while the threads run. The
    // sources are finished before the first thread starts, and their names differ, if only by
    // extension, so no two runs want the same output.
    for (std::size_t i = 0; i < names.size(); ++i)
        threads.emplace_back([&, i] { outputs[i] = run("Normalize", sources[i], json::object()); });
    // The results may be read only after every join.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(outputs[i].ok()) << outputs[i].error();
        EXPECT_EQ(outputs[i]->at(0).extension(), sources[i].extension());
        // loudnorm can hand on audio at 192 kHz, so the rate has to be set explicitly; the mp3 and
        // ogg outputs are held to it as well as the wav ones.
        EXPECT_EQ(probe(outputs[i]->at(0)).sample_rate, 48000u);
        EXPECT_NEAR(loudness(outputs[i]->at(0)), -16.0, 1.0);
    }
}

TEST_F(RealAudioTools, VisualizeKeepsAPercentInTheName) {
    // ffmpeg's image writer reads %d in an output name as a frame counter. The name has to come
    // out literally, and the folder listing at the end would show a file written under an expanded
    // name.
    const fs::path source = tone("a 50%d.wav");
    ToolOutputs picture = run("Visualize", source, json::object());
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->at(0), dir / "a 50%d Waveform.png");
    std::ifstream in(picture->at(0), std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(testing::png_size(png), std::make_pair(1920u, 480u));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a 50%d.wav", "a 50%d Waveform.png"}));
}

TEST_F(RealAudioTools, EditTagsAreWhatEveryReaderShowsInEveryContainer) {
    // The link is resolved first, since ffprobe is looked for beside the real program and not
    // beside a link to it.
    const fs::path ffprobe = fs::canonical(testing::linked_ffmpeg()).parent_path() / "ffprobe";
    if (!fs::exists(ffprobe)) GTEST_SKIP() << "no ffprobe";
    const std::map<std::string, std::string> typed = {
        {"title", "Live at home"}, {"artist", "Ann"}, {"comment", "first take"}, {"copyright", "(c) Ann"}};
    for (const char* extension : {"mp3", "m4a", "aac", "wav", "flac", "ogg", "opus", "aif", "aiff", "wma"}) {
        SCOPED_TRACE(extension);
        // The source's old values stand in the container's tags and in the stream's own comments.
        Args old_tags;
        // Both places get an old value, so a tool that rewrites just one of them leaves "old"
        // behind for ffprobe to find.
        for (const auto& [key, value] : typed)
            old_tags = old_tags + Args{"-metadata", key + "=old", "-metadata:s:a:0", key + "=old"};
        const fs::path source = dir / (std::string("take.") + extension);
        ASSERT_TRUE(testing::make_clip(Args{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"} + old_tags +
                                       Args{source.string()}));
        ToolOutputs tagged = run("Edit Tags", source, json(typed));
        ASSERT_TRUE(tagged.ok()) << tagged.error();
        auto cap = run_ffmpeg_captured(ffprobe,
                                       {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                                        "default=noprint_wrappers=1", tagged->at(0).string()},
                                       ChildOutput::pipe);
        ASSERT_TRUE(cap.ok()) << cap.error();
        // Every value a reader may take, from the container or the stream: each one typed, none left old.
        std::map<std::string, std::set<std::string>> shown;
        std::istringstream lines(cap->out);
        for (std::string line; std::getline(lines, line);) {
            // A line such as "TAG:ARTIST=Ann" has its first equals sign at 10, so the key is the 6
            // characters from 4 on, lowered to "artist" because containers differ in case. Later
            // equals signs stay in the value.
            const std::size_t equals = line.find('=');
            if (!line.starts_with("TAG:") || equals == std::string::npos) continue;
            shown[ascii_lower(line.substr(4, equals - 4))].insert(line.substr(equals + 1));
        }
        // The same value from container and stream collapses into one entry, while a leftover
        // makes two. A tag that is missing altogether gives an empty set, which fails as well.
        for (const auto& [key, value] : typed) EXPECT_EQ(shown[key], std::set<std::string>{value}) << key;
    }
}

TEST_F(RealAudioTools, CompressOfATakeIsAnMp3) {
    // 0.05 MB over 8 seconds asks for 50 kbps, which is under the 64k floor that the argument
    // tests pin down.
    ToolOutputs compressed = run("Compress", tone("take.mp3"), {{"target_mb", 0.05}});
    ASSERT_TRUE(compressed.ok()) << compressed.error();
    EXPECT_EQ(compressed->at(0).filename(), "take Compressed.mp3");
    EXPECT_EQ(probe(compressed->at(0)).audio, "mp3");
}

TEST_F(RealAudioTools, TrimPastTheEndIsRefusedAndAnEndPastItIsTheEnd) {
    const fs::path song = tone("song.wav");
    ToolOutputs past = run("Trim", song, {{"start", 1e9}, {"end", 2e9}});
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error(), "Trim needs a start inside the 8.0s clip");
    // The end is pulled back to 8 seconds, so a start at 6 leaves 2.
    ToolOutputs tail = run("Trim", song, {{"start", 6}, {"end", 1e9}});
    ASSERT_TRUE(tail.ok()) << tail.error();
    EXPECT_NEAR(probe(tail->at(0)).duration.value_or(0), 2.0, 0.05);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    // The refused trim left no file and did not use up the name, so the second one is not
    // numbered.
    EXPECT_EQ(names, (std::set<std::string>{"song.wav", "song Trimmed.wav"}));
}

TEST_F(RealAudioTools, CompressNeverWritesMoreThanItsSource) {
    // Four seconds at 128 kbps: the form's 25 MB would ask for 320 kbps.
    const fs::path song = dir / "song.mp3";
    ASSERT_TRUE(testing::make_clip(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "libmp3lame", "-b:a", "128k", song.string()}));
    ToolOutputs smaller = run("Compress", song, {{"target_mb", 25}});
    ASSERT_TRUE(smaller.ok()) << smaller.error();
    // The size must drop strictly; an output as large as the source would be of no use.
    EXPECT_LT(fs::file_size(smaller->at(0)), fs::file_size(song));

    // At 64 kbps no MP3 rate Compress uses is below the source's.
    const fs::path low = dir / "low.mp3";
    // Nine tenths of 64 kbps is 57.6, already below the 64k floor, so no rate is left to try and
    // the tool refuses.
    ASSERT_TRUE(testing::make_clip(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "libmp3lame", "-b:a", "64k", low.string()}));
    ToolOutputs refused = run("Compress", low, {{"target_mb", 25}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Compress can't make it any smaller");
    EXPECT_FALSE(fs::exists(dir / "low Compressed.mp3"));
}

}  // namespace
}  // namespace corvalind
