#pragma once
// What a drop on the wheel means: a file action, the editor, the tool
// window, or a job started on a thread of its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/app.hpp"
#include "lib/families/family_paths.hpp"
#include "lib/jobs/convert_job.hpp"
#include "lib/jobs/file_action_job.hpp"
#include "lib/jobs/file_tool_job.hpp"
#include "lib/tools/tool_window.hpp"

namespace corvalind {

// How the dispatch starts what it routes to. The defaults run each job on a
// detached thread of its own; tests substitute recorders.
struct DispatchJobs {
    std::function<void(FileActionRequest)> file_action;
    StartToolJob tool_job;
    std::function<void(FileToolJobRequest)> file_tool;
    std::function<void(ConvertJobRequest)> convert;
    std::function<void(AppHandle, std::vector<std::filesystem::path>)> qr_read;
    std::function<void(AppHandle, std::vector<std::filesystem::path>)> metadata_clean;
    ProbeDuration probe_duration;
};

DispatchJobs detached_dispatch_jobs();

// Runs on the main thread after the drop point is stored and the wheel is
// closed. A negative or stale index starts nothing.
void dispatch_wheel_selection(const AppHandle& app, std::vector<std::filesystem::path> paths, std::int32_t index);
void dispatch_wheel_selection(const AppHandle& app, std::vector<std::filesystem::path> paths, std::int32_t index,
                              const DispatchJobs& jobs);

}  // namespace corvalind
