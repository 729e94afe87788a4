#include "media/ffmpeg_runner.hpp"

#include "media_test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvalind {
namespace {

using testing::FakeFfmpeg;
using testing::ScopedEnv;
using testing::TempDir;

const std::vector<std::string> kProgressLead = {"-hide_banner", "-nostdin", "-y",       "-loglevel",
                                                "info",         "-nostats", "-progress", "pipe:1"};
const std::vector<std::string> kQuietLead = {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-nostats"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ProgressRun {
    Status status;
    std::vector<float> reported;
};

ProgressRun run_with_progress(const FakeFfmpeg& fake, const std::vector<std::string>& args = {"-i", "x"}) {
    std::vector<float> reported;
    Status st = run_ffmpeg_with_progress(fake.path(), args, [&](float f) { reported.push_back(f); });
    return {std::move(st), std::move(reported)};
}

TEST(FfmpegLocator, VariableDecidesWithoutFallingBack) {
    FakeFfmpeg beside;  // a resources folder that does hold an ffmpeg
    const auto resources = beside.dir().path();
    TempDir other;
    other.write("ffmpeg-elsewhere", "");
    const std::string elsewhere = (other / "ffmpeg-elsewhere").string();
    ::symlink(elsewhere.c_str(), (other / "link").c_str());
    ::symlink((other / "gone").c_str(), (other / "dangling").c_str());

    struct Case {
        const char* name;
        std::optional<std::string> env;
        std::optional<std::filesystem::path> found;
    };
    for (const Case& c : std::vector<Case>{
             {"unset", std::nullopt, resources / "ffmpeg"},
             {"a file", elsewhere, elsewhere},
             {"a link to a file", (other / "link").string(), other / "link"},
             {"empty", std::string(), std::nullopt},
             {"a folder", other.path().string(), std::nullopt},
             {"a missing file", (other / "gone").string(), std::nullopt},
             {"a dangling link", (other / "dangling").string(), std::nullopt},
             {"not UTF-8 counts as unset", std::string("/tmp/\xFF"), resources / "ffmpeg"},
         }) {
        SCOPED_TRACE(c.name);
        auto got = locate_ffmpeg_from(c.env ? c.env->c_str() : nullptr, resources);
        if (c.found) {
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(*got, *c.found);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error(), k_ffmpeg_missing_text);
        }
    }
    auto no_resources = locate_ffmpeg_from(nullptr, other / "resources");
    ASSERT_FALSE(no_resources.ok());
    EXPECT_EQ(no_resources.error(), k_ffmpeg_missing_text);
}

TEST(FfmpegLocator, ReadsTheEnvironmentVariable) {
    TempDir dir;
    for (const std::string& value : {std::string(), dir.path().string(), (dir / "missing").string()}) {
        ScopedEnv env("CORVALIND_FFMPEG", value);
        auto got = locate_ffmpeg();
        ASSERT_FALSE(got.ok()) << value;
        EXPECT_EQ(got.error(), "Video and audio support is missing \u2014 reinstall Corvalind.");
    }
    FakeFfmpeg fake;
    ScopedEnv env("CORVALIND_FFMPEG", fake.path().string());
    EXPECT_EQ(*locate_ffmpeg(), fake.path());
}

TEST(FfmpegPathArg, IsFilePrefixedAbsoluteRawBytes) {
    EXPECT_EQ(ffmpeg_path_arg("/tmp/a:b 50%.mp4"), "file:/tmp/a:b 50%.mp4");
    EXPECT_EQ(ffmpeg_path_arg("/tmp/\xFF.mp4"), "file:/tmp/\xFF.mp4");
    EXPECT_EQ(ffmpeg_path_arg("http:x.mp4"), "file:" + (std::filesystem::current_path() / "http:x.mp4").string());
}

TEST(FfmpegRunner, PassesEachArgumentAsItIs) {
    FakeFfmpeg fake;
    const std::vector<std::string> args = {"-i", "file:/a b/it's \"q\".mp4", "", "x\ny", "$(echo no)", "\xFF", "-vf",
                                           "scale=64:-2,fps=10"};
    ASSERT_TRUE(run_with_progress(fake, args).status.ok());
    EXPECT_EQ(fake.args(), joined(kProgressLead, args));
    ASSERT_TRUE(run_ffmpeg_quiet(fake.path(), args).ok());
    EXPECT_EQ(fake.args(), joined(kQuietLead, args));
}

TEST(FfmpegRunner, ThrottlesProgressToStepsOfOneHundredth) {
    FakeFfmpeg fake;
    fake.script({"err:Input #0, mov,mp4, from 'x':", "err:  Duration: 00:00:10.00, start: 0.000000, bitrate: 1 kb/s",
                 "out:out_time_us=N/A", "out:frame=1", "out:out_time_us=0", "out:out_time_us=40000",
                 "out:out_time_us=120000", "out:out_time_us=130000", "out:out_time_us=300000",
                 "out:out_time_us=200000", "out:progress=end"});
    auto run = run_with_progress(fake);
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(run.reported, (std::vector<float>{0.0f, 0.012f, 0.03f, 1.0f}));
}

