/*
 * Turns the one pending tool request in the shared state into a job, or drops it. Applying takes
 * the request out under the lock, hides the window, tidies the form's parameters and hands all of
 * it to the starter. Cancelling clears the request and hides the window. Thumbnails are made only
 * while a request is pending and lists the path, so they stop once it is applied or cancelled.
 */
#include "lib/commands/tool_commands.hpp"

#include <algorithm>
#include <cmath>

#include "base/base64.hpp"
#include "base/numbers.hpp"
#include "imagefx/thumbnail.hpp"
#include "lib/app/trace.hpp"
#include "lib/jobs/tool_job.hpp"
#include "lib/tools/tool_window.hpp"

namespace corvalind {

namespace {

// JSON keeps signed and unsigned integers apart, so both are accepted: 3 passes either way, while
// -1 and 2.0 do not.
bool is_whole_non_negative(const nlohmann::json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

std::optional<PendingToolRequest> take_pending_request(const AppHandle& app) {
    auto s = app.state->lock();
    std::optional<PendingToolRequest> request = std::move(s->pending_tool);
    // A moved-from optional still holds a value, so without the reset a second apply would find an
    // emptied request and start a job for it.
    s->pending_tool.reset();
    return request;
}

void hide_tool_window(const AppHandle& app) {
    if (app.shell().window_exists(window_label::tool)) (void)app.shell().hide(window_label::tool);
}

void trace_tool_job(const std::string& tool, const std::string& family, const std::vector<std::string>& paths,
                    const nlohmann::json& params) {
    if (!trace_enabled()) return;
    nlohmann::json job = {{"tool", tool}, {"family", family}, {"paths", paths}, {"params", params}};
    // Bytes that are not UTF-8, as a path may hold, are replaced here, since a strict dump would
    // throw.
    trace_event("tool_job", "", job.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

std::vector<std::string> reorder_paths_by_indices(const std::vector<std::string>& paths,
                                                  const std::vector<std::size_t>& indices) {
    std::vector<std::string> out;
    out.reserve(indices.size());
    for (std::size_t i : indices) out.push_back(paths[i]);
    return out;
}

std::optional<std::vector<std::size_t>> join_order_from(const nlohmann::json& order, std::size_t n) {
    if (!order.is_array()) return std::nullopt;
    std::vector<std::size_t> indices;
    for (const auto& v : order)
        if (is_whole_non_negative(v)) indices.push_back(v.get<std::size_t>());
    // Entries that are not whole numbers were skipped above, so the count decides. For n = 3,
    // [2,0,1] passes; [0,0,1] has the right count but sorts to 0, 0, 1 and fails at position 1.
    if (indices.size() != n) return std::nullopt;
    std::vector<std::size_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < n; ++i)
        if (sorted[i] != i) return std::nullopt;
    return indices;
}

nlohmann::json speed_factor_from_text(std::string_view text) {
    while (!text.empty() && text.back() == 'x') text.remove_suffix(1);
    // "1.5x" gives 1.5 and "fast" gives 1.0, while "inf" does read and becomes null below, as JSON
    // has no infinity.
    const double value = parse_floating_point(text).value_or(1.0);
    if (!std::isfinite(value)) return nullptr;
    return value;
}

Status cmd_tool_apply_with(const AppHandle& app, const nlohmann::json& params, const ToolJobStarter& start) {
    std::optional<PendingToolRequest> request = take_pending_request(app);
    hide_tool_window(app);
    if (!request) return {};

    nlohmann::json job_params = params;
    std::vector<std::string> paths = std::move(request->paths);
    if (job_params.is_object()) {
        if (auto it = job_params.find("order"); it != job_params.end()) {
            if (auto order = join_order_from(*it, paths.size())) paths = reorder_paths_by_indices(paths, *order);
            // The order is removed even when it was refused; the paths then keep the order of the
            // request.
            job_params.erase(it);
        }
        if (auto it = job_params.find("factor"); it != job_params.end() && it->is_string())
            *it = speed_factor_from_text(it->get<std::string>());
    }
    // Traced before the start call, which moves the tool, the family and the parameters away.
    trace_tool_job(request->tool, request->family, paths, job_params);
    start(app, std::move(request->tool), std::move(request->family),
          std::vector<std::filesystem::path>(paths.begin(), paths.end()), std::move(job_params));
    return {};
}

Status cmd_tool_apply(const AppHandle& app, const nlohmann::json& params) {
    return cmd_tool_apply_with(app, params, start_tool_job);
}

Status cmd_tool_cancel(const AppHandle& app) {
    app.state->lock()->pending_tool.reset();
    hide_tool_window(app);
    return {};
}

Status cmd_tool_resize(const AppHandle& app, double height) {
    resize_tool_window(app, height);
    return {};
}

Result<std::string> cmd_tool_thumb(const AppHandle& app, const std::string& path) {
    {
        auto s = app.state->lock();
        // The path must equal a listed one character for character. The lock ends with this block,
        // before the picture is read.
        const bool pending = s->pending_tool && std::find(s->pending_tool->paths.begin(), s->pending_tool->paths.end(),
                                                          path) != s->pending_tool->paths.end();
        if (!pending) return error("not a file of the current tool request");
    }
    auto jpeg = CV_TRY(thumbnail_jpeg_bytes(path));
    return "data:image/jpeg;base64," + base64_encode(jpeg);
}

}  // namespace corvalind
