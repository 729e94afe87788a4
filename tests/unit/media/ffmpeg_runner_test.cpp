/*
 * Checks how ffmpeg is located, how its arguments are guarded and handed over, and how a run's
 * output is turned into progress, an error text or the length written. Most tests script a fake
 * ffmpeg: `err:` lines go to its error stream, `out:` lines to its standard output, and `exit:`
 * sets its exit code. The same script is often given to the progress runner and to the quiet one,
 * because they read the error stream differently. The last test runs a real ffmpeg, to show that
 * the scripted lines match what the program does.
 */
#include "media/ffmpeg_runner.hpp"

#include "media_test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvalind {
namespace {

using testing::FakeFfmpeg;
using testing::ScopedEnv;
using testing::TempDir;

// What a progress run puts before the caller's arguments. The info level is needed for the
// Duration line, against which progress is measured; `-progress pipe:1` sends the `out_time_us`
// lines to standard output, and `-nostats` keeps the usual status line out of the errors.
const std::vector<std::string> k_progress_lead = {"-hide_banner", "-nostdin", "-y",        "-loglevel",
                                                  "info",         "-nostats", "-progress", "pipe:1"};
const std::vector<std::string> k_quiet_lead = {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-nostats"};

// Takes `a` by value, so that calls can be nested and given braced lists without changing a shared
// constant such as `k_progress_lead`.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ProgressRun {
    Status status;
    std::vector<float> reported;
};

// Collects the reported fractions in order, next to the final status. The callback writes to a
// local by reference, which works because the run is over when the call returns.
ProgressRun run_with_progress(const FakeFfmpeg& fake, const std::vector<std::string>& args = {"-i", "x"}) {
    std::vector<float> reported;
    Status st = run_ffmpeg_with_progress(fake.path(), args, [&](float f) { reported.push_back(f); });
    return {std::move(st), std::move(reported)};
}

// Once the variable is set to readable text, it alone decides: a missing file or a folder is an
// error even though `resources` holds a working ffmpeg. Only an unset variable, or one that is not
// UTF-8, leads to the resources folder.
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
        // No value means the variable is unset; an empty string means it is set to nothing. The
        // two differ: the first finds the bundled ffmpeg, the second finds none.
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
            // The path comes back as it was given: for the link this is the link's own path, not
            // that of its target.
            EXPECT_EQ(*got, *c.found);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error(), k_ffmpeg_missing_text);
        }
    }
    // With no variable and a resources folder that does not exist, there is nowhere left to look.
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
        // The sentence is written out here, not taken from `k_ffmpeg_missing_text`, so a change to
        // the constant's wording shows up as a failure.
        EXPECT_EQ(got.error(), "Video and audio support is missing \u2014 reinstall Corvalind.");
    }
    FakeFfmpeg fake;
    ScopedEnv env("CORVALIND_FFMPEG", fake.path().string());
    EXPECT_EQ(*locate_ffmpeg(), fake.path());
}

// The `file:` prefix keeps ffmpeg from taking a name such as `http:x.mp4` for a network address. A
// relative name is made absolute first, and colons, percent signs and bytes that are not UTF-8
// stay as they are.
TEST(FfmpegPathArg, IsFilePrefixedAbsoluteRawBytes) {
    EXPECT_EQ(ffmpeg_path_arg("/tmp/a:b 50%.mp4"), "file:/tmp/a:b 50%.mp4");
    EXPECT_EQ(ffmpeg_path_arg("/tmp/\xFF.mp4"), "file:/tmp/\xFF.mp4");
    EXPECT_EQ(ffmpeg_path_arg("http:x.mp4"), "file:" + (std::filesystem::current_path() / "http:x.mp4").string());
}

