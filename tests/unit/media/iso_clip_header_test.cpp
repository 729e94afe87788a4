// Clip headers read without ffmpeg, on clips the real ffmpeg made here.

#include "media/iso_clip_header.hpp"

#include "media_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class IsoClipHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::linked_ffmpeg())) GTEST_SKIP() << "no ffmpeg";
    }

    // A clip of `seconds` with a tone, its picture `size`, and `codecs` for its streams.
    fs::path clip(const std::string& name, const std::string& size, int seconds, const Args& codecs) {
        const fs::path path = dir.path() / name;
        Args args = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10:duration=" + std::to_string(seconds),
                     "-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)};
        args.insert(args.end(), codecs.begin(), codecs.end());
        args.insert(args.end(), {"-shortest", path.string()});
        EXPECT_TRUE(testing::make_clip(args)) << name;
        return path;
    }

    testing::TempDir dir;
};

const Args k_h264_aac = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};

TEST_F(IsoClipHeaderTest, TellsTheStreamsAndLengthAndWhetherTwoClipsAgree) {
    const fs::path a = clip("a.mp4", "96x64", 2, k_h264_aac);
    Args front = k_h264_aac;
    front.insert(front.end(), {"-movflags", "+faststart"});
    const fs::path same_at_front = clip("b.mp4", "96x64", 3, front);
    const fs::path larger = clip("c.mp4", "128x96", 2, k_h264_aac);
    const fs::path mp3 = clip("d.mp4", "96x64", 2, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libmp3lame"});
    const fs::path pcm = clip("e.mov", "96x64", 2, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"});
    const fs::path silent = dir.path() / "f.mp4";
    ASSERT_TRUE(testing::make_clip({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=2", "-c:v", "libx264",
                                    "-preset", "ultrafast", silent.string()}));

    const auto ha = read_iso_clip_header(a);
    ASSERT_TRUE(ha);
    EXPECT_EQ(ha->video, "h264");
    EXPECT_EQ(ha->audio, "aac");
    EXPECT_EQ(ha->video_tracks, 1u);
    EXPECT_EQ(ha->audio_tracks, 1u);
    EXPECT_NEAR(ha->duration, 2.0, 0.1);

    // The same encoding, its header at the front and a second longer: the same descriptions.
    const auto hb = read_iso_clip_header(same_at_front);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->video_description, ha->video_description);
    EXPECT_EQ(hb->audio_description, ha->audio_description);
    EXPECT_NEAR(hb->duration, 3.0, 0.1);

    const auto hc = read_iso_clip_header(larger);
    ASSERT_TRUE(hc);
    EXPECT_NE(hc->video_description, ha->video_description);
    EXPECT_EQ(hc->audio_description, ha->audio_description);

    const auto hd = read_iso_clip_header(mp3);
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->audio, "mp3");
    const auto he = read_iso_clip_header(pcm);
    ASSERT_TRUE(he);
    EXPECT_EQ(he->video, "h264");
    EXPECT_NE(he->audio, "aac");
    EXPECT_NE(he->audio, "mp3");
    const auto hf = read_iso_clip_header(silent);
    ASSERT_TRUE(hf);
    EXPECT_EQ(hf->audio_tracks, 0u);
    EXPECT_EQ(hf->audio, "");
    EXPECT_TRUE(hf->audio_description.empty());
}

TEST_F(IsoClipHeaderTest, AnythingButAWholeIsoFileHasNoHeader) {
    const fs::path mp4 = clip("a.mp4", "96x64", 2, k_h264_aac);
    const fs::path mkv = clip("a.mkv", "96x64", 2, k_h264_aac);
    std::ifstream in(mp4, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(dir.path() / name, std::ios::binary) << content;
        return dir.path() / name;
    };
    EXPECT_FALSE(read_iso_clip_header(mkv));
    EXPECT_FALSE(read_iso_clip_header(write("empty.mp4", "")));
    EXPECT_FALSE(read_iso_clip_header(dir.path() / "missing.mp4"));
    EXPECT_FALSE(read_iso_clip_header(dir.path()));
    // Cut anywhere inside its last box (the header, as ffmpeg writes it by default), the file has none.
    const std::size_t moov = bytes.rfind("moov") - 4;
    for (std::size_t cut : {moov + 4, moov + 8, moov + 100, bytes.size() - 1})
        EXPECT_FALSE(read_iso_clip_header(write("cut.mp4", bytes.substr(0, cut)))) << cut;
    // Every cut of the movie box's content reads as something or nothing, never past its end.
    const std::string_view movie = std::string_view(bytes).substr(moov + 8);
    ASSERT_TRUE(read_iso_movie_box(movie));
    for (std::size_t size = 0; size < movie.size(); ++size) {
        // A buffer of exactly that size, so that a read past it is caught.
        std::unique_ptr<char[]> cut(new char[std::max<std::size_t>(size, 1)]);
        std::memcpy(cut.get(), movie.data(), size);
        (void)read_iso_movie_box(std::string_view(cut.get(), size));
    }
}

}  // namespace
}  // namespace corvalind
