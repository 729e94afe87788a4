/*
 * Checks how ffmpeg's printed stream descriptions are read and which streams may be copied without
 * a new encode. The first tests feed fixed text straight to the parsers and the copy rule. The
 * next ones run the probes against a scripted fake ffmpeg, so that both the text read and the
 * arguments passed can be compared. The last test makes real clips with the linked ffmpeg and
 * sends the probed codecs on to the copy rule, which ties the parts together.
 */
#include "media/media_probes.hpp"

#include "media/ffmpeg_runner.hpp"
#include "media_test_support.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

using testing::FakeFfmpeg;
using testing::ScopedEnv;
using testing::TempDir;

// The codec comes back in lower case and without its profile, so "MJPEG (Baseline)" reads as
// "mjpeg". The later "Video: png" line must not replace it, and the "\r\n" line ends must not
// stick to any word.
TEST(StreamCodecProbe, FindsTheFirstCodecWordAfterTheMarker) {
    const std::string probe =
        "Input #0, mp3, from 'song.mp3':\r\n"
        "  Duration: 00:03:00.00, start: 0.025057, bitrate: 128 kb/s\r\n"
        "  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\r\n"
        "  Stream #0:1: Video: MJPEG (Baseline), yuvj420p(pc), 500x500, 90k tbr (attached pic)\r\n"
        "  Stream #0:2: Video: png, rgba\n";
    EXPECT_EQ(find_stream_codec_in_probe(probe, "Video:"), "mjpeg");
    EXPECT_EQ(find_stream_codec_in_probe(probe, "Audio:"), "mp3");
    EXPECT_EQ(find_stream_codec_in_probe(probe, "Subtitle:"), "");
    // A codec word may hold digits and an underscore; it ends at the space before the parenthesis.
    EXPECT_EQ(find_stream_codec_in_probe("Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001)", "Audio:"),
              "pcm_s16le");
    // Only the first line with the marker counts, even when its word is unreadable.
    EXPECT_EQ(find_stream_codec_in_probe("Stream #0:0: Video: (h264)\nStream #0:1: Video: vp9", "Video:"), "");
    // The marker may be the very end of the text, with no word to read after it.
    EXPECT_EQ(find_stream_codec_in_probe("Stream #0:0: Video:", "Video:"), "");
}

TEST(StreamCodecProbe, ReadsPictureSizeAndSoundFormatFromTheFirstStreamLines) {
    // Zero and "" stand for "not found". The frame rate is compared as text, so "29.97" has to
    // come through unrounded.
    struct Row {
        const char* probe;
        std::uint32_t width, height, rate;
        const char* layout;
        const char* frame_rate = "";
    };
    // In the row with two video streams the first one's 500x500 stays and 64x48 is ignored. In the
    // "0x0" row the sound line has "Hz" without a number, and the expected layout is empty
    // although "mono" follows.
    const std::vector<Row> rows = {
        // The codec tag "0x31637661" is no size; commas inside parentheses do not split.
        {"  Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 1280x720 "
         "[SAR 1:1 DAR 16:9], 25 fps\n  Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp",
         1280, 720, 44100, "stereo", "25"},
        {"  Stream #0:0: Video: h264, yuv420p, 640x360, 29.97 fps, 29.97 tbr", 640, 360, 0, "", "29.97"},
        // ffmpeg's thousands form is no rate read here.
        {"  Stream #0:0: Video: h264, yuv420p, 64x48, 1k fps", 64, 48, 0, ""},
        {"  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 48000 Hz, 5.1(side), s16, 4608 kb/s", 0, 0, 48000,
         "5.1(side)"},
        {"  Stream #0:0: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 500x500, 90k tbr\n"
         "  Stream #0:1: Video: h264, yuv420p, 64x48",
         500, 500, 0, ""},
        {"  Stream #0:0: Video: h264, yuv420p, 0x0\n  Stream #0:1: Audio: aac, Hz, mono", 0, 0, 0, ""},
        {"nothing ffmpeg would print", 0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.probe);
        // The reader fills an object that the caller owns, so each row starts with a new one; a
        // value left from the row before could pass for one that was found.
        StreamCodecs c;
        read_stream_details_from_probe(r.probe, c);
        EXPECT_EQ(c.width, r.width);
        EXPECT_EQ(c.height, r.height);
        EXPECT_EQ(c.sample_rate, r.rate);
        EXPECT_EQ(c.channel_layout, r.layout);
        EXPECT_EQ(c.frame_rate, r.frame_rate);
    }
}