TEST(FfmpegRunner, PassesEachArgumentAsItIs) {
    FakeFfmpeg fake;
    // Values that a shell, or code that splits or skips arguments, would alter: an empty one, a
    // line break, a command substitution and a byte that is not UTF-8.
    const std::vector<std::string> rest = {"", "x\ny", "$(echo no)", "\xFF", "-vf", "scale=64:-2,fps=10"};
    const std::vector<std::string> args = joined({"-i", "file:/a b/it's \"q\".mp4"}, rest);
    // The input is the one part that changes on the way: the runner adds its limits before `-i`,
    // so the expected list holds the guarded form.
    const std::vector<std::string> passed = joined(testing::guarded_input("file:/a b/it's \"q\".mp4"), rest);
    ASSERT_TRUE(run_with_progress(fake, args).status.ok());
    EXPECT_EQ(fake.args(), joined(k_progress_lead, passed));
    ASSERT_TRUE(run_ffmpeg_quiet(fake.path(), args).ok());
    EXPECT_EQ(fake.args(), joined(k_quiet_lead, passed));
}

TEST(FfmpegRunner, EveryInputIsLimitedToLocalMediaFiles) {
    using testing::guarded_input;
    struct Case {
        const char* name;
        std::vector<std::string> args, passed;
    };
    // ffmpeg applies options to the next file named, so limits must stand before their own `-i`.
    // An input with a caller's `-f` gets just this pair, after the caller's options. In that row
    // `b` still gets the full guard, as the `-f mp4` behind it belongs to the output.
    const std::vector<std::string> local_only = {"-protocol_whitelist", "file,pipe"};
    for (const Case& c : std::vector<Case>{
             {"each of several inputs",
              {"-i", "a", "-i", "b", "-map", "0"},
              joined(joined(guarded_input("a"), guarded_input("b")), {"-map", "0"})},
             {"an input whose format the caller chose keeps it, local files only",
              {"-f", "concat", "-safe", "0", "-i", "list", "-i", "b", "-f", "mp4", "out"},
              joined(joined(joined({"-f", "concat", "-safe", "0"}, local_only), {"-i", "list"}),
                     joined(guarded_input("b"), {"-f", "mp4", "out"}))},
             {"an output named -i is no input", {"-f", "wav", "-i"}, {"-f", "wav", "-i"}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guard_ffmpeg_inputs(c.args), c.passed);
    }
}

// The last non-blank error line, unless ffmpeg said that its output did not
// reach the disk (which fails the run whatever the exit code) or refused an
// input's format.
TEST(FfmpegRunner, FailureTextIsTheLastNonBlankErrorLineOrWhatDecidedTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        // The two runners word the same failure differently: the progress run keeps the spaces
        // around the line, the quiet run trims them.
        std::string progress_error;
        std::string quiet_error;
    };
    // One line of text and then 99 blank ones. The progress run's last 40 lines are all blank, so
    // it falls back to "ffmpeg failed", while the quiet run still finds the first line.
    std::vector<std::string> hundred;
    hundred.push_back("err:the first line is long gone");
    for (int i = 0; i < 99; ++i) hundred.push_back("err:  ");
    hundred.push_back("exit:1");
    // For a failed write, the line that names the disk error decides, wherever it stands. With "No
    // space left on device" in both the trailer and the closing line, the first is reported; when
    // the trailer says only "Invalid argument", the closing line is. The trailer row fails despite
    // its `exit:0`.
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
             {"ffmpeg 5.1 exits 0 after a failed trailer",
              {"err:Error writing trailer of file:/d/o.flac: No space left on device", "err:size=32kB",
               "err:Error closing file file:/d/o.flac: No space left on device", "exit:0"},
              "Error writing trailer of file:/d/o.flac: No space left on device",
              "Error writing trailer of file:/d/o.flac: No space left on device"},
             {"the line naming the cause wins",
              {"err:Error writing trailer of file:/d/o.mkv: Invalid argument",
               "err:Error closing file file:/d/o.mkv: No space left on device"},
              "Error closing file file:/d/o.mkv: No space left on device",
              "Error closing file file:/d/o.mkv: No space left on device"},
             {"a size limit",
              {"err:av_interleaved_write_frame(): File too large", "err:Conversion failed!", "exit:1"},
              "av_interleaved_write_frame(): File too large",
              "av_interleaved_write_frame(): File too large"},
             {"a refused input format names the refusal",
              {"err:[hls @ 0x55] Format not on whitelist 'mov,matroska'", "err:file:/d/x.mp4: Invalid argument",
               "exit:1"},
              "[hls @ 0x55] Format not on whitelist 'mov,matroska'",
              "[hls @ 0x55] Format not on whitelist 'mov,matroska'"},
         }) {
        SCOPED_TRACE(c.name);
        FakeFfmpeg fake;
        fake.script(c.script);
        auto run = run_with_progress(fake);
        ASSERT_FALSE(run.status.ok());
        EXPECT_EQ(run.status.error(), c.progress_error);
        EXPECT_TRUE(run.reported.empty());  // no final 1.0 for a failed run
        auto quiet = run_ffmpeg_quiet(fake.path(), {"-i", "x"});
        ASSERT_FALSE(quiet.ok());
        EXPECT_EQ(quiet.error(), c.quiet_error);
    }
}

