/*
 * Filters the tool table down to its editor rows and finds one of them by label.
 */
#include "lib/editor/editor_tools.hpp"

#include <vector>

#include "lib/tools/tool_table.hpp"

namespace corvalind {

std::span<const EditorTool> editor_tools() {
    // Built on the first call and never changed afterwards, so the returned span stays valid.
    static const std::vector<EditorTool> tools = [] {
        std::vector<EditorTool> out;
        for (const ToolRow& row : tool_table())
            if (row.route == ToolRoute::EditorTool) out.push_back({row.label, row.editor_panel});
        return out;
    }();
    return tools;
}

std::optional<EditorTool> find_editor_tool(std::string_view label) {
    for (const EditorTool& tool : editor_tools())
        if (tool.label == label) return tool;
    return std::nullopt;
}

}  // namespace corvalind
