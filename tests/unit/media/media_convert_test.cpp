/*
 * Checks media conversion at three depths: the argument list for a target, the chain of attempts,
 * and the files a real ffmpeg writes. The chain tests script a fake ffmpeg run by run and compare
 * the recorded argument lists, so order and number of attempts count as much as the result. For
 * MP4, MOV and MKV the chain probes the source, copies the streams if they fit, then tries H.264
 * and last MPEG-4; the other targets tested get one attempt. The real conversions go through a
 * reserved name and a partial sibling, then are read back with ffmpeg.
 */
#include "media/media_convert.hpp"

#include "base/atomic_writes.hpp"
#include "base/output_files.hpp"
#include "base/text_case.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/ffmpeg_text.hpp"
#include "media/media_probes.hpp"
#include "media_test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace corvalind {
namespace {

using testing::FakeFfmpeg;
using testing::TempDir;
using Args = std::vector<std::string>;

// -progress pipe:1 sends key=value lines to standard output, while level info keeps the Duration
// line on standard error; a fraction done needs both. -y lets ffmpeg overwrite an output file that
// already exists, and -nostdin keeps it from reading the terminal.
const Args k_progress_lead = {"-hide_banner", "-nostdin", "-y", "-loglevel", "info", "-nostats", "-progress", "pipe:1"};
// Rounds both sides down to even numbers, which yuv420p encoding with libx264 needs: a width of 65
// becomes trunc(32.5)*2 = 64.
const std::string k_even = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
// The question mark makes sound optional. The video map has none, so a source without a picture
// fails instead of giving a file with sound alone.
const Args k_copy = {"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy"};
const Args k_h264 = {"-map",     "0:v:0", "-map", "0:a:0?",   "-vf",     k_even, "-c:v", "libx264", "-preset",
                     "veryfast", "-crf",  "20",   "-pix_fmt", "yuv420p", "-c:a", "aac",  "-b:a",    "192k"};
// Differs from the H.264 set in the video encoder and its quality options, so it still works with
// an ffmpeg built without libx264.
const Args k_mpeg4 = {"-map", "0:v:0", "-map",     "0:a:0?",  "-vf",  k_even, "-c:v", "mpeg4",
                      "-q:v", "3",     "-pix_fmt", "yuv420p", "-c:a", "aac",  "-b:a", "192k"};
const Args k_faststart = {"-movflags", "+faststart"};

// Takes the left side by value and appends to that copy, so the shared constants stay unchanged
// and sums can be chained.
Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What ffmpeg receives for one attempt after the runner's own lead.
Args attempt(const std::filesystem::path& in, const Args& options, const std::string& muxer,
             const std::filesystem::path& out) {
    // The muxer is named with -f because the output ends in .partial, an extension from which
    // ffmpeg cannot choose a container. Options placed before -i apply to the input and those
    // after it to the output, so the order matters.
    return k_progress_lead + testing::guarded_input("file:" + in.string()) + options +
           Args{"-f", muxer, "file:" + out.string()};
}

TEST(MediaTargets, EveryTargetRunsItsExactArguments) {
    struct Row {
        const char* target;
        bool stream_copy;
        Args options;
        const char* muxer;
    };
    // The two fast-start containers carry k_faststart in both their copy and encode rows; MKV has
    // no such option. The GIF row stops after 30 seconds and limits the width to 640 without
    // enlarging: 1280x720 becomes 640x360, where -2 keeps the ratio and an even height. Its stream
    // is split because one branch computes the palette that the other is drawn with.
    const std::vector<Row> rows = {
        {"MP4", true, k_copy + k_faststart, "mp4"},
        {"MP4", false, k_h264 + k_faststart, "mp4"},
        {"MOV", true, k_copy + k_faststart, "mov"},
        {"MOV", false, k_h264 + k_faststart, "mov"},
        {"MKV", true, k_copy, "matroska"},
        {"MKV", false, k_h264, "matroska"},
        {"WEBM",
         false,
         {"-map",    "0:v:0", "-map",      "0:a:0?", "-c:v",      "libvpx-vp9", "-crf", "33",      "-b:v", "0",
          "-row-mt", "1",     "-deadline", "good",   "-cpu-used", "4",          "-c:a", "libopus", "-b:a", "128k"},
         "webm"},
        {"AVI",
         false,
         {"-map", "0:v:0", "-map", "0:a:0?", "-vf", k_even, "-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame", "-q:a",
          "3"},
         "avi"},
        {"WMV",
         false,
         {"-map", "0:v:0", "-map", "0:a:0?", "-vf", k_even, "-c:v", "wmv2", "-q:v", "3", "-c:a", "wmav2", "-b:a",
          "192k"},
         "asf"},
        {"GIF",
         false,
         {"-t", "30", "-vf",
          "fps=12,scale='min(640,iw)':-2:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]"
          "paletteuse=dither=bayer:bayer_scale=4",
          "-loop", "0"},
         "gif"},
        {"MP3", false, {"-vn", "-c:a", "libmp3lame", "-q:a", "2"}, "mp3"},
        {"M4A", false, {"-vn", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"}, "ipod"},
        {"WAV", false, {"-vn", "-c:a", "pcm_s16le"}, "wav"},
        {"FLAC", false, {"-vn", "-c:a", "flac"}, "flac"},
        {"OGG", false, {"-vn", "-c:a", "libvorbis", "-q:a", "5"}, "ogg"},
        {"OPUS", false, {"-vn", "-c:a", "libopus", "-b:a", "128k"}, "opus"},
        {"AIFF", false, {"-vn", "-c:a", "pcm_s16be"}, "aiff"},
        {"WMA", false, {"-vn", "-c:a", "wmav2", "-b:a", "192k"}, "asf"},
    };
    FakeFfmpeg fake;
    TempDir dir;
    const auto in = dir / "in put:1.mkv";
    const auto out = dir / ".out.x.partial";
    dir.write(".out.x.partial", "bytes");  // the fake writes nothing itself
    ProgressCallback progress;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.target) + (r.stream_copy ? " copy" : ""));
        MediaTargetArgs got = build_target_args(r.target, r.stream_copy);
        EXPECT_EQ(got.args, r.options);
        EXPECT_EQ(got.muxer, r.muxer);
        ASSERT_TRUE(convert_media_file({r.target, in, out, fake.path(), progress}, r.stream_copy).ok());
        EXPECT_EQ(fake.args(), attempt(in, r.options, r.muxer, out));
    }
    // Rows without a copy set ignore the flag.
    EXPECT_EQ(build_target_args("WEBM", true).args, build_target_args("WEBM", false).args);
    // Target names match in upper case only. An unknown name gives an empty muxer as well as empty
    // arguments, so a caller can tell it from a real target.
    for (const char* unknown : {"mp4", "Mp4", "WEBP", "", "GZ"}) {
        MediaTargetArgs none = build_target_args(unknown, false);
        EXPECT_TRUE(none.args.empty()) << unknown;
        EXPECT_TRUE(none.muxer.empty()) << unknown;
    }
    EXPECT_EQ(build_stream_copy_args(), k_copy);
    // The argument replaces the value of -vf and nothing else, so a caller can bring its own
    // filter in place of the even-size scaling.
    EXPECT_EQ(build_h264_args("null"),
              (Args{"-map", "0:v:0", "-map", "0:a:0?", "-vf", "null", "-c:v", "libx264", "-preset", "veryfast", "-crf",
                    "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"}));
}

