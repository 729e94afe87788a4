#pragma once
// The form tool job: a tool with its parameters over the dropped files of
// its family, on a worker thread of its own. Every output goes to the first
// file's folder; a failing file never stops the others.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "lib/jobs/job_guard.hpp"
#include "lib/jobs/tool_runners.hpp"

namespace corvalind {

struct ToolJobRequest {
    std::vector<std::filesystem::path> files;  // of the family, in drop order or the order the tool window chose
    std::string tool;  // the wheel label: "Trim", "Join"…
    std::string family;  // "image", "pdf", "video" or "audio"
    nlohmann::json params;  // keyed by the form fields; {} for a tool without fields
    std::filesystem::path output_folder;  // the first file's folder
    AppHandle app;
};

// Keeps the files of the family and starts the worker; returns at once. No
// file of the family: nothing happens.
void start_tool_job(const AppHandle& app, std::string tool, std::string family,
                    std::vector<std::filesystem::path> paths, nlohmann::json params);
// The same with the runners and the way the worker starts given.
void start_tool_job_with(const AppHandle& app, std::string tool, std::string family,
                         std::vector<std::filesystem::path> paths, nlohmann::json params, const ToolRunners& runners,
                         JobThreadStarter start);

// The worker: a progress toast, the runner of the family, then the result
// toast, the statistics and `cv:stats`.
void run_tool_job(ToolJobRequest request, const ToolRunners& runners = library_tool_runners());

}  // namespace corvalind
