#pragma once
// What an MP4 or MOV clip's header (its "moov" box) says of its streams,
// read without ffmpeg: starting ffmpeg alone costs more than reading every
// header of a ten-clip Join.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvalind {

struct IsoClipHeader {
    // Each kind's first track's sample description ("stsd") box, whole but
    // for its bit rates: the codec, picture size, pixel shape, sample rate,
    // channels and the codec's own setup all live in it. Empty for a kind
    // the clip lacks.
    std::string video_description;
    std::string audio_description;
    // "h264" or "hevc" when the parameter sets are in the description itself
    // (avc1, hvc1), "aac" or "mp3" for sound; else the entry's four letters.
    std::string video;
    std::string audio;
    std::uint32_t video_tracks = 0;
    std::uint32_t audio_tracks = 0;
    double duration = 0;  // the movie's, in seconds
};

// None for anything that is not a readable ISO base media file with one
// whole "moov" box (of at most 64 MiB).
std::optional<IsoClipHeader> read_iso_clip_header(const std::filesystem::path& file);

// The same from the content of a "moov" box.
std::optional<IsoClipHeader> read_iso_movie_box(std::string_view movie);

}  // namespace corvalind
