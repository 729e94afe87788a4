#pragma once
// The wheel labels the tool jobs branch on, beyond those the video and audio
// runners answer to. The wheel's tool table names its rows by these same
// constants, so each label is spelled once.

#include <string_view>

#include "video_tools/tool_labels.hpp"

namespace corvalind {

inline constexpr std::string_view k_tool_merge = "Merge";
inline constexpr std::string_view k_tool_split = "Split";
inline constexpr std::string_view k_tool_pages = "Pages";
inline constexpr std::string_view k_tool_tags = "Tags";
inline constexpr std::string_view k_tool_extract = "Extract";

}  // namespace corvalind