// Holds one chain run with its fake, its folder and the progress values reported. dir must stay
// declared before in and out, whose initial values use it. progress captures this, so a copied or
// moved fixture would report into the old object.
struct ChainFixture {
    FakeFfmpeg fake;
    TempDir dir;
    std::filesystem::path in = dir / "clip.mp4";
    std::filesystem::path out = dir / ".clip.mkv.partial";
    std::vector<float> reported;
    ProgressCallback progress = [this](float f) {
        reported.push_back(f);
    };

    Status run(const std::string& target) { return convert_media_to_target(fake.path(), in, target, out, progress); }
    // The probe names an input and no output. It also lacks the progress options, which is how the
    // tests tell it from an attempt.
    Args probe() const { return Args{"-hide_banner"} + testing::guarded_input("file:" + in.string()); }
};

// ffmpeg exits with an error when it is given no output file, even though it has described the
// streams. The chain therefore has to read the probe's text despite exit code 1.
const std::vector<std::string> k_h264_aac_probe = {"err:  Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661)",
                                                   "err:  Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D)",
                                                   "exit:1"};

TEST(MediaConversionChain, H264AacIntoMkvProbesThenCopies) {
    ChainFixture f;
    f.fake.script_run(1, k_h264_aac_probe);
    // One second done of two would be a fraction of 0.5; the last value reported must still be 1.0
    // once the run succeeds.
    f.fake.script_run(2, {"err:  Duration: 00:00:02.00, start: 0", "out:out_time_us=1000000", "exit:0"});
    f.dir.write(".clip.mkv.partial", "mkv");
    ASSERT_TRUE(f.run("MKV").ok());
    EXPECT_EQ(f.fake.runs(), (std::vector<Args>{f.probe(), attempt(f.in, k_copy, "matroska", f.out)}));
    ASSERT_FALSE(f.reported.empty());
    EXPECT_EQ(f.reported.back(), 1.0f);
}