// The watched run collects the error lines until ffmpeg turns to its output, shows them to the
// callback, and goes on or stops by its answer. A run that succeeds returns the last output time
// in seconds, if there was one.
TEST(FfmpegRunner, AWatchedRunShowsItsInputsAndSaysHowFarTheOutputGot) {
    const std::vector<std::string> inputs = {
        "err:Input #0, wav, from 'file:a.wav':", "err:  Duration: 00:00:08.00, start: 0.000000",
        "err:Output #0, wav, to 'file:out.wav':"};
    struct Row {
        const char* name;
        bool go_on;
        std::vector<std::string> then;
        std::optional<double> written;  // nothing: the run fails with `failure`
        // An empty text means that the run succeeds. `written` may then still hold nothing, as in
        // the second row, where ffmpeg gave no progress line.
        const char* failure;
    };
    // In the first row `N/A` is passed over and the last number counts: 7980000 microseconds are
    // 7.98 s.
    const std::vector<Row> rows = {
        {"goes on: the last out_time",
         true,
         {"out:out_time_us=4000000", "out:out_time_us=N/A", "out:out_time_us=7980000", "exit:0"},
         7.98,
         ""},
        {"goes on without a progress line", true, {"exit:0"}, std::nullopt, ""},
        {"stopped: killed before it writes",
         false,
         {"outfile:written", "exit:0"},
         std::nullopt,
         "ffmpeg stopped after describing its inputs"},
        {"goes on and fails", true, {"err:Conversion failed!", "exit:1"}, std::nullopt, "Conversion failed!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeFfmpeg fake;
        TempDir dir;
        std::vector<std::string> script = inputs;
        script.insert(script.end(), row.then.begin(), row.then.end());
        fake.script(script);
        std::string seen;
        const std::string out = "file:" + (dir.path() / "out").string();
        auto run = run_ffmpeg_watched(fake.path(), {"-i", "x", out}, {}, [&](std::string_view description) {
            seen = description;
            return row.go_on;
        });
        // The line breaks and leading spaces are kept. The "Output #0" line ends the description
        // and is not part of it.
        EXPECT_EQ(seen, "Input #0, wav, from 'file:a.wav':\n  Duration: 00:00:08.00, start: 0.000000\n");
        if (*row.failure) {
            ASSERT_FALSE(run.ok());
            EXPECT_EQ(run.error(), row.failure);
        } else {
            ASSERT_TRUE(run.ok()) << run.error();
            EXPECT_EQ(*run, row.written);
        }
    }
    // A run that fails before it turns to its output never asks.
    FakeFfmpeg fake;
    fake.script({"err:file:a.wav: Invalid data found when processing input", "exit:1"});
    bool asked = false;
    // The assignment is also the answer, so a callback that was called by mistake would leave its
    // mark and let the run go on.
    auto failed = run_ffmpeg_watched(fake.path(), {"-i", "x"}, {}, [&](std::string_view) { return asked = true; });
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(asked);
}

// The text is larger than a pipe usually holds. A runner that read one pipe to its end before the
// other would leave ffmpeg blocked on the full one, and both would wait forever.
TEST(FfmpegRunner, DrainsBothPipesWhateverTheirSize) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "noise line " + std::to_string(i) + "\n";  // ~300 KB
    dir.write("big.txt", big);
    FakeFfmpeg fake;
    const std::string file = (dir / "big.txt").string();
    // The progress line and the last error come after the noise, so they are seen only if both
    // pipes are read right through. 500000 microseconds of a clip of 1 s give the single 0.5.
    fake.script({"err:  Duration: 00:00:01.00,", "catout:" + file, "caterr:" + file, "catout:" + file,
                 "out:out_time_us=500000", "err:the end", "exit:1"});
    auto run = run_with_progress(fake);
    EXPECT_EQ(run.status.error(), "the end");
    EXPECT_EQ(run.reported, std::vector<float>{0.5f});
}