TEST(StreamCodecProbe, ARunOfSeveralInputsDescribesEachInItsOwnSection) {
    // Sections run from one "Input #" line to the next, and "Output #0" closes the last. The vp9
    // before the first input and the 1920x1080 after the output line must therefore show up in no
    // input.
    const std::string description =
        "[mov,mp4 @ 0x55] a warning before the first input: Video: vp9\n"
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:a.mp4':\n"
        "  Duration: 00:00:04.00, start: 0.000000, bitrate: 90 kb/s\n"
        "  Stream #0:0(und): Video: h264 (High), yuv420p, 320x240, 10 fps\n"
        "  Stream #0:1(und): Audio: aac (LC), 44100 Hz, stereo, fltp\n"
        "Input #1, matroska,webm, from 'file:b.mkv':\n"
        "  Duration: 00:00:06.50, start: 0.000000, bitrate: 80 kb/s\n"
        "  Stream #1:0: Video: hevc (Main), yuv420p, 640x480\n"
        "Input #2, concat, from 'file:list':\n"
        "  Duration: N/A, start: 0.000000, bitrate: 90 kb/s\n"
        // Logged while a later input opens: it names that input's stream, not this one's.
        "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x57] Could not find codec parameters for stream 0 (Video: h264 (avc1 / "
        "0x31637661), none, 1280x720): unspecified pixel format\n"
        "Output #0, mp4, to 'file:out.mp4':\n"
        "  Stream #0:0: Video: h264, yuv420p, 1920x1080\n";
    const std::vector<StreamCodecs> inputs = read_inputs_from_description(description);
    // This has to be an ASSERT, because the checks below index up to inputs[2].
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].video, "h264");
    EXPECT_EQ(inputs[0].audio, "aac");
    EXPECT_EQ(inputs[0].width, 320u);
    EXPECT_EQ(inputs[0].sample_rate, 44100u);
    // "00:00:04.00" becomes 4.0 seconds. Exact comparison works here and for 6.5 because binary
    // floating point holds both values exactly.
    EXPECT_EQ(inputs[0].duration, 4.0);
    // The second input's section ends where the next begins: its sound is not the first's.
    EXPECT_EQ(inputs[1].video, "hevc");
    EXPECT_EQ(inputs[1].audio, "");
    EXPECT_EQ(inputs[1].width, 640u);
    EXPECT_EQ(inputs[1].duration, 6.5);
    EXPECT_EQ(inputs[2].video, "");
    // "N/A" must give no duration at all, not a duration of zero.
    EXPECT_FALSE(inputs[2].duration);
    // A line that starts with "Input" but has no "#" opens no section, and an "Input #0" after the
    // output line comes too late to count.
    EXPECT_TRUE(read_inputs_from_description("Input ended early\nOutput #0, mp4\nInput #0, x").empty());
}

// Both codecs have to suit the container. An empty audio codec means a silent clip and is accepted
// (MP4 with hevc), while an empty video codec is refused even for MKV. Container names match by
// exact case, so "mp4" is refused where "MP4" is allowed.
TEST(StreamCopyRule, FollowsTheContainerTable) {
    struct Case {
        const char* target;
        const char* video;
        const char* audio;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{
             {"MP4", "h264", "aac", true},
             {"MP4", "hevc", "", true},
             {"MP4", "h264", "mp3", true},
             {"MP4", "h264", "opus", false},
             {"MP4", "vp9", "aac", false},
             {"MP4", "", "aac", false},
             {"MOV", "hevc", "aac", true},
             {"MOV", "mpeg4", "aac", false},
             {"MKV", "vp9", "opus", true},
             {"MKV", "", "flac", false},
             {"mp4", "h264", "aac", false},
             {"WEBM", "vp9", "opus", false},
             {"GIF", "h264", "", false},
         }) {
        EXPECT_EQ(check_stream_copy_allowed(c.target, c.video, c.audio), c.allowed)
            << c.target << " " << c.video << " " << c.audio;
    }
}

TEST(MediaProbes, RunFfmpegWithOnlyTheInput) {
    FakeFfmpeg fake;
    // The script ends with status 1, as ffmpeg itself does when it is given an input but no output
    // file. The probes must therefore use the printed text whatever the exit status is.
    fake.script({"err:  Duration: 00:00:07.25, start: 0", "err:  Stream #0:0: Video: vp9", "exit:1"});
    EXPECT_EQ(probe_media_duration(fake.path(), "/tmp/x:y 5%.webm"), 7.25);
    const std::vector<std::string> lead = {"-hide_banner"};
    // Builds the whole expected command line. Comparing complete lists also fixes the order, which
    // matters because ffmpeg applies input options to the "-i" that follows them.
    auto with_lead = [&](const std::string& path) {
        std::vector<std::string> all = lead;
        for (const auto& a : testing::guarded_input(path)) all.push_back(a);
        return all;
    };
    // The "file:" prefix keeps ffmpeg from taking the part of a name before a colon for a
    // protocol. args() holds the last run alone, so it is compared before the next probe starts.
    EXPECT_EQ(fake.args(), with_lead("file:/tmp/x:y 5%.webm"));
    auto codecs = probe_stream_codecs(fake.path(), "/tmp/a.webm");
    EXPECT_EQ(codecs.video, "vp9");
    EXPECT_EQ(codecs.audio, "");
    EXPECT_EQ(fake.args(), with_lead("file:/tmp/a.webm"));
}

