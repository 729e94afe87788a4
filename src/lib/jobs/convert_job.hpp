#pragma once
// The conversion job: what a drop on a formats segment runs, on its own
// thread. Converts the files beside their sources, with progress and one
// result toast. Pictures convert on a pool of threads;
// names, counts and reports stay in the files' order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "lib/app/app.hpp"

namespace corvalind {

struct ConvertJobRequest {
    AppHandle app;
    std::vector<std::filesystem::path> files;  // the dropped files of the wheel's family, in drop order
    std::string target;  // the segment label: "WEBP", "MP3", "ZIP"…
    std::string family;  // the wheel family
    std::uint64_t skipped = 0;  // dropped items of another family
};

// Runs the whole job on the calling thread.
void run_convert_job(ConvertJobRequest request);

// The same with every file going through `converter` instead of its
// family's converter: for tests of the job's order and reports. Files claim
// their names in turn only among those whose names may meet as pictures'
// do (lib/jobs/output_name_groups.hpp), so `converter` names its outputs
// after the source's stem as a picture converter does.
using FileConverter = std::function<Result<std::vector<std::filesystem::path>>(const std::filesystem::path& source)>;
void run_convert_job(ConvertJobRequest request, const FileConverter& converter);

// Body of the job's detached thread.
void convert_job_thread_main(ConvertJobRequest request);

// With the suffix setting on: renames an output file to
// "{source stem}_{target in lower case}{numbering}.{ext}" under a free name,
// keeping a numbering " (2)" or "-…" that the converter gave it. Anything
// that is not a file, or a rename that fails, keeps its name.
std::filesystem::path apply_output_suffix(const std::filesystem::path& output, const std::filesystem::path& source,
                                          std::string_view target);

// With the suffix setting on, for the outputs of one source: files beside
// the source get apply_output_suffix; files the job wrote inside a folder it
// created keep their names, and that folder is renamed once to
// "{source stem}_{target}{rest of its name}" under a free name.
void apply_output_suffixes(std::vector<std::filesystem::path>& outputs, const std::filesystem::path& source,
                           std::string_view target);

// The result toast's text for what the job wrote, skipped and failed.
// Logs the first failure when it is what the user reads.
std::string compose_convert_message(const std::vector<std::filesystem::path>& outputs, std::uint64_t skipped,
                                    const std::vector<std::string>& failures);

}  // namespace corvalind
