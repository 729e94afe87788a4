/*
 * Checks that the first picture of a file comes back as PNG bytes from ffmpeg's standard output,
 * and which text the caller gets when that fails. Most cases point CORVALIND_FFMPEG at a scripted
 * fake that records its arguments; the last test uses the real program. The variable is set before
 * the grab because the grab takes no program path of its own.
 */
#include "media/frame_grab.hpp"

#include "media/ffmpeg_runner.hpp"
#include "media_test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvalind {
namespace {

using testing::FakeFfmpeg;
using testing::ScopedEnv;
using testing::TempDir;

TEST(FrameGrab, RunsTheGrabArgumentsAndAnswersStandardOutput) {
    FakeFfmpeg fake;
    ScopedEnv env("CORVALIND_FFMPEG", fake.path().string());
    // The fake expands \0211 as octal, 2*64 + 1*8 + 1 = 137 = 0x89, the first byte of a PNG. The
    // warning on standard error must not turn a run with output into a failure.
    fake.script({"outraw:\\0211PNG-bytes", "err:a warning"});
    auto png = grab_first_frame_png("/tmp/photo:1 100%.heic");
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(std::string(png->begin(), png->end()), "\x89PNG-bytes");
    std::vector<std::string> expected = {"-hide_banner", "-loglevel", "error"};
    // With the file: prefix, ffmpeg does not take the text before the colon in the name for a
    // protocol.
    for (const auto& a : testing::guarded_input("file:/tmp/photo:1 100%.heic")) expected.push_back(a);
    for (const char* a : {"-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "pipe:1"}) expected.push_back(a);
    EXPECT_EQ(fake.args(), expected);
}

TEST(FrameGrab, FailureTexts) {
    TempDir dir;
    // 300 KiB is more than a Linux pipe holds by default (64 KiB). A reader that emptied one pipe
    // before touching the other would leave the child blocked on its write, and the last row would
    // hang.
    std::string big(300 * 1024, 'x');
    dir.write("big", big);
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string error;
    };
    // Bytes on standard output do not outweigh a failing exit, and a clean exit does not make up
    // for missing bytes.
    for (const Case& c : std::vector<Case>{
             {"last error line, line end removed",
              {"err:first", "errraw:x.heic: Invalid data found when processing input\\r\\n", "exit:1"},
              "x.heic: Invalid data found when processing input"},
             {"last line kept untrimmed and possibly empty", {"err:  failed  ", "err:", "exit:1"}, ""},
             {"untrimmed", {"err:first", "err:  failed  ", "exit:1"}, "  failed  "},
             {"no error output", {"exit:1"}, "ffmpeg decode failed"},
             {"success without bytes", {"exit:0"}, "ffmpeg decode failed"},
             {"bytes but a failing exit", {"outraw:partial", "err:Conversion failed!", "exit:1"}, "Conversion failed!"},
             {"invalid UTF-8 is replaced, not dropped", {"err:bad \\0377", "exit:1"}, "bad \xEF\xBF\xBD"},
             {"both pipes drained together",
              {"caterr:" + (dir / "big").string(), "catout:" + (dir / "big").string(), "err:", "err:the end", "exit:1"},
              "the end"},
         }) {
        SCOPED_TRACE(c.name);
        FakeFfmpeg fake;
        ScopedEnv env("CORVALIND_FFMPEG", fake.path().string());
        fake.script(c.script);
        auto got = grab_first_frame_png("/tmp/a.heic");
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
    }
}

TEST(FrameGrab, MissingOrUnstartableFfmpeg) {
    TempDir dir;
    // This file exists but has no execute permission, so the lookup accepts it and the start fails
    // with error 13. A directory, in contrast, counts as no ffmpeg at all.
    dir.write("plain", "");
    ::chmod((dir / "plain").c_str(), 0644);
    struct Case {
        std::string env;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"", std::string(k_ffmpeg_missing_text)},
             {dir.path().string(), std::string(k_ffmpeg_missing_text)},
             {(dir / "missing").string(), std::string(k_ffmpeg_missing_text)},
             {(dir / "plain").string(), "ffmpeg start failed: Permission denied (os error 13)"},
         }) {
        ScopedEnv env("CORVALIND_FFMPEG", c.env);
        auto got = grab_first_frame_png(dir / "a.heic");
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error) << c.env;
    }
}

TEST(FrameGrab, RealFfmpegGrabsPicturesAndVideos) {
    TempDir dir;
    ScopedEnv env("CORVALIND_FFMPEG", testing::linked_ffmpeg().string());
    const auto avif = dir / "photo: 100%.avif";
    // A %d in a name can mean a frame number to ffmpeg's image sequence code, so it must reach
    // ffmpeg as plain text.
    const auto video = dir / "clip%d.mkv";
    const auto tone = dir / "tone.wav";
    ASSERT_TRUE(testing::make_clip({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1", "-frames:v", "1", "-c:v",
                                    "libaom-av1", "-still-picture", "1", ffmpeg_path_arg(avif)}));
    ASSERT_TRUE(testing::make_clip(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-c:v", "mpeg4", ffmpeg_path_arg(video)}));
    ASSERT_TRUE(testing::make_clip({"-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=8000", ffmpeg_path_arg(tone)}));

    for (const auto& file : {avif, video}) {
        SCOPED_TRACE(file.string());
        auto png = grab_first_frame_png(file);
        ASSERT_TRUE(png.ok()) << png.error();
        EXPECT_EQ(testing::png_size(*png), std::make_pair(64u, 48u));
    }
    auto no_video = grab_first_frame_png(tone);
    ASSERT_FALSE(no_video.ok());
    EXPECT_FALSE(no_video.error().empty());
    // A sound file has no picture to grab. The error must be ffmpeg's own line, not the general
    // text used when it printed nothing.
    EXPECT_NE(no_video.error(), "ffmpeg decode failed");
}

}  // namespace
}  // namespace corvalind
