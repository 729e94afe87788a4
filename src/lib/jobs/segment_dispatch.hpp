#pragma once
// What a drop on the wheel means: a file action, the editor, the tool
// window, or a job started on a thread of its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lib/app/app.hpp"
#include "lib/jobs/convert_job.hpp"
#include "lib/jobs/file_action_job.hpp"
#include "lib/jobs/file_tool_job.hpp"

namespace corvalind {

// How the dispatch starts what it routes to. The defaults run each job on a
// detached thread of its own; tests substitute recorders.
struct DispatchJobs {
    std::function<void(FileActionRequest)> file_action;
    std::function<void(const AppHandle&, std::string tool, std::string family, std::vector<std::filesystem::path>,
                       nlohmann::json params)>
        tool_job;
    std::function<void(FileToolJobRequest)> file_tool;
    std::function<void(ConvertJobRequest)> convert;
    std::function<void(AppHandle, std::vector<std::filesystem::path>)> qr_read;
    std::function<void(AppHandle, std::vector<std::filesystem::path>)> metadata_clean;
    // The tool form's clip-length probe; `done` gets the length or nothing,
    // on any thread.
    std::function<void(std::filesystem::path, std::function<void(std::optional<double>)> done)> probe_duration;
};

DispatchJobs detached_dispatch_jobs();

// Runs on the main thread after the drop point is stored and the wheel is
// closed. A negative or stale index starts nothing.
void dispatch_wheel_selection(const AppHandle& app, std::vector<std::filesystem::path> paths,
                              std::int32_t index);
void dispatch_wheel_selection(const AppHandle& app, std::vector<std::filesystem::path> paths, std::int32_t index,
                              const DispatchJobs& jobs);

// The dropped paths a job of `family` takes, in drop order: by the family's
// extension set, archives by their name.
std::vector<std::filesystem::path> keep_family_paths(const std::vector<std::filesystem::path>& paths,
                                                     std::string_view family);

}  // namespace corvalind
