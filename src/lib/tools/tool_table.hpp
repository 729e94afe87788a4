#pragma once
// Every tool the wheel offers, one row per family and label: its place in
// the offer, where a drop on it goes, the form it asks with and the editor
// panel it opens. The offer, the dispatch, the forms and the editor's list
// are read from here. A label is also the key of its noun and verb in the
// message catalogue.

#include <span>
#include <string_view>
#include <vector>

namespace corvalind {

// Video and audio offer their tools in two fixed lists, the first before
// the second; every other family has only a first.
enum class ToolHalf { First, Second };

enum class ToolRoute { QrRead, FormTool, PerFileTool, MetadataClean, EditorTool };

// The parameter form a form tool asks with; None runs the tool at once.
enum class ToolForm { None, Trim, SplitAt, Bleep, Snapshot, Speed, PdfCompress, SizeCompress, Pages, ImageJoin, Tags };

struct ToolRow {
    std::string_view family;
    std::string_view label;
    ToolHalf half;
    ToolRoute route;
    ToolForm form;
    std::string_view editor_panel;  // the page's tool name in cv:open-tool ("bg"); "" off the editor route
};

// The rows in offer order within each family and half.
std::span<const ToolRow> tool_table();

// The row of a family's label, compared exactly; nothing for a label the
// family does not offer.
const ToolRow* find_tool_row(std::string_view family, std::string_view label);

// A drop on the tool opens a window first: the editor, or the tool window
// with the tool's form.
bool opens_window(const ToolRow& row);

// The labels of one half of a family's offer, in order.
std::vector<std::string_view> tool_labels_of(std::string_view family, ToolHalf half);

}  // namespace corvalind
