#pragma once
// What the wheel offers for a dragged file: its family, the conversion
// targets, the tool list and the file actions. Labels are plain English
// texts that the dispatch and the jobs compare exactly; pages translate them.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lib/app/state.hpp"
#include "lib/families/family_paths.hpp"

namespace corvalind {

inline constexpr std::string_view k_family_folders = "Folders";
inline constexpr std::string_view k_family_cant_prefix = "Can't convert .";

inline constexpr std::string_view image_targets[] = {"JPG", "PNG", "WEBP", "AVIF", "BMP", "TIFF", "ICO", "PDF"};
inline constexpr std::string_view video_targets[] = {"MP4", "MOV", "MKV", "WEBM", "AVI", "WMV", "GIF", "MP3"};
inline constexpr std::string_view audio_targets[] = {"MP3", "M4A", "WAV", "FLAC", "OGG", "OPUS", "AIFF", "WMA"};
inline constexpr std::string_view pdf_targets[] = {"PNG", "JPG", "TXT", "DOCX", "EPUB"};
inline constexpr std::string_view archive_targets[] = {"ZIP", "TAR", "GZ"};

inline constexpr std::string_view file_actions[] = {"Copy", "Copy path", "Move to", "Copy to", "Terminal", "Show"};

struct DraggedFamily {
    std::string family;
    std::vector<std::string> targets;
    friend bool operator==(const DraggedFamily&, const DraggedFamily&) = default;
};

// Folders by their own attributes (a link to a folder is not one); paths
// whose attributes cannot be read go by their extension.
DraggedFamily classify_dragged_path(const std::filesystem::path& path);

std::vector<std::string> document_targets_for_extension(std::string_view ext);
std::vector<std::string> video_targets_for_extension(std::string_view ext);
std::vector<std::string> audio_targets_for_extension(std::string_view ext);
// The image list without the source's own format.
std::vector<std::string> image_targets_for_extension(std::string_view ext);
bool target_equals_extension(std::string_view label, std::string_view ext);

std::vector<std::string> strs_to_strings(LabelList labels);
std::vector<std::string> collect_tool_labels(LabelList first, LabelList second);
// The tool table's labels of the family: its first half, then its second.
std::vector<std::string> tools_for_family(std::string_view family);

nlohmann::json serialize_segment_labels(const std::vector<std::string>& labels);

std::string_view wheel_mode_name(WheelMode mode);  // "formats", "tools", "actions"

// A catalogue text still to be translated: its key and one placeholder.
struct CatalogueRef {
    std::string key;
    std::string param_name;
    std::string param_value;
    friend bool operator==(const CatalogueRef&, const CatalogueRef&) = default;
};

// The key of a family's display name ({e} for "Can't convert ."); nothing
// (empty key) for a family text that is shown unchanged.
CatalogueRef family_display_ref(std::string_view family);

struct WheelSegmentChoice {
    std::vector<std::string> segs;
    std::string note_key;  // "" when there are segments or no note applies
};

// The segments of the mode and, when there are none, which note says why.
WheelSegmentChoice choose_wheel_segments(WheelMode mode, std::string_view family,
                                         const std::vector<std::string>& targets);

}  // namespace corvalind
