#include "lib/tools/tool_window.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/file_names.hpp"
#include "base/utf8.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/tools/tool_forms.hpp"
#include "lib/tools/tool_table.hpp"

namespace corvalind {
namespace {

using Paths = std::vector<std::filesystem::path>;

constexpr std::string_view k_title_prefix = "Corvalind — ";

std::string_view editor_panel_for(std::string_view label) {
    const ToolRow* row = find_tool_row("image", label);
    return row ? row->editor_panel : std::string_view();
}

bool same_request(const PendingToolRequest& a, const PendingToolRequest& b) {
    return a.tool == b.tool && a.family == b.family && a.paths == b.paths;
}

// The window a tool opened: titled by the tool's name, centred, shown and
// focused. Centred before it is shown, so it appears where it stays. Each
// failure is ignored; the next step runs anyway.
void present_tool_window(platform::Shell& shell, std::string_view window, std::string_view label) {
    (void)shell.set_title(window, std::string(k_title_prefix) + translate_tool_noun(label));
    (void)shell.center_in_work_area(window);
    (void)shell.show(window);
    (void)shell.set_focus(window);
}

constexpr double k_tool_width = 380;
constexpr double k_tool_min_height = 150;
constexpr double k_tool_max_height = 720;
// The page's card: inside a 6 px margin, with corners of radius 16.
constexpr int k_card_margin = 6;
constexpr int k_card_corner = 32;

}  // namespace

double tool_window_height(double form_height) {
    return form_height >= k_tool_min_height ? std::min(form_height, k_tool_max_height) : k_tool_min_height;
}

platform::WindowShape tool_window_shape(double scale, double form_height) {
    const double height = tool_window_height(form_height);
    // The card ends where the form does, or where the window cuts it.
    const double card_bottom = std::min(std::max(form_height, 0.0) - k_card_margin, height);
    auto px = [scale](double v) {
        return int(std::lround(v * scale));
    };
    platform::WindowShape shape;
    shape.round_rects.push_back({px(k_card_margin), px(k_card_margin), px(k_tool_width - k_card_margin),
                                 px(std::max(card_bottom, 2.0 * k_card_margin)), px(k_card_corner)});
    return shape;
}

void resize_tool_window(const AppHandle& app, double form_height) {
    platform::Shell& shell = app.shell();
    if (!shell.window_exists(window_label::tool)) return;
    (void)shell.set_size(window_label::tool, {k_tool_width, tool_window_height(form_height)});
    const double scale = shell.scale_factor(window_label::tool).value_or(1.0);
    (void)shell.set_window_shape(window_label::tool, tool_window_shape(scale, form_height));
}

void open_editor_tool(const AppHandle& app, const std::filesystem::path& picture, std::string_view label) {
    std::uint32_t id = 0;
    {
        auto s = app.state->lock();
        id = register_item_path(*s, picture.string());
    }
    // Window calls run without the lock: the shell may wait for the main
    // loop, and the pages' commands need the state meanwhile.
    platform::Shell& shell = app.shell();
    if (!shell.window_exists(window_label::editor)) return;
    nlohmann::ordered_json payload;
    payload["tool"] = editor_panel_for(label);
    payload["id"] = id;
    (void)shell.emit_to_all("cv:open-tool", payload.dump());
    present_tool_window(shell, window_label::editor, label);
}

void show_tool_form(const AppHandle& app, const PendingToolRequest& request, std::optional<double> duration) {
    {
        auto s = app.state->lock();
        if (!s->pending_tool || !same_request(*s->pending_tool, request)) return;
    }
    platform::Shell& shell = app.shell();
    if (!shell.window_exists(window_label::tool)) return;
    nlohmann::ordered_json payload;
    payload["tool"] = request.tool;
    payload["family"] = request.family;
    payload["name"] = file_name_or_default(request.paths.front());
    payload["count"] = request.paths.size();
    payload["fields"] = tool_fields_json(build_tool_fields(request.tool, request.family, duration));
    auto paths = nlohmann::ordered_json::array();
    for (const auto& p : request.paths) paths.push_back(decode_utf8_lossy(p));
    payload["paths"] = std::move(paths);
    (void)shell.emit_to_all("cv:tool-init", payload.dump());
    present_tool_window(shell, window_label::tool, request.tool);
}

void open_tool_form(const AppHandle& app, Paths paths, const std::string& label, const std::string& family,
                    const StartToolJob& tool_job, const ProbeDuration& probe_duration) {
    if (paths.empty()) return;
    if (build_tool_fields(label, family, std::nullopt).empty()) {
        tool_job(app, label, family, std::move(paths), nlohmann::json::object());
        return;
    }
    PendingToolRequest request{label, family, {}};
    for (const auto& p : paths) request.paths.push_back(p.string());
    {
        auto s = app.state->lock();
        s->pending_tool = request;
    }
    // The probe runs off the event loop under a time limit; the form follows
    // on the main thread.
    probe_duration(paths.front(), [app, request = std::move(request)](std::optional<double> duration) {
        app.shell().run_on_main([app, request, duration] { show_tool_form(app, request, duration); });
    });
}

}  // namespace corvalind