// Opus sound rules out the copy for MP4, so run 2 is already the H.264 encode. The fixture's
// output name still says .mkv, which shows that the muxer follows the target and not the file
// name. The file written beforehand plays the part of ffmpeg's output and must still be there
// after run 2 fails.
TEST(MediaConversionChain, OpusIntoMp4FallsBackToMpeg4) {
    ChainFixture f;
    f.fake.script_run(1, {"err:  Stream #0:0: Video: h264 (High)", "err:  Stream #0:1: Audio: opus", "exit:1"});
    f.fake.script_run(2, {"err:Unknown encoder 'libx264'", "exit:1"});
    f.fake.script_run(3, {"exit:0"});
    f.dir.write(".clip.mkv.partial", "mp4");
    ASSERT_TRUE(f.run("MP4").ok());
    EXPECT_EQ(f.fake.runs(), (std::vector<Args>{f.probe(), attempt(f.in, k_h264 + k_faststart, "mp4", f.out),
                                                attempt(f.in, k_mpeg4 + k_faststart, "mp4", f.out)}));
}

TEST(MediaConversionChain, OnlyTheLastAttemptsErrorSurvives) {
    ChainFixture f;
    f.fake.script_run(1, k_h264_aac_probe);
    f.fake.script_run(2, {"err:copy went wrong", "exit:1"});
    f.fake.script_run(3, {"err:Unknown encoder 'libx264'", "exit:1"});
    // The empty last line is passed over here, and the line before it becomes the error. A frame
    // grab differs: it keeps an empty last line as it is.
    f.fake.script_run(4, {"err:mpeg4 went wrong", "err:", "exit:1"});
    Status st = f.run("MOV");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "mpeg4 went wrong");
    const auto runs = f.fake.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1], attempt(f.in, k_copy + k_faststart, "mov", f.out));
    EXPECT_EQ(runs[3], attempt(f.in, k_mpeg4 + k_faststart, "mov", f.out));
}

TEST(MediaConversionChain, OtherTargetsMakeOneAttemptWithoutProbing) {
    for (const char* target : {"WEBM", "AVI", "GIF", "MP3", "FLAC"}) {
        SCOPED_TRACE(target);
        ChainFixture f;
        f.fake.script({"err:Conversion failed!", "exit:1"});
        Status st = f.run(target);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), "Conversion failed!");
        ASSERT_EQ(f.fake.runs().size(), 1u);
        // An attempt has eight leading arguments before the guarded input, a probe just one.
        // Finding -i at this index proves that the single run was a conversion.
        EXPECT_EQ(f.fake.runs()[0][k_progress_lead.size() + testing::k_guarded_input.size()], "-i");
    }
}

TEST(MediaConversionChain, ExitZeroWithoutOutputIsAFailure) {
    ChainFixture f;
    f.fake.script({"exit:0"});
    Status st = f.run("WAV");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "ffmpeg wrote an empty output");
    // A copy that wrote nothing falls through to the re-encodes.
    ChainFixture g;
    // Only the probe is scripted, and no output file exists. The copy, H.264 and MPEG-4 attempts
    // each leave nothing, which makes four runs with the probe.
    g.fake.script_run(1, k_h264_aac_probe);
    EXPECT_FALSE(g.run("MKV").ok());
    EXPECT_EQ(g.fake.runs().size(), 4u);
}

