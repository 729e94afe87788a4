#pragma once
// The per-file tool job: a tool without parameters run on each dropped file
// of the family by itself (Split, Extract, Mute, Metadata…); a failing file
// never stops the others.

#include <filesystem>
#include <string>
#include <vector>

#include "lib/app/app.hpp"
#include "lib/jobs/tool_runners.hpp"

namespace corvalind {

struct FileToolJobRequest {
    std::vector<std::filesystem::path> files;  // the dropped files of the family, in drop order
    std::string tool;
    std::string family;  // "pdf", "archive", "audio" or "video"
    AppHandle app;
};

// Runs on its own thread; reports through toasts, `cv:stats` and the statistics only.
void run_file_tool_job(FileToolJobRequest request);
void run_file_tool_job(FileToolJobRequest request, const ToolRunners& runners);

}  // namespace corvalind
