#pragma once
// The conversion job: what a drop on a formats segment runs, on its own
// thread. Converts the files one after another beside their sources, with
// progress and one result toast.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

struct ConvertJobRequest {
    AppHandle app;
    std::vector<std::filesystem::path> files;  // the dropped files of the wheel's family, in drop order
    std::string target;                        // the segment label: "WEBP", "MP3", "ZIP"…
    std::string family;                        // the wheel family
    std::uint64_t skipped = 0;                 // dropped items of another family
};

// Runs the whole job on the calling thread.
void run_convert_job(ConvertJobRequest request);

// Body of the job's detached thread.
void convert_job_thread_main(ConvertJobRequest request);

}  // namespace corvalind
