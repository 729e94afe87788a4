#pragma once
// The wheel's image tools that open the editor: each label as the wheel
// shows it and the panel it opens on the page, as the tool table's editor
// rows name them.

#include <optional>
#include <span>
#include <string_view>

namespace corvalind {

struct EditorTool {
    std::string_view label;  // the wheel segment ("Add BG")
    std::string_view panel;  // the page's tool name in cv:open-tool ("bg")
};

std::span<const EditorTool> editor_tools();

// The row of a wheel label, compared exactly.
std::optional<EditorTool> find_editor_tool(std::string_view label);

}  // namespace corvalind
