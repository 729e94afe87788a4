/*
 * Turns a segment index into work: the label and family are read from the shared state, the label
 * is matched first against the file actions, then against the tool table, and what is left counts
 * as a conversion target. The starters come in through DispatchJobs, so routing does not depend on
 * how a job is run. Most default starters wrap the job body in start_guarded_job and move the
 * request into it.
 */
#include "lib/wheel/segment_dispatch.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/jobs/job_guard.hpp"
#include "lib/jobs/metadata_clean_job.hpp"
#include "lib/jobs/qr_read_job.hpp"
#include "lib/jobs/tool_job.hpp"
#include "lib/tools/form_duration_probe.hpp"
#include "lib/tools/tool_table.hpp"
#include "lib/tools/tool_window.hpp"
#include "lib/wheel/families.hpp"
#include "media/media_probes.hpp"

namespace corvalind {
namespace {

using Paths = std::vector<std::filesystem::path>;

// For a family outside this list a per-file tool is still started, but with an empty path list.
constexpr std::array<std::string_view, 4> k_per_file_families{"pdf", "archive", "video", "audio"};

// A label the family's tool table does not hold is a conversion target.
std::optional<ToolRoute> find_route(std::string_view family, std::string_view label) {
    const ToolRow* row = find_tool_row(family, label);
    if (!row) return std::nullopt;
    return row->route;
}

bool is_file_action(std::string_view label) {
    return std::find(std::begin(file_actions), std::end(file_actions), label) != std::end(file_actions);
}

template <class Request>
std::function<void(Request)> on_detached_thread(void (*body)(Request)) {
    return [body](Request request) {
        // Copied out first because the same call also moves the request into the lambda, and the
        // order in which arguments are evaluated is not fixed.
        const AppHandle app = request.app;
        start_guarded_job(app, [body, request = std::move(request)]() mutable { body(std::move(request)); });
    };
}

}  // namespace

DispatchJobs detached_dispatch_jobs() {
    DispatchJobs jobs;
    jobs.file_action = on_detached_thread(&run_file_action_thread);
    jobs.tool_job = &start_tool_job;  // starts its own worker
    jobs.file_tool = on_detached_thread(&run_file_tool_job);
    jobs.convert = on_detached_thread(&convert_job_thread_main);
    jobs.qr_read = [](AppHandle app, Paths pictures) {
        start_guarded_job(
            app, [app, pictures = std::move(pictures)]() mutable { run_qr_read_job(app, std::move(pictures)); });
    };
    jobs.metadata_clean = [](AppHandle app, Paths pictures) {
        start_guarded_job(
            app, [app, pictures = std::move(pictures)]() mutable { run_metadata_clean_job(app, std::move(pictures)); });
    };
    jobs.probe_duration = [](std::filesystem::path file, std::function<void(std::optional<double>)> done) {
        probe_media_duration_async(std::move(file), k_form_duration_probe_limit, std::move(done));
    };
    return jobs;
}

void dispatch_wheel_selection(const AppHandle& app, Paths paths, std::int32_t index) {
    // Built on the first drop and reused for later ones; the starters hold no state of a single
    // drop.
    static const DispatchJobs jobs = detached_dispatch_jobs();
    dispatch_wheel_selection(app, std::move(paths), index, jobs);
}

void dispatch_wheel_selection(const AppHandle& app, Paths paths, std::int32_t index, const DispatchJobs& jobs) {
    if (index < 0) return;
    std::string label, family;
    {
        // The lock covers just the copying of label and family. It is released before any starter
        // runs, and a later change of the segments cannot alter this drop.
        auto s = app.state->lock();
        if (std::size_t(index) >= s->segs.size()) return;
        label = s->segs[std::size_t(index)];
        family = s->family;
    }

    // File actions take every dropped path, whatever its family, so they are settled before any
    // filtering.
    if (is_file_action(label)) {
        jobs.file_action(FileActionRequest{app, label, std::move(paths)});
        return;
    }
    const std::optional<ToolRoute> route = find_route(family, label);
    if (!route) {
        Paths kept = keep_family_paths(paths, family);
        // Counted before kept is moved into the request: 5 dropped paths of which 3 are kept give
        // skipped = 2.
        const std::uint64_t skipped = paths.size() - kept.size();
        jobs.convert(ConvertJobRequest{app, std::move(kept), label, family, skipped});
        return;
    }
    switch (*route) {
        // The two picture jobs filter by "image" rather than by the wheel's family.
        case ToolRoute::QrRead:
            jobs.qr_read(app, keep_family_paths(paths, "image"));
            return;
        case ToolRoute::MetadataClean:
            jobs.metadata_clean(app, keep_family_paths(paths, "image"));
            return;
        case ToolRoute::FormTool:
            // The form gets the unfiltered paths, along with the starters for the job and the
            // duration probe.
            open_tool_form(app, std::move(paths), label, family, jobs.tool_job, jobs.probe_duration);
            return;
        case ToolRoute::PerFileTool: {
            const bool takes_files =
                std::find(k_per_file_families.begin(), k_per_file_families.end(), family) != k_per_file_families.end();
            Paths kept = takes_files ? keep_family_paths(paths, family) : Paths{};
            jobs.file_tool(FileToolJobRequest{std::move(kept), label, family, app});
            return;
        }
        // The editor opens one picture, the first that passes the filter; with none, nothing
        // happens.
        case ToolRoute::EditorTool: {
            const Paths pictures = keep_family_paths(paths, "image");
            if (!pictures.empty()) open_editor_tool(app, pictures.front(), label);
            return;
        }
    }
}

}  // namespace corvalind