// A program that cannot be started has no error lines of its own, so the text comes from the
// system: error 13 for a file without the execute permission, error 2 for one that does not exist.
TEST(FfmpegRunner, StartFailureNamesTheSystemError) {
    TempDir dir;
    dir.write("not-executable", "#!/bin/sh\n");
    const auto path = dir / "not-executable";
    ::chmod(path.c_str(), 0644);
    // The callback is empty here, as it is for the missing input in the next test: a caller may
    // leave progress out.
    auto progress = run_ffmpeg_with_progress(path, {}, {});
    EXPECT_EQ(progress.error(), "ffmpeg start failed: Permission denied (os error 13)");
    auto quiet = run_ffmpeg_quiet(dir / "missing", {});
    EXPECT_EQ(quiet.error(), "ffmpeg start failed: No such file or directory (os error 2)");
}

TEST(FfmpegRunner, RealFfmpegReportsProgressAndFailures) {
    TempDir dir;
    const auto ffmpeg = testing::linked_ffmpeg();
    const auto clip = dir / "tone.wav";
    // One second of a generated tone, so the test needs no media file of its own.
    ASSERT_TRUE(testing::make_clip(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ar", "8000", ffmpeg_path_arg(clip)}));
    std::vector<float> reported;
    auto ok =
        run_ffmpeg_with_progress(ffmpeg, {"-i", ffmpeg_path_arg(clip), "-f", "wav", ffmpeg_path_arg(dir / "o.wav")},
                                 [&](float f) { reported.push_back(f); });
    ASSERT_TRUE(ok.ok()) << ok.error();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 1.0f);
    // Reports are at least 0.01 apart, except for the last step: the final 1.0 comes however close
    // the one before it was. With four reports the loop compares the first three and leaves out
    // the step to the fourth.
    for (std::size_t i = 1; i + 1 < reported.size(); ++i) EXPECT_GE(reported[i] - reported[i - 1], 0.01f);
    EXPECT_TRUE(std::filesystem::exists(dir / "o.wav"));

    auto missing = run_ffmpeg_with_progress(ffmpeg, {"-i", ffmpeg_path_arg(dir / "none.wav"), "-f", "wav", "-"}, {});
    // The `file:` prefix shows in the message because ffmpeg repeats the argument it was given.
    // Both runners must arrive at this same line, though one runs at the info level and the other
    // at the error level.
    EXPECT_EQ(missing.error(), ffmpeg_path_arg(dir / "none.wav") + ": No such file or directory");
    auto quiet = run_ffmpeg_quiet(ffmpeg, {"-i", ffmpeg_path_arg(dir / "none.wav"), "-f", "wav", "-"});
    EXPECT_EQ(quiet.error(), ffmpeg_path_arg(dir / "none.wav") + ": No such file or directory");
}

}  // namespace
}  // namespace corvalind
