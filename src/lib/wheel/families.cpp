/*
 * Decides what the wheel shows for a dragged path. classify_dragged_path sorts the path into a
 * family and lists the formats it can become; choose_wheel_segments then turns mode, family and
 * targets into labels, or a note when there are none. The family travels as plain text between
 * these steps, so its spelling must match in the classification, the tool table and the display
 * names.
 */
#include "lib/wheel/families.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_names.hpp"
#include "base/text_case.hpp"
#include "lib/jobs/document_targets.hpp"
#include "lib/tools/tool_table.hpp"

namespace corvalind {
namespace {

bool one_of(std::string_view ext, LabelList list) { return std::find(list.begin(), list.end(), ext) != list.end(); }

// The size test guards the subtraction, which would wrap round for a text shorter than the tail.
bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The archive names the archive tools accept: zip, tar, tar.gz, tgz, gz.
bool is_archive_name(const std::filesystem::path& path) {
    // Works on the whole lowered name, so "Backup.TAR.GZ" matches.
    const std::string name = ascii_lower(path.filename().string());
    for (std::string_view tail : {".zip", ".tar", ".tar.gz", ".tgz", ".gz"})
        if (ends_with(name, tail)) return true;
    return false;
}

// symlink_status does not follow links, so a link to a folder is not a directory here and is
// classified by its name.
bool is_real_directory(const std::filesystem::path& path, bool& readable) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    readable = !ec && status.type() != std::filesystem::file_type::not_found;
    return readable && status.type() == std::filesystem::file_type::directory;
}

// Keeps the table's order and leaves out the labels that `is_own` matches with the file's own
// extension.
std::vector<std::string> without_own_format(LabelList table, std::string_view ext,
                                            bool (*is_own)(std::string_view, std::string_view)) {
    std::vector<std::string> out;
    for (auto label : table)
        if (!is_own(label, ext)) out.emplace_back(label);
    return out;
}

// Brings the two spellings of one format together: for "jpeg" the label "JPG" is left out, for
// "tif" the label "TIFF". `ext` must already be in lower case, as only the label is lowered.
bool image_label_is_extension(std::string_view label, std::string_view ext) {
    const std::string_view own = ext == "jpeg" ? "jpg" : ext == "tif" ? "tiff" : ext;
    return ascii_lower(label) == own;
}

}  // namespace

// Treats an m4v file as MP4 and an aif file as AIFF already, so neither is offered its own format.
// The pairs work one way: label "m4v" does not equal extension "mp4".
bool target_equals_extension(std::string_view label, std::string_view ext) {
    const std::string lowered = ascii_lower(label);
    if (lowered == ext) return true;
    return (lowered == "mp4" && ext == "m4v") || (lowered == "aiff" && ext == "aif");
}

std::vector<std::string> image_targets_for_extension(std::string_view ext) {
    return without_own_format(image_targets, ext, image_label_is_extension);
}

std::vector<std::string> video_targets_for_extension(std::string_view ext) {
    return without_own_format(video_targets, ext, target_equals_extension);
}

std::vector<std::string> audio_targets_for_extension(std::string_view ext) {
    return without_own_format(audio_targets, ext, target_equals_extension);
}

std::vector<std::string> document_targets_for_extension(std::string_view ext) { return document_targets_of(ext); }

std::vector<std::string> strs_to_strings(LabelList labels) { return {labels.begin(), labels.end()}; }

std::vector<std::string> collect_tool_labels(LabelList first, LabelList second) {
    auto out = strs_to_strings(first);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// The first match wins, so the order matters. Folders are tested before any extension: a folder
// called "photos.zip" is a folder, not an archive. A path that cannot be read still goes on and is
// judged by its name.
DraggedFamily classify_dragged_path(const std::filesystem::path& path) {
    bool readable = false;
    if (is_real_directory(path, readable)) return {std::string(k_family_folders), {}};
    const std::string ext = extension_ascii_lowered(path);
    if (one_of(ext, image_extensions)) return {"image", image_targets_for_extension(ext)};
    if (ext == "pdf") return {"pdf", strs_to_strings(pdf_targets)};
    if (one_of(ext, doc_extensions)) return {"doc", document_targets_for_extension(ext)};
    if (one_of(ext, sheet_extensions)) return {"sheet", document_targets_for_extension(ext)};
    if (one_of(ext, video_extensions)) return {"video", video_targets_for_extension(ext)};
    if (one_of(ext, audio_extensions)) return {"audio", audio_targets_for_extension(ext)};
    if (is_archive_name(path)) return {"archive", strs_to_strings(archive_targets)};
    if (one_of(ext, sub_extensions)) return {"sub", document_targets_for_extension(ext)};
    // The extension is carried inside the family text, where family_display_ref cuts it out again;
    // without an extension only the prefix remains.
    return {std::string(k_family_cant_prefix) + ext, {}};
}

std::vector<std::string> tools_for_family(std::string_view family) {
    return collect_tool_labels(tool_labels_of(family, ToolHalf::First), tool_labels_of(family, ToolHalf::Second));
}

// Starting from an array makes an empty list serialize as [] rather than null.
nlohmann::json serialize_segment_labels(const std::vector<std::string>& labels) {
    auto out = nlohmann::json::array();
    for (const auto& label : labels) out.push_back(label);
    return out;
}

std::string_view wheel_mode_name(WheelMode mode) {
    switch (mode) {
        case WheelMode::Tools:
            return "tools";
        case WheelMode::Actions:
            return "actions";
        default:
            return "formats";
    }
}

// The refused family passes its extension along as the value for "e"; the known ones only get a
// key, such as "fam.image". An unknown family gives an empty reference.
CatalogueRef family_display_ref(std::string_view family) {
    if (family.starts_with(k_family_cant_prefix))
        return {"fam.cant", "e", std::string(family.substr(k_family_cant_prefix.size()))};
    if (family == k_family_folders) return {"fam.folders", {}, {}};
    for (std::string_view known : {"image", "pdf", "doc", "sheet", "sub", "video", "audio", "archive"})
        if (family == known) return {"fam." + std::string(known), {}, {}};
    return {};
}

// Each mode reads only what it needs: tools look at the family, actions at neither argument,
// formats at the targets. An empty tool or target list comes back with a note key in place of
// labels.
WheelSegmentChoice choose_wheel_segments(WheelMode mode, std::string_view family,
                                         const std::vector<std::string>& targets) {
    switch (mode) {
        case WheelMode::Tools: {
            auto tools = tools_for_family(family);
            if (tools.empty()) return {{}, "note.no_tools"};
            return {std::move(tools), {}};
        }
        case WheelMode::Actions:
            return {strs_to_strings(file_actions), {}};
        default:
            if (targets.empty()) return {{}, "note.alt"};
            return {targets, {}};
    }
}

}  // namespace corvalind
