#pragma once
// The form tool job: a tool with its parameters over the dropped files of
// its family, on a worker thread of its own.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"

namespace corvalind {

// Keeps the files of the family and starts the worker; returns at once.
void start_tool_job(const AppHandle& app, std::string tool, std::string family,
                    std::vector<std::filesystem::path> paths, nlohmann::json params);

}  // namespace corvalind
