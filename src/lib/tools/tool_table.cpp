/*
 * Holds the tools of each file family as one constant table and answers lookups by walking it from
 * the top. The rows live as long as the program, so row pointers, spans and labels handed out from
 * here stay valid and need no lock. The order of the rows is the order in which labels come back,
 * so moving a row moves the tool in the offer. An unknown family gives a null row or an empty
 * list, not an error.
 */
#include "lib/tools/tool_table.hpp"

#include "lib/jobs/job_tool_labels.hpp"

namespace corvalind {
namespace {

using enum ToolHalf;
using enum ToolRoute;
using enum ToolForm;

// Compress, Snapshot and Edit Tags of video and audio ask with a form, though
// they run on each file alone like the per-file tools beside them.
constexpr ToolRow k_tools[] = {
    {"image", "Crop", First, EditorTool, None, "crop"},
    {"image", "Add BG", First, EditorTool, None, "bg"},
    {"image", k_tool_compress, First, EditorTool, None, "compress"},
    {"image", "Redact", First, EditorTool, None, "redact"},
    {"image", "Resize", First, EditorTool, None, "resize"},
    {"image", "Adjust", First, EditorTool, None, "adjust"},
    {"image", "Annotate", First, EditorTool, None, "annotate"},
    {"image", k_tool_metadata, First, MetadataClean, None, ""},
    {"image", "QR", First, QrRead, None, ""},
    {"image", k_tool_tags, First, FormTool, Tags, ""},
    {"image", k_tool_join, First, FormTool, ImageJoin, ""},

    {"pdf", k_tool_split, First, PerFileTool, None, ""},
    {"pdf", k_tool_merge, First, FormTool, None, ""},
    {"pdf", k_tool_pages, First, FormTool, Pages, ""},
    {"pdf", k_tool_compress, First, FormTool, PdfCompress, ""},

    {"video", k_tool_mute, First, PerFileTool, None, ""},
    {"video", k_tool_snapshot, First, FormTool, Snapshot, ""},
    {"video", k_tool_metadata, First, PerFileTool, None, ""},
    {"video", k_tool_compress, First, FormTool, SizeCompress, ""},
    {"video", k_tool_edit_tags, First, FormTool, Tags, ""},
    {"video", k_tool_trim, Second, FormTool, Trim, ""},
    {"video", k_tool_split_at, Second, FormTool, SplitAt, ""},
    {"video", k_tool_speed, Second, FormTool, Speed, ""},
    {"video", k_tool_join, Second, FormTool, None, ""},

    {"audio", k_tool_compress, First, FormTool, SizeCompress, ""},
    {"audio", k_tool_metadata, First, PerFileTool, None, ""},
    {"audio", k_tool_normalize, First, PerFileTool, None, ""},
    {"audio", k_tool_visualize, First, PerFileTool, None, ""},
    {"audio", k_tool_channels, First, PerFileTool, None, ""},
    {"audio", k_tool_edit_tags, First, FormTool, Tags, ""},
    {"audio", k_tool_trim, Second, FormTool, Trim, ""},
    {"audio", k_tool_bleep, Second, FormTool, Bleep, ""},

    {"archive", k_tool_extract, First, PerFileTool, None, ""},
};

}  // namespace

std::span<const ToolRow> tool_table() { return k_tools; }

// Both parts must match because families share labels: the compress label leads to an editor panel
// for "image", to the PdfCompress form for "pdf" and to SizeCompress for "video" and "audio".
const ToolRow* find_tool_row(std::string_view family, std::string_view label) {
    for (const ToolRow& row : k_tools)
        if (row.family == family && row.label == label) return &row;
    return nullptr;
}

// Editor rows carry the form None, so the route has to be tested as well. A FormTool row alone is
// not enough: the pdf merge row and the video join row have no form and give false.
bool opens_window(const ToolRow& row) { return row.route == ToolRoute::EditorTool || row.form != ToolForm::None; }

// For "video" and Second this gives trim, split at, speed and join. "image", "pdf" and "archive"
// have no Second rows, so their second list is empty.
std::vector<std::string_view> tool_labels_of(std::string_view family, ToolHalf half) {
    std::vector<std::string_view> labels;
    for (const ToolRow& row : k_tools)
        if (row.family == family && row.half == half) labels.push_back(row.label);
    return labels;
}

}  // namespace corvalind
