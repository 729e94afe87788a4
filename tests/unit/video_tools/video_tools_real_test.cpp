// The video tools with the real ffmpeg on clips made here.

#include "video_tools/video_tools.hpp"

#include "media/ffmpeg_runner.hpp"
#include "media/media_convert.hpp"
#include "media/media_probes.hpp"
#include "video_tools/tool_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Args;
using testing::operator+;

// Clips shared by the tests of one process, each made when a test first
// asks for it (CTest runs every test in a process of its own): small
// pictures keep the encodes quick.
class RealVideoTools : public ::testing::Test {
protected:
    // Runs after the suite's last test. The pointer goes back to null so that clips() would make a
    // fresh folder if it were asked again; the delete does nothing when no test asked for a clip.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test below has to check for
        // ffmpeg itself.
        if (!fs::exists(testing::linked_ffmpeg())) GTEST_SKIP() << "no ffmpeg";
    }

    // For each clip name, the ffmpeg arguments up to the output: inputs first, then encoder
    // options. clips() adds the container and the path. Every name asked of clips() needs an entry
    // here, because at() throws inside a maker thread and an exception that leaves a thread ends
    // the process.
    static const std::map<std::string, Args>& recipes() {
        // A one-second key frame interval, so that copied cuts land close to the asked times.
        static const Args h264_aac = {"-c:v",     "libx264", "-preset", "ultrafast", "-g",       "10",
                                      "-pix_fmt", "yuv420p", "-c:a",    "aac",       "-shortest"};
        // Both tables are local statics, so they are built once, on first use, even when several
        // threads arrive together.
        static const std::map<std::string, Args> all = {
            {"sixty.mp4", tone_clip("64x48", 60) + h264_aac},
            {"a.mp4", tone_clip("96x64", 2) + h264_aac},
            {"b.mp4", tone_clip("96x64", 3) + h264_aac},
            {"c.mp4", tone_clip("96x64", 4) + h264_aac},
            {"It's.mp4", tone_clip("96x64", 2) + h264_aac},
            {"back\\slash.mp4", tone_clip("96x64", 3) + h264_aac},
            {"small.mp4", tone_clip("320x240", 2) + h264_aac},
            {"large.mp4", tone_clip("640x480", 2) + h264_aac},
            {"silent.mp4",
             {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
              "-pix_fmt", "yuv420p"}},
            // An odd width needs a format without chroma subsampling.
            {"wide.mp4",
             {"-f", "lavfi", "-i", "testsrc2=size=1279x720:rate=25:duration=10,noise=alls=30:allf=t", "-f", "lavfi",
              "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "20",
              "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest"}},
            {"uhd.mp4",
             {"-f", "lavfi", "-i", "testsrc=size=3840x2160:rate=5:duration=1", "-c:v", "libx264", "-preset",
              "ultrafast", "-pix_fmt", "yuv420p"}},
            {"a 50%d.mp4", tone_clip("96x64", 2) + h264_aac},
            // Against the 10 fps, 44.1 kHz mono clips above: another size, frame rate and sound format.
            {"wide.small.mp4", tone_clip("320x180", 2) + h264_aac},
            {"wide.large.mp4",
             {"-f", "lavfi", "-i", "testsrc=size=480x270:rate=25:duration=3", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=3:sample_rate=22050", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast",
              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}},
            {"wide.large.silent.mp4",
             {"-f", "lavfi", "-i", "testsrc=size=480x270:rate=25:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
              "-pix_fmt", "yuv420p"}},
        };
        return all;
    }

    // The shared clips of these names, the missing ones made side by side.
    static std::vector<fs::path> clips(const std::vector<std::string>& names) {
        // Held until every maker has finished, so a second thread that asks for the same clip
        // waits and then finds the whole file instead of one still being written.
        std::lock_guard lock(s_mutex);
        if (!s_dir) s_dir = new testing::TempDir;
        std::vector<fs::path> paths;
        std::vector<std::thread> makers;
        for (const auto& name : names) {
            // Pushed before the existence check, so the result keeps the order of `names`
            // whichever clips are already there; callers rely on front() being the first name.
            paths.push_back(*s_dir / name);
            if (fs::exists(paths.back())) continue;
            // The path is captured by value, because a later push_back can move the vector's
            // elements while this thread is still running.
            makers.emplace_back([name, path = paths.back()] {
                // A failed encode can leave a partial file. Removing it lets the check below
                // report the clip as absent, and a later call tries again.
                if (!testing::make_clip(recipes().at(name) + Args{"-f", "mp4", path.string()})) fs::remove(path);
            });
        }
        for (auto& t : makers) t.join();
        for (const auto& path : paths) EXPECT_TRUE(fs::exists(path)) << path;
        return paths;
    }
    static fs::path clip(const std::string& name) { return clips({name}).front(); }

    // Two generated inputs of equal length, a picture at 10 fps and a 440 Hz tone, without codecs
    // or an output, which the callers append. tone_clip("96x64", 2) gives 20 frames and two
    // seconds of sound.
    static Args tone_clip(const std::string& size, int seconds) {
        const std::string d = std::to_string(seconds);
        return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10:duration=" + d,
                "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d};
    }
    // A copy of a shared clip in this test's own folder.
    fs::path own(const std::string& name) {
        // For tests whose source has to lie in the output folder itself, so that a listing shows
        // it beside the results. copy_file throws when the name is already taken there, so a test
        // can fetch each clip once.
        fs::copy_file(clip(name), out.path() / name);
        return out.path() / name;
    }

    // Results go to this test's own folder and progress is dropped, so runs on several threads
    // share nothing here but that folder.
    ToolOutputs run(const std::string& tool, const std::vector<fs::path>& files, const json& params) {
        return run_video_tool(tool, files, out.path(), params, [](float) {});
    }
    // -1 stands for a length that can't be read: the comparison then fails with a number instead
    // of the test touching an empty value.
    static double length(const fs::path& file) {
        return probe_media_duration(testing::linked_ffmpeg(), file).value_or(-1);
    }
    // The codec and picture format of the first video stream as ffprobe reads them: "h264,yuv420p".
    static std::string video_format(const fs::path& file) {
        auto cap = run_ffmpeg_captured(ffprobe(),
                                       {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=codec_name,pix_fmt", "-of", "csv=p=0", file.string()},
                                       ChildOutput::pipe);
        // The error text takes the place of the format, so a failed ffprobe explains itself in the
        // comparison's message.
        if (!cap) return cap.error();
        std::string out = cap->out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    // Each stream's codec, picture size and frame rate or sound format, one line each, as ffprobe reads them.
    static std::string streams(const fs::path& file) {
        // This writer prints each stream as key=value pairs joined by "|", without a section name,
        // and a stream lacks the fields that don't apply to it. The expected strings of the Join
        // test for different sizes depend on this layout.
        auto cap = run_ffmpeg_captured(
            ffprobe(),
            {"-v", "error", "-show_entries", "stream=codec_name,width,height,r_frame_rate,sample_rate,channels", "-of",
             "compact=p=0", file.string()},
            ChildOutput::pipe);
        if (!cap) return cap.error();
        std::string out = cap->out;
        // A sound stream has no frame rate.
        for (std::size_t at; (at = out.find("|r_frame_rate=0/0")) != std::string::npos;) out.erase(at, 17);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // canonical() follows links first, so ffprobe is looked for beside the real binary and not
    // beside a link to it.
    static fs::path ffprobe() { return fs::canonical(testing::linked_ffmpeg()).parent_path() / "ffprobe"; }

    // Made by the first call to clips() under s_mutex and owned by the suite. With a plain
    // pointer, TearDownTestSuite decides when the folder goes, rather than the destruction of
    // static objects at exit.
    static testing::TempDir* s_dir;
    static std::mutex s_mutex;
    // Points the tools at the same ffmpeg that the helpers above probe with, for as long as this
    // test's fixture lives.
    testing::ScopedEnv env{"CORVALIND_FFMPEG", testing::linked_ffmpeg().string()};
    testing::TempDir out;
};

testing::TempDir* RealVideoTools::s_dir = nullptr;
std::mutex RealVideoTools::s_mutex;

// The expected lengths are Trim 5 - 2 = 3 s, Split At 20 s and 60 - 20 = 40 s, Speed 60 / 2 = 30 s
// and 4 / 0.5 = 8 s. A copied cut depends on key frames; sixty.mp4 has one at least every ten
// frames, so one second apart, and the cuts fall on whole seconds.
TEST_F(RealVideoTools, TrimSplitAndSpeedGiveTheirLengths) {
    // Both clips are made here side by side, so the clip() call in the last thread only looks its
    // file up.
    const fs::path sixty = clips({"sixty.mp4", "silent.mp4"}).front();
    // Each thread assigns only its own result. The "not run" error gives the variable a value
    // beforehand.
    ToolOutputs trimmed = error("not run"), split = error("not run"), faster = error("not run"),
                silent = error("not run");
    std::thread a([&] { trimmed = run("Trim", {sixty}, {{"start", 2}, {"end", 5}}); });
    std::thread b([&] { split = run("Split At", {sixty}, {{"at", 20}}); });
    std::thread c([&] { faster = run("Speed", {sixty}, {{"factor", 2}}); });
    std::thread d([&] { silent = run("Speed", {clip("silent.mp4")}, {{"factor", 0.5}}); });
    // All threads are joined before the first ASSERT. An ASSERT returns from the test at once, and
    // destroying a thread that is still joinable ends the process.
    for (auto* t : {&a, &b, &c, &d}) t->join();

    ASSERT_TRUE(trimmed.ok()) << trimmed.error();
    EXPECT_NEAR(length(trimmed->at(0)), 3.0, 0.5);
    ASSERT_TRUE(split.ok()) << split.error();
    ASSERT_EQ(split->size(), 2u);
    EXPECT_EQ(split->at(0).filename(), "sixty Part 1.mp4");
    EXPECT_NEAR(length(split->at(0)), 20.0, 0.5);
    EXPECT_NEAR(length(split->at(1)), 40.0, 0.5);
    ASSERT_TRUE(faster.ok()) << faster.error();
    EXPECT_EQ(faster->at(0).filename(), "sixty 2x.mp4");
    EXPECT_NEAR(length(faster->at(0)), 30.0, 0.5);
    const StreamCodecs sped = probe_stream_codecs(testing::linked_ffmpeg(), faster->at(0));
    EXPECT_EQ(sped.audio, "aac");
    ASSERT_TRUE(silent.ok()) << silent.error();
    EXPECT_EQ(silent->at(0).filename(), "silent 0.5x.mp4");
    EXPECT_NEAR(length(silent->at(0)), 8.0, 0.5);
}

TEST_F(RealVideoTools, CompressKeepsAnOddWidthEvenAndShrinksUltraHd) {
    clips({"wide.mp4", "uhd.mp4"});
    ToolOutputs wide = error("not run"), uhd = error("not run");
    // 1 MB over 10 s leaves 1 * 8000 / 10 - 128 = 672 kbps for the picture. Compress refuses a
    // source it can't make smaller, so the clip needs its noise to be big enough.
    std::thread a([&] { wide = run("Compress", {clip("wide.mp4")}, {{"target_mb", 1}}); });
    // Target 0 selects quality mode, so this run has no size to meet and shows the scaling alone.
    std::thread b([&] { uhd = run("Compress", {clip("uhd.mp4")}, {{"target_mb", 0}}); });
    a.join();
    b.join();
    ASSERT_TRUE(wide.ok()) << wide.error();
    EXPECT_EQ(wide->at(0).filename(), "wide Compressed.mp4");
    const StreamCodecs w = probe_stream_codecs(testing::linked_ffmpeg(), wide->at(0));
    EXPECT_EQ(w.video, "h264");
    EXPECT_EQ(w.audio, "aac");
    // The source is 1279 wide, and trunc(1279 / 2) * 2 = 1278: H.264 in 4:2:0 needs even sides.
    EXPECT_EQ(w.width, 1278u);
    // An encoder meets a bit rate only roughly, hence a tenth of room above one million bytes.
    EXPECT_LE(fs::file_size(wide->at(0)), 1'100'000u);
    ASSERT_TRUE(uhd.ok()) << uhd.error();
    const StreamCodecs u = probe_stream_codecs(testing::linked_ffmpeg(), uhd->at(0));
    // The width is capped at 1920 and the height follows the picture's shape: 2160 * 1920 / 3840 =
    // 1080.
    EXPECT_EQ(u.width, 1920u);
    EXPECT_EQ(u.height, 1080u);
    EXPECT_TRUE(u.audio.empty());
}

TEST_F(RealVideoTools, JoinOfThreeMatchingClipsIsOneMp4OfTheirSum) {
    ToolOutputs joined = run("Join", clips({"a.mp4", "b.mp4", "c.mp4"}), json::object());
    ASSERT_TRUE(joined.ok()) << joined.error();
    EXPECT_EQ(joined->at(0), out.path() / "a Joined.mp4");
    // 2 s + 3 s + 4 s.
    EXPECT_NEAR(length(joined->at(0)), 9.0, 0.5);
    const StreamCodecs codecs = probe_stream_codecs(testing::linked_ffmpeg(), joined->at(0));
    EXPECT_EQ(codecs.video, "h264");  // copied, not re-encoded
    EXPECT_EQ(codecs.audio, "aac");
    // The sources lie in the shared folder, so the one entry is the result: the list and the
    // private folder are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

// Here the real concat reader parses the list, which shows that it undoes the quoting. The 5 s are
// 2 s + 3 s, so a clip lost from the list would show in the length.
TEST_F(RealVideoTools, JoinReadsNamesWithQuotesAndBackslashesBack) {
    ToolOutputs joined = run("Join", {own("It's.mp4"), own("back\\slash.mp4")}, json::object());
    ASSERT_TRUE(joined.ok()) << joined.error();
    EXPECT_EQ(joined->at(0).filename(), "It's Joined.mp4");
    EXPECT_NEAR(length(joined->at(0)), 5.0, 0.5);
    EXPECT_EQ(probe_stream_codecs(testing::linked_ffmpeg(), joined->at(0)).video, "h264");
}

// Picture size, frame rate and sound format all come from the first clip, so the order of the
// names decides the result. The lengths add up to 2 + 3 = 5, 3 + 2 + 2 = 7 and 3 + 2 = 5 seconds.
TEST_F(RealVideoTools, JoinOfDifferentSizesIsOneClipOfTheFirstSizeAndTheirLength) {
    struct Case {
        std::vector<std::string> clips;
        std::string streams;  // as ffprobe reads the joined file
        double seconds;
    };
    // The 320x240 clip is pillarboxed into the 480x270 frame; the sound follows the first clip's format.
    const Case cases[] = {
        {{"wide.small.mp4", "wide.large.mp4"},
         "codec_name=h264|width=320|height=180|r_frame_rate=10/1\ncodec_name=aac|sample_rate=44100|channels=1",
         5},
        {{"wide.large.mp4", "small.mp4", "wide.small.mp4"},
         "codec_name=h264|width=480|height=270|r_frame_rate=25/1\ncodec_name=aac|sample_rate=22050|channels=2",
         7},
        {{"wide.large.silent.mp4", "small.mp4"}, "codec_name=h264|width=480|height=270|r_frame_rate=25/1", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clips.front() + " first");
        // A folder for each case, so that one case's output can't affect the name of another's.
        testing::TempDir folder;
        ToolOutputs joined = run_video_tool("Join", clips(c.clips), folder.path(), json::object(), [](float) {});
        ASSERT_TRUE(joined.ok()) << joined.error();
        EXPECT_EQ(streams(joined->at(0)), c.streams);
        EXPECT_NEAR(length(joined->at(0)), c.seconds, 0.3);
    }
}

// One clip without sound makes the whole result silent, though a.mp4 has a sound stream. The
// length is still the sum, 2 s + 4 s.
TEST_F(RealVideoTools, JoinWithoutSoundInOneClipIsSilent) {
    ToolOutputs joined = run("Join", {clip("a.mp4"), clip("silent.mp4")}, json::object());
    ASSERT_TRUE(joined.ok()) << joined.error();
    const StreamCodecs codecs = probe_stream_codecs(testing::linked_ffmpeg(), joined->at(0));
    EXPECT_EQ(codecs.video, "h264");
    EXPECT_TRUE(codecs.audio.empty());
    EXPECT_NEAR(length(joined->at(0)), 6.0, 0.5);
}

TEST_F(RealVideoTools, SnapshotKeepsAPercentInTheNameAndFailsAtTheVeryEnd) {
    const fs::path source = own("a 50%d.mp4");
    ToolOutputs shot = run("Snapshot", {source}, json::object());
    ASSERT_TRUE(shot.ok()) << shot.error();
    // ffmpeg's image writer can read "%d" in a file name as a place for the frame number, so the
    // name has to come through as plain text.
    EXPECT_EQ(shot->at(0), out.path() / "a 50%d Snapshot.png");
    std::ifstream in(shot->at(0), std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(testing::png_size(png), std::make_pair(96u, 64u));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a 50%d.mp4", "a 50%d Snapshot.png"}));

    // At the clip's end there is no frame left: a failure, nothing written.
    const double end = length(source);
    // A time equal to the length passes the tool's own range check, so ffmpeg does run; the
    // failure comes from noticing that it wrote nothing.
    ToolOutputs at_end = run("Snapshot", {source}, {{"at", end}});
    ASSERT_FALSE(at_end.ok());
    EXPECT_EQ(at_end.error(), "ffmpeg wrote an empty output");
    names.clear();
    for (const auto& entry : fs::directory_iterator(out.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a 50%d.mp4", "a 50%d Snapshot.png"}));
}

TEST_F(RealVideoTools, QuickEditsCopyTheStreams) {
    const fs::path source = clip("a.mp4");
    ToolOutputs muted = run("Mute", {source}, json::object());
    ASSERT_TRUE(muted.ok()) << muted.error();
    const StreamCodecs m = probe_stream_codecs(testing::linked_ffmpeg(), muted->at(0));
    EXPECT_EQ(m.video, "h264");
    EXPECT_TRUE(m.audio.empty());
    // The tags stand directly in the parameters here, not inside a "fields" object.
    ToolOutputs tagged =
        run("Edit Tags", {source}, {{"title", "Live at home"}, {"artist", "Ann"}, {"copyright", "(c) Ann"}});
    ASSERT_TRUE(tagged.ok()) << tagged.error();
    // Given an input and no output, ffmpeg describes the file on stderr and then complains, so the
    // text in `err` is what counts.
    auto cap = run_ffmpeg_captured(testing::linked_ffmpeg(), {"-hide_banner", "-i", tagged->at(0).string()},
                                   ChildOutput::discard);
    ASSERT_TRUE(cap.ok());
    // ffmpeg pads tag names into a column, so the spaces belong to the searched text.
    EXPECT_NE(cap->err.find("title           : Live at home"), std::string::npos) << cap->err;
    EXPECT_NE(cap->err.find("artist          : Ann"), std::string::npos);
    EXPECT_NE(cap->err.find("copyright       : (c) Ann"), std::string::npos);
    // Works on the tagged output rather than the source, which is why the name collects both
    // suffixes.
    ToolOutputs cleaned = run("Metadata", {tagged->at(0)}, json::object());
    ASSERT_TRUE(cleaned.ok()) << cleaned.error();
    EXPECT_EQ(cleaned->at(0).filename(), "a Tagged Clean.mp4");
}

TEST_F(RealVideoTools, ReencodesWriteH264InFourTwoZero) {
    // A QuickTime file with PCM sound under an MP4 name: the MP4 muxer refuses to copy it, so Trim and Split At
    // re-encode; Speed always does, Join does for clips that disagree, and MPEG-2 becomes H.264 in an MP4.
    const fs::path pcm = out.path() / "pcm.mp4";
    // "-f mov" decides the container whatever the name says, and the tools see only the ".mp4"
    // name.
    ASSERT_TRUE(testing::make_clip(tone_clip("96x64", 4) + Args{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                                                "yuv420p", "-c:a", "pcm_s16le", "-shortest", "-f",
                                                                "mov", pcm.string()}));
    const fs::path mpeg2 = out.path() / "old.mpg";
    ASSERT_TRUE(testing::make_clip(
        tone_clip("96x64", 2) + Args{"-c:v", "mpeg2video", "-c:a", "mp2", "-shortest", "-f", "mpeg", mpeg2.string()}));
    ToolOutputs trimmed = error("not run"), split = error("not run"), faster = error("not run"),
                joined = error("not run");
    std::thread a([&] { trimmed = run("Trim", {pcm}, {{"start", 1}, {"end", 3}}); });
    std::thread b([&] { split = run("Split At", {pcm}, {{"at", 2}}); });
    std::thread c([&] { faster = run("Speed", {clip("a.mp4")}, {{"factor", 2}}); });
    std::thread d([&] { joined = run("Join", {clip("a.mp4"), clip("silent.mp4")}, json::object()); });
    const fs::path converted = out.path() / ".old.mp4.partial";
    // Runs on the test's own thread beside the four others. Its result is kept and asserted after
    // the joins, as a return from here would destroy running threads. "MP4" names the target,
    // since the ".partial" name doesn't tell it.
    Status conversion = convert_media_to_target(testing::linked_ffmpeg(), mpeg2, "MP4", converted, [](float) {});
    for (auto* t : {&a, &b, &c, &d}) t->join();

    ASSERT_TRUE(trimmed.ok()) << trimmed.error();
    ASSERT_TRUE(split.ok()) << split.error();
    ASSERT_TRUE(faster.ok()) << faster.error();
    ASSERT_TRUE(joined.ok()) << joined.error();
    ASSERT_TRUE(conversion.ok()) << conversion.error();
    for (const fs::path& output :
         {trimmed->at(0), split->at(0), split->at(1), faster->at(0), joined->at(0), converted}) {
        SCOPED_TRACE(output.filename().string());
        EXPECT_EQ(video_format(output), "h264,yuv420p");
    }
    // The PCM sound became AAC, so this was a re-encode and not a copy.
    EXPECT_EQ(probe_stream_codecs(testing::linked_ffmpeg(), trimmed->at(0)).audio, "aac");
}

TEST_F(RealVideoTools, TrimPastTheEndIsRefusedAndWritesNothing) {
    const fs::path source = own("c.mp4");
    // The start is smaller than the end, so only the clip's real length, 4 s, can rule this out.
    ToolOutputs past = run("Trim", {source}, {{"start", 1e9}, {"end", 2e9}});
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error(), "Trim needs a start inside the 4.0s clip");
    // An end past the clip's is brought back to 4 s instead of being refused, which leaves 4 - 2 =
    // 2 s.
    ToolOutputs tail = run("Trim", {source}, {{"start", 2}, {"end", 1e9}});
    ASSERT_TRUE(tail.ok()) << tail.error();
    EXPECT_NEAR(length(tail->at(0)), 2.0, 0.5);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out.path())) names.insert(entry.path().filename().string());
    // One trimmed file, from the second run: the refused run left nothing behind.
    EXPECT_EQ(names, (std::set<std::string>{"c.mp4", "c Trimmed.mp4"}));
}

TEST_F(RealVideoTools, CompressNeverWritesMoreThanItsSource) {
    // The form's 25 MB for a two-second clip of a few kilobytes.
    const fs::path source = own("a.mp4");
    ToolOutputs compressed = run("Compress", {source}, {{"target_mb", 25}});
    // Both results are right, as the size depends on the encoder. Success must mean a strictly
    // smaller file, and a refusal must leave the copied source alone in the folder.
    if (compressed.ok()) {
        EXPECT_LT(fs::file_size(compressed->at(0)), fs::file_size(source));
    } else {
        EXPECT_EQ(compressed.error(), "Compress can't make it any smaller");
        EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace corvalind
