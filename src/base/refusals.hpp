#pragma once
// The refusals the program words for the user: a check of its own on a
// tool's parameters, on the number of files or on what a file holds, never
// a library's text. Each has its catalogue key of the `refuse.` family and
// its English text with "{name}" placeholders. A tool or converter fails
// with the filled text, alone or in a frame that names the file ("Couldn't
// extract {file}: {refusal}."); the failure texts recognise it again (the
// whole reason, each placeholder standing for any text) and show it in the
// user's language with the same values.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/placeholders.hpp"

namespace corvalind {

struct Refusal {
    std::string_view key;
    std::string_view text;  // English
};

// clang-format off
inline constexpr Refusal k_refuse_merge_count{"refuse.merge_count", "Merge needs two or more PDFs."};
inline constexpr Refusal k_refuse_pages_range{"refuse.pages_range",
                                              "Give a page range like \"1-3,5\" \u2014 {name} has {n} pages."};
inline constexpr Refusal k_refuse_pages_range_one{"refuse.pages_range_one",
                                                  "Give a page range like \"1-3,5\" \u2014 {name} has 1 page."};
inline constexpr Refusal k_refuse_join_images{"refuse.join_images", "Join needs at least 2 images"};
inline constexpr Refusal k_refuse_join_videos{"refuse.join_videos", "Join needs at least 2 videos"};
inline constexpr Refusal k_refuse_trim_times{"refuse.trim_times", "Trim needs start/end seconds"};
inline constexpr Refusal k_refuse_trim_order{"refuse.trim_order", "Trim needs 0 \u2264 start < end"};
inline constexpr Refusal k_refuse_trim_start{"refuse.trim_start", "Trim needs a start inside the {d}s clip"};
inline constexpr Refusal k_refuse_split_time{"refuse.split_time", "Split At needs an at time in seconds"};
inline constexpr Refusal k_refuse_split_point{"refuse.split_point", "Split At needs a point inside the clip"};
inline constexpr Refusal k_refuse_speed_factor{"refuse.speed_factor", "Speed needs a factor"};
inline constexpr Refusal k_refuse_speed_range{"refuse.speed_range", "Speed factor must be 0.25\u20134.0"};
inline constexpr Refusal k_refuse_snapshot_time{"refuse.snapshot_time", "Snapshot needs a frame time in seconds"};
inline constexpr Refusal k_refuse_snapshot_inside{"refuse.snapshot_inside",
                                                  "Snapshot needs a time inside the {d}s clip"};
inline constexpr Refusal k_refuse_bleep_times{"refuse.bleep_times", "Bleep needs at/dur seconds"};
inline constexpr Refusal k_refuse_bleep_range{"refuse.bleep_range", "Bleep needs at \u2265 0 and dur > 0"};
inline constexpr Refusal k_refuse_bleep_past_end{"refuse.bleep_past_end", "Bleep point is past the end of the file"};
inline constexpr Refusal k_refuse_tag_fields{"refuse.tag_fields", "Edit Tags needs fields (title/artist/comment)"};
inline constexpr Refusal k_refuse_metadata_size{"refuse.metadata_size", "metadata is too large"};
inline constexpr Refusal k_refuse_not_smaller{"refuse.not_smaller", "Compress can't make it any smaller"};
inline constexpr Refusal k_refuse_no_glyph{"refuse.no_glyph", "no installed font has a glyph for {code}"};
// What a file holds or what a format can hold.
inline constexpr Refusal k_refuse_too_many_fields{"refuse.too_many_fields", "metadata has too many fields"};
inline constexpr Refusal k_refuse_not_tiff{"refuse.not_tiff", "not a TIFF"};
inline constexpr Refusal k_refuse_not_jpeg{"refuse.not_jpeg", "not a JPEG"};
inline constexpr Refusal k_refuse_tiff_images{"refuse.tiff_images", "EXIF edit can't keep every image of this TIFF."};
inline constexpr Refusal k_refuse_exif_formats{"refuse.exif_formats", "EXIF edit only supported on JPEG/TIFF."};
inline constexpr Refusal k_refuse_archive_empty{"refuse.archive_empty", "the archive is empty"};
inline constexpr Refusal k_refuse_file_and_folder{"refuse.file_and_folder",
                                                  "the archive holds {name} both as a file and as a folder"};
inline constexpr Refusal k_refuse_not_pdf{"refuse.not_pdf", "it isn't a PDF"};
inline constexpr Refusal k_refuse_no_text{"refuse.no_text", "there's no text in it"};
inline constexpr Refusal k_refuse_bmp_size{"refuse.bmp_size", "BMP can't hold a picture this large"};
inline constexpr Refusal k_refuse_gif_size{"refuse.gif_size", "GIF can't hold a picture wider or higher than 65535 px"};
inline constexpr Refusal k_refuse_ico_size{"refuse.ico_size", "ICO pictures can be at most 256 \u00d7 256 px."};
inline constexpr Refusal k_refuse_webp_size{"refuse.webp_size",
                                            "The picture is too large for WebP (16383 px a side at most)."};
inline constexpr Refusal k_refuse_joined_size{"refuse.joined_size", "Joined image is too large to save"};
inline constexpr Refusal k_refuse_video_duration{"refuse.video_duration", "can't size the video: unreadable duration"};
inline constexpr Refusal k_refuse_audio_duration{"refuse.audio_duration", "can't size the audio: unreadable duration"};
inline constexpr Refusal k_refuse_split_duration{"refuse.split_duration", "Split At can't read the video's duration"};
inline constexpr Refusal k_refuse_ffmpeg_empty{"refuse.ffmpeg_empty", "ffmpeg wrote an empty output"};
inline constexpr Refusal k_refuse_lone_surrogate{"refuse.lone_surrogate", "invalid utf-16: lone surrogate found"};
inline constexpr Refusal k_refuse_docx_no_document{"refuse.docx_no_document", "specified file not found in archive"};
inline constexpr Refusal k_refuse_not_utf8{"refuse.invalid_text", "stream did not contain valid UTF-8"};
inline constexpr Refusal k_refuse_zip_too_large{"refuse.zip_too_large",
                                                "invalid Zip archive: too large for a ZIP without ZIP64 records"};
inline constexpr Refusal k_refuse_tar_member_size{"refuse.tar_member_size", "file too large for a tar member"};
inline constexpr Refusal k_refuse_tar_member_grew{"refuse.tar_member_grew", "a tar member grew past its recorded size"};
inline constexpr Refusal k_refuse_tar_member_shrank{"refuse.tar_member_shrank",
                                                    "a tar member ended short of its recorded size"};
// clang-format on

// The frames a converter words its refusal in, each followed by the file's name, ": ", the refusal and ".".
inline constexpr std::string_view k_refusal_frames[] = {"Couldn't convert ", "Couldn't extract ", "Couldn't read ",
                                                        "Can't merge "};

// Every refusal above, for the failure texts.
std::span<const Refusal> refusal_table();

// The refusal's English text with its placeholders filled.
std::string refusal_text(const Refusal& refusal, std::initializer_list<Placeholder> values = {});

// The refusal whose text, filled with some values, is the whole `reason`,
// with those values; nothing when the reason is no refusal's.
struct RecognisedRefusal {
    std::string_view key;
    std::vector<std::pair<std::string, std::string>> values;  // placeholder name, value
};
std::optional<RecognisedRefusal> recognise_refusal(std::string_view reason);

}  // namespace corvalind
