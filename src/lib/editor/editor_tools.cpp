#include "lib/editor/editor_tools.hpp"

namespace corvalind {

namespace {

constexpr EditorTool k_editor_tools[] = {
    {"Crop", "crop"},     {"Add BG", "bg"},           {"Redact", "redact"},     {"Resize", "resize"},
    {"Adjust", "adjust"}, {"Annotate", "annotate"}, {"Compress", "compress"},
};

}  // namespace

std::span<const EditorTool> editor_tools() { return k_editor_tools; }

std::optional<EditorTool> find_editor_tool(std::string_view label) {
    for (const EditorTool& tool : k_editor_tools)
        if (tool.label == label) return tool;
    return std::nullopt;
}

}  // namespace corvalind
