#pragma once
// Which dropped paths belong to a file family: the extension lists of the
// families that go by extension, archives by their name. The wheel offers
// segments by them and every job keeps its files by them.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

using LabelList = std::span<const std::string_view>;

// The extensions of each family that goes by extension alone.
inline constexpr std::string_view image_extensions[] = {"png",  "jpg",  "bmp",  "tif",  "gif",  "ico", "svg",
                                                        "jpeg", "webp", "tiff", "heic", "heif", "avif"};
inline constexpr std::string_view pdf_extensions[] = {"pdf"};
inline constexpr std::string_view doc_extensions[] = {"md", "txt", "docx", "epub"};
inline constexpr std::string_view sheet_extensions[] = {"csv", "tsv"};
inline constexpr std::string_view sub_extensions[] = {"srt", "vtt"};
inline constexpr std::string_view video_extensions[] = {"mp4", "mov", "mkv", "avi", "wmv",  "m4v",  "flv",
                                                        "mpg", "3gp", "mts", "ts",  "webm", "mpeg", "m2ts"};
inline constexpr std::string_view audio_extensions[] = {"mp3", "m4a", "wav",  "ogg",  "aif",
                                                        "wma", "aac", "flac", "opus", "aiff"};

// The extension set named by a family ("image", "pdf", "doc", "sheet",
// "sub", "video", "audio"); empty for any other family.
LabelList family_extensions(std::string_view family);

// The paths a job of `family` takes, in their order: by the family's
// extension set, archives by their name; none for any other family.
std::vector<std::filesystem::path> keep_family_paths(const std::vector<std::filesystem::path>& paths,
                                                     std::string_view family);

}  // namespace corvalind
