#pragma once
// Opening the windows that tools work in: the editor for the picture tools,
// the tool window with its form for the tools that ask before they run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lib/app/app.hpp"

namespace corvalind {

// Starts the tool job of `tool` over `paths` with the form's values.
using StartToolJob = std::function<void(const AppHandle&, std::string tool, std::string family,
                                        std::vector<std::filesystem::path>, nlohmann::json params)>;
// The tool form's clip-length probe; `done` gets the length or nothing, on any thread.
using ProbeDuration = std::function<void(std::filesystem::path, std::function<void(std::optional<double>)> done)>;

// Registers `picture`, tells the pages which editor tool opens on it and
// presents the editor. Nothing happens without an editor window.
void open_editor_tool(const AppHandle& app, const std::filesystem::path& picture, std::string_view label);

// A tool without a form starts its job at once; otherwise the request is
// stored, the first file's clip length probed, and the form sent to the tool
// window on the main thread.
void open_tool_form(const AppHandle& app, std::vector<std::filesystem::path> paths, const std::string& label,
                    const std::string& family, const StartToolJob& tool_job, const ProbeDuration& probe_duration);

// The tool window fitted to the form its page measured (`form_height`, CSS
// pixels, its 6 px margins included): 380 wide, 150 to 720 high, and shaped
// to the card alone, so that without a compositor neither the margin round
// the card nor its round corners cover the desktop in black.
double tool_window_height(double form_height);
platform::WindowShape tool_window_shape(double scale, double form_height);
void resize_tool_window(const AppHandle& app, double form_height);

// On the main thread once the clip length is known: the form goes to the
// tool window, unless the request was answered or replaced meanwhile.
void show_tool_form(const AppHandle& app, const PendingToolRequest& request, std::optional<double> duration);

}  // namespace corvalind
