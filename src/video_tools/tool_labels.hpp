#pragma once
// The wheel labels the video and audio runners answer to. The wheel's tool
// table names its rows by these same constants, so each label is spelled
// once for both floors.

#include <string_view>

namespace corvalind {

inline constexpr std::string_view k_tool_mute = "Mute";
inline constexpr std::string_view k_tool_snapshot = "Snapshot";
inline constexpr std::string_view k_tool_metadata = "Metadata";
inline constexpr std::string_view k_tool_compress = "Compress";
inline constexpr std::string_view k_tool_edit_tags = "Edit Tags";
inline constexpr std::string_view k_tool_trim = "Trim";
inline constexpr std::string_view k_tool_split_at = "Split At";
inline constexpr std::string_view k_tool_speed = "Speed";
inline constexpr std::string_view k_tool_join = "Join";
inline constexpr std::string_view k_tool_normalize = "Normalize";
inline constexpr std::string_view k_tool_visualize = "Visualize";
inline constexpr std::string_view k_tool_channels = "Channels";
inline constexpr std::string_view k_tool_bleep = "Bleep";

}  // namespace corvalind