// ---- with the real ffmpeg ----

// The container and codecs the real ffmpeg reads back from a file.
struct ReadBack {
    std::string container;  // the demuxer names of "Input #N, NAMES, from"
    StreamCodecs codecs;
};

// All files in one ffmpeg run (one process start instead of one per file):
// ffmpeg describes input N in the section that begins "Input #N, ".
std::vector<ReadBack> read_back(const std::vector<std::filesystem::path>& files) {
    Args args = {"-hide_banner"};
    // GIF is no input format of ours: its demuxer is named for the read-back.
    for (const auto& f : files)
        args = args + (f.extension() == ".gif" ? Args{"-f", "gif"} : Args{}) + Args{"-i", ffmpeg_path_arg(f)};
    std::vector<ReadBack> backs(files.size());
    // With no output named, this run ends in an error by design, so its exit code is not looked
    // at. The descriptions come on standard error.
    auto cap = run_ffmpeg_captured(testing::linked_ffmpeg(), args, ChildOutput::discard);
    if (!cap) return backs;
    const std::string text = decode_utf8_lossy(cap->err);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The comma belongs to the marker: without it, "Input #1" would also match "Input #10",
        // and fifteen files are read at once.
        const std::string marker = "Input #" + std::to_string(i) + ", ";
        const auto at = text.find(marker);
        if (at == std::string::npos) continue;
        const auto next = text.find("Input #" + std::to_string(i + 1) + ", ", at);
        const std::string section = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Demuxer names contain commas themselves, so the cut is made at ", from". "Input #0,
        // matroska,webm, from" gives "matroska,webm".
        backs[i].container = section.substr(marker.size(), section.find(", from") - marker.size());
        backs[i].codecs.video = find_stream_codec_in_probe(section, "Video:");
        backs[i].codecs.audio = find_stream_codec_in_probe(section, "Audio:");
    }
    return backs;
}

ReadBack read_back(const std::filesystem::path& file) { return read_back(std::vector{file}).at(0); }

// The job's way to write one output: reserve, let the chain fill the
// sibling, publish; after a failure, discard.
Result<std::filesystem::path> convert_beside(const std::filesystem::path& source, const std::string& target) {
    auto reserved = reserve_free_output_path(source.parent_path(), source.stem().string(), ascii_lower(target));
    if (!reserved) return reserved;
    Status st =
        convert_media_to_target(testing::linked_ffmpeg(), source, target, partial_temp_path(*reserved), [](float) {});
    // Publishing happens after a successful conversion only, and its own failure lands in the same
    // discard branch. Without the discard, the reserved name would stay taken.
    if (st) st = publish_partial_output(*reserved);
    if (!st) {
        discard_reserved_output(*reserved);
        return error(st.error());
    }
    return reserved;
}

class RealFfmpegConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without ffmpeg
        // reports these tests as skipped, not failed.
        if (!std::filesystem::exists(testing::linked_ffmpeg())) GTEST_SKIP() << "no ffmpeg";
    }
    // A 2-second 32×24 clip at 5 frames per second with a tone: tiny, so
    // that fifteen encodes stay quick on two cores.
    std::filesystem::path make_source(const std::string& name, const Args& codecs) {
        auto path = dir / name;
        Args args = {"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=2",
                     "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=16000"};
        args = args + codecs + Args{"-shortest", path.string()};
        EXPECT_TRUE(testing::make_clip(args)) << name;
        return path;
    }
    TempDir dir;
};