TEST(MediaProbes, NeverFail) {
    TempDir dir;
    // No program exists at this path, so the run cannot even start; the probe answers with "no
    // duration" instead of an error.
    EXPECT_EQ(probe_media_duration(dir / "no-ffmpeg", dir / "a.mp4"), std::nullopt);
    auto codecs = probe_stream_codecs(dir / "no-ffmpeg", dir / "a.mp4");
    EXPECT_EQ(codecs.video, "");
    EXPECT_EQ(codecs.audio, "");
}

TEST(MediaProbes, DurationProbeStopsAtItsTimeLimit) {
    FakeFfmpeg fake;
    // The duration line would come after 20 seconds, far beyond the 200 ms limit passed below. The
    // 5 second bound leaves room for a slow machine, yet a probe that waited out the sleep would
    // still break it.
    fake.script({"sleep:20", "err:  Duration: 00:00:07.25, start: 0"});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_media_duration(fake.path(), "/tmp/a.mp4", std::chrono::milliseconds(200)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(MediaProbes, RealFfmpegDescribesGeneratedClips) {
    TempDir dir;
    const auto ffmpeg = testing::linked_ffmpeg();
    // A name with a colon, a space and a percent sign has to survive both the encoding run and the
    // probes.
    const auto mp4 = dir / "clip: 50%.mp4";
    const auto mkv = dir / "clip.mkv";
    const auto song = dir / "song.mp3";
    const auto wav = dir / "tone.wav";
    // The lavfi sources generate picture and sound inside ffmpeg, so no sample files are needed.
    // The 64x48 size and the 8000 Hz rate are checked again at the end of the test.
    const std::vector<std::string> video_in = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1"};
    const std::vector<std::string> audio_in = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=8000"};
    // The first list is taken by value, so video_in and audio_in stay unchanged for the later
    // clips.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    ASSERT_TRUE(testing::make_clip(
        with(with(video_in, audio_in), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                        "-shortest", ffmpeg_path_arg(mp4)})));
    ASSERT_TRUE(testing::make_clip(with(video_in, {"-c:v", "mpeg4", ffmpeg_path_arg(mkv)})));
    ASSERT_TRUE(testing::make_clip(with(audio_in, {ffmpeg_path_arg(wav)})));
    // An audio file with a cover picture.
    ASSERT_TRUE(testing::make_clip(with(with(audio_in, {"-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.1"}),
                                        {"-map", "0", "-map", "1", "-frames:v", "1", "-c:a", "libmp3lame", "-c:v",
                                         "mjpeg", "-disposition:v", "attached_pic", ffmpeg_path_arg(song)})));
    // The name says MP4 but the content is plain text, so the probes must go by what ffmpeg
    // reports and find nothing.
    dir.write("notes.mp4", "not a video at all");

    struct Case {
        std::filesystem::path file;
        std::string video, audio;
        std::optional<double> seconds;
        bool mp4_copy, mkv_copy;
    };
    // A cover picture counts as a video stream: the song reads as mjpeg with mp3, which MKV may
    // copy and MP4 may not. The wav has no video and is refused by both.
    for (const Case& c : std::vector<Case>{
             {mp4, "h264", "aac", 1.0, true, true},
             {mkv, "mpeg4", "", 1.0, false, true},
             {wav, "", "pcm_s16le", 1.0, false, false},
             {song, "mjpeg", "mp3", 1.0, false, true},
             {dir / "notes.mp4", "", "", std::nullopt, false, false},
         }) {
        SCOPED_TRACE(c.file.string());
        auto codecs = probe_stream_codecs(ffmpeg, c.file);
        EXPECT_EQ(codecs.video, c.video);
        EXPECT_EQ(codecs.audio, c.audio);
        auto seconds = probe_media_duration(ffmpeg, c.file);
        EXPECT_EQ(codecs.duration, seconds);  // the same output answers both
        // Compared on its own, because the block below is skipped when either side is empty and
        // would hide a missing duration.
        EXPECT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds && c.seconds) {
            // Encoded sound comes in whole frames: at 8000 Hz an AAC frame of 1024 samples lasts
            // 0.128 s, so a clip of one second may end a little off 1.0.
            EXPECT_NEAR(*seconds, *c.seconds, 0.2);
        }
        EXPECT_EQ(check_stream_copy_allowed("MP4", codecs.video, codecs.audio), c.mp4_copy);
        EXPECT_EQ(check_stream_copy_allowed("MKV", codecs.video, codecs.audio), c.mkv_copy);
    }

    // A relative name that looks like a protocol is still a plain file.
    auto cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back straight after the
    // probe, before the checks and before any later test.
    std::filesystem::current_path(dir.path());
    auto relative = probe_stream_codecs(ffmpeg, "clip: 50%.mp4");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(relative.video, "h264");
    EXPECT_EQ(relative.width, 64u);
    EXPECT_EQ(relative.height, 48u);
    EXPECT_EQ(relative.sample_rate, 8000u);
    EXPECT_EQ(relative.channel_layout, "mono");
}

}  // namespace
}  // namespace corvalind