TEST(FfmpegRunner, ProgressNeedsAReadableDuration) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<float> reported;
    };
    for (const Case& c : std::vector<Case>{
             {"no duration line", {"err:  Duration: N/A, start: 0", "out:out_time_us=500000"}, {1.0f}},
             {"N/A, then a valid one",
              {"err:  Duration: N/A, start: 0", "err:  Duration: 00:00:02.00, start: 0", "out:out_time_us=500000"},
              {0.25f, 1.0f}},
             {"the first input's duration wins",
              {"err:  Duration: 00:00:02.00, start: 0", "err:  Duration: 00:00:10.00, start: 0",
               "out:out_time_us=1000000"},
              {0.5f, 1.0f}},
             {"a zero duration counts as a millisecond",
              {"err:  Duration: 00:00:00.00, start: 0", "out:out_time_us=100", "out:out_time_us=5000"},
              {0.1f, 1.0f, 1.0f}},
             {"negative time gives 0", {"err:  Duration: 00:00:01.00,", "out:out_time_us=-20000"}, {0.0f, 1.0f}},
             {"a line that is not UTF-8 does not end the reading",
              {"err:  Duration: 00:00:01.00,", "out:\\0377\\0376", "out:out_time_us=500000"},
              {0.5f, 1.0f}},
             {"a final line without line end",
              {"err:  Duration: 00:00:01.00,", "outraw:out_time_us=700000"},
              {0.7f, 1.0f}},
         }) {
        SCOPED_TRACE(c.name);
        FakeFfmpeg fake;
        fake.script(c.script);
        auto run = run_with_progress(fake);
        ASSERT_TRUE(run.status.ok()) << run.status.error();
        EXPECT_EQ(run.reported, c.reported);
    }
}

TEST(FfmpegRunner, FailureTextIsTheLastNonBlankErrorLine) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string progress_error;
        std::string quiet_error;
    };
    std::vector<std::string> hundred;
    hundred.push_back("err:the first line is long gone");
    for (int i = 0; i < 99; ++i) hundred.push_back("err:  ");
    hundred.push_back("exit:1");
    for (const Case& c : std::vector<Case>{
             {"descriptive line, then blank lines",
              {"err:  Duration: 00:00:01.00,", "err:  Conversion failed!  ", "err:", "err: \\t ", "exit:1"},
              "  Conversion failed!  ",
              "Conversion failed!"},
             {"only blank lines", {"err:", "err:   ", "exit:2"}, "ffmpeg failed", "ffmpeg failed"},
             {"nothing at all", {"exit:1"}, "ffmpeg failed", "ffmpeg failed"},
             {"any non-zero code", {"err:half done", "exit:137"}, "half done", "half done"},
             {"invalid UTF-8 is replaced, later lines still read",
              {"err:bad \\0377 byte", "err:x.mp4: Invalid data found when processing input", "exit:1"},
              "x.mp4: Invalid data found when processing input",
              "x.mp4: Invalid data found when processing input"},
             {"only the last 40 lines are kept", hundred, "ffmpeg failed", "the first line is long gone"},
         }) {
        SCOPED_TRACE(c.name);
        FakeFfmpeg fake;
        fake.script(c.script);
        auto run = run_with_progress(fake);
        ASSERT_FALSE(run.status.ok());
        EXPECT_EQ(run.status.error(), c.progress_error);
        EXPECT_TRUE(run.reported.empty());
        auto quiet = run_ffmpeg_quiet(fake.path(), {"-i", "x"});
        ASSERT_FALSE(quiet.ok());
        EXPECT_EQ(quiet.error(), c.quiet_error);
    }
}

TEST(FfmpegRunner, DrainsBothPipesWhateverTheirSize) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "noise line " + std::to_string(i) + "\n";  // ~300 KB
    dir.write("big.txt", big);
    FakeFfmpeg fake;
    const std::string file = (dir / "big.txt").string();
    fake.script({"err:  Duration: 00:00:01.00,", "catout:" + file, "caterr:" + file, "catout:" + file,
                 "out:out_time_us=500000", "err:the end", "exit:1"});
    auto run = run_with_progress(fake);
    EXPECT_EQ(run.status.error(), "the end");
    EXPECT_EQ(run.reported, std::vector<float>{0.5f});
}

TEST(FfmpegRunner, StartFailureNamesTheSystemError) {
    TempDir dir;
    dir.write("not-executable", "#!/bin/sh\n");
    const auto path = dir / "not-executable";
    ::chmod(path.c_str(), 0644);
    auto progress = run_ffmpeg_with_progress(path, {}, {});
    EXPECT_EQ(progress.error(), "ffmpeg start failed: Permission denied (os error 13)");
    auto quiet = run_ffmpeg_quiet(dir / "missing", {});
    EXPECT_EQ(quiet.error(), "ffmpeg start failed: No such file or directory (os error 2)");
}

TEST(FfmpegRunner, RealFfmpegReportsProgressAndFailures) {
    TempDir dir;
    const auto ffmpeg = testing::linked_ffmpeg();
    const auto clip = dir / "tone.wav";
    ASSERT_TRUE(testing::make_clip({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ar", "8000",
                                    ffmpeg_path_arg(clip)}));
    std::vector<float> reported;
    auto ok = run_ffmpeg_with_progress(ffmpeg, {"-i", ffmpeg_path_arg(clip), "-f", "wav", ffmpeg_path_arg(dir / "o.wav")},
                                       [&](float f) { reported.push_back(f); });
    ASSERT_TRUE(ok.ok()) << ok.error();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 1.0f);
    for (std::size_t i = 1; i + 1 < reported.size(); ++i) EXPECT_GE(reported[i] - reported[i - 1], 0.01f);
    EXPECT_TRUE(std::filesystem::exists(dir / "o.wav"));

    auto missing = run_ffmpeg_with_progress(ffmpeg, {"-i", ffmpeg_path_arg(dir / "none.wav"), "-f", "wav", "-"}, {});
    EXPECT_EQ(missing.error(), ffmpeg_path_arg(dir / "none.wav") + ": No such file or directory");
    auto quiet = run_ffmpeg_quiet(ffmpeg, {"-i", ffmpeg_path_arg(dir / "none.wav"), "-f", "wav", "-"});
    EXPECT_EQ(quiet.error(), ffmpeg_path_arg(dir / "none.wav") + ": No such file or directory");
}

}  // namespace
}  // namespace corvalind