TEST_F(RealFfmpegConversion, EveryTargetGivesAReadableFileOfItsContainer) {
    // An MP4 under another name, so that no output takes the source's name.
    const auto source = make_source(
        "clip.m4v", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"});
    struct Expect {
        std::string target, container, video, audio;
    };
    const std::string mp4_family = "mov,mp4,m4a,3gp,3g2,mj2";
    // MKV and WEBM share one demuxer, as do MP4, MOV and M4A, so the container alone cannot tell
    // them apart; the codecs have to be compared too. OPUS reads back as an Ogg container.
    const std::vector<Expect> expected = {
        {"MP4", mp4_family, "h264", "aac"},  // stream copy
        {"MOV", mp4_family, "h264", "aac"},  // stream copy
        {"MKV", "matroska,webm", "h264", "aac"},  // stream copy
        {"WEBM", "matroska,webm", "vp9", "opus"},
        {"AVI", "avi", "mpeg4", "mp3"},
        {"WMV", "asf", "wmv2", "wmav2"},
        {"GIF", "gif", "gif", ""},
        {"MP3", "mp3", "", "mp3"},
        {"M4A", mp4_family, "", "aac"},
        {"WAV", "wav", "", "pcm_s16le"},
        {"FLAC", "flac", "", "flac"},
        {"OGG", "ogg", "", "vorbis"},
        {"OPUS", "ogg", "", "opus"},
        {"AIFF", "aiff", "", "pcm_s16be"},
        {"WMA", "asf", "", "wmav2"},
    };
    // Each target on a thread of its own: a few seconds in all.
    std::vector<Result<std::filesystem::path>> outputs(expected.size(), error("not run"));
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is already full size, so no lock is
    // needed. The index is captured by value because the loop goes on changing it while threads
    // run.
    for (std::size_t i = 0; i < expected.size(); ++i)
        threads.emplace_back([&, i] { outputs[i] = convert_beside(source, expected[i].target); });
    for (auto& t : threads) t.join();
    std::vector<std::filesystem::path> written;
    // A failed conversion keeps its place with a path that does not exist, so index i means the
    // same target in outputs, written and backs.
    for (const auto& out : outputs) written.push_back(out.ok() ? *out : dir / "missing");
    const std::vector<ReadBack> backs = read_back(written);

    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expect& e = expected[i];
        SCOPED_TRACE(e.target);
        ASSERT_TRUE(outputs[i].ok()) << outputs[i].error();
        // The extensions all differ, so every reservation finds its plain name free, even with the
        // threads running side by side.
        EXPECT_EQ(outputs[i]->filename(), "clip." + ascii_lower(e.target));
        const ReadBack& back = backs[i];
        EXPECT_EQ(back.container, e.container);
        EXPECT_EQ(back.codecs.video, e.video);
        EXPECT_EQ(back.codecs.audio, e.audio);
    }
    // Only the source and the fifteen outputs: no sibling or placeholder left.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        ++files;
    }
    // One source and fifteen outputs make sixteen entries.
    EXPECT_EQ(files, 1 + expected.size());
}

// A plain stream copy would leave Opus in the file, so reading back AAC proves that the encode was
// chosen.
TEST_F(RealFfmpegConversion, OpusSoundIntoMp4IsReencodedAsH264AndAac) {
    const auto source = make_source("opus.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libopus"});
    auto out = convert_beside(source, "MP4");
    ASSERT_TRUE(out.ok()) << out.error();
    ReadBack back = read_back(*out);
    EXPECT_EQ(back.container, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(back.codecs.video, "h264");
    EXPECT_EQ(back.codecs.audio, "aac");
}

TEST_F(RealFfmpegConversion, AFailedConversionLeavesNothingBehind) {
    // Sound only: every attempt of the MP4 chain needs a video stream.
    auto source = dir / "tone.wav";
    ASSERT_TRUE(testing::make_clip({"-f", "lavfi", "-i", "sine=duration=1", source.string()}));
    auto reserved = reserve_free_output_path(dir.path(), "tone", "mp4");
    ASSERT_TRUE(reserved.ok());
    const auto partial = partial_temp_path(*reserved);
    // Old bytes in the partial file must not pass for output when ffmpeg fails, and the discard
    // has to remove them along with the reserved name. The steps are written out here because
    // convert_beside does not hand back the paths after a failure.
    dir.write(partial.filename().string(), "left by an earlier attempt");
    Status st = convert_media_to_target(testing::linked_ffmpeg(), source, "MP4", partial, [](float) {});
    ASSERT_FALSE(st.ok());
    discard_reserved_output(*reserved);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(*reserved));
    EXPECT_TRUE(std::filesystem::exists(source));
}

}  // namespace
}  // namespace corvalind
