/*
 * Runs one tool over the dropped files in turn and ends with a single result toast. The family's
 * row in k_families picks the runner, and guard_file_step makes a thrown exception look like a
 * returned error, so either becomes one failure line. Results gather in two lists: outputs holds
 * every written path for the counts and statistics, shown holds one path per successful file for
 * the text and the Show link. saved_text and compose_job_result word the outcome before finish_job
 * reports it.
 */
#include "lib/jobs/file_tool_job.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/file_names.hpp"
#include "lib/jobs/job_guard.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/jobs/job_tool_labels.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/toast/toast.hpp"
#include "lib/toast/toast_text.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<fs::path>;

// One file of the job as its family's runner sees it.
struct FileTask {
    // All four members refer to objects of run_file_tool_job, and file and progress_text belong to
    // one pass of its loop, so a task must not be kept after its runner returns.
    const FileToolJobRequest& request;
    const ToolRunners& runners;
    const fs::path& file;
    const std::string& progress_text;

    fs::path folder() const { return output_folder_of(file); }
    Paths one_file() const { return Paths{file}; }
};

// An empty object rather than a null value, because nlohmann's value() lookup throws on null. The
// static keeps the returned reference valid for later calls.
const nlohmann::json& no_params() {
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

Result<Paths> run_pdf(const FileTask& t) {
    return t.runners.pdf(t.request.tool, t.one_file(), t.folder(), no_params());
}

// Unlike the other runners this one is given no output folder; it answers with the one folder it
// extracted into, which becomes a list of one path.
Result<Paths> run_archive(const FileTask& t) {
    auto folder = CV_TRY(t.runners.extract_archive(t.file));
    return Paths{std::move(folder)};
}

Result<Paths> run_video(const FileTask& t) {
    return t.runners.video(t.request.tool, t.one_file(), t.folder(), no_params(),
                           toast_progress_callback(t.request.app, t.progress_text));
}

Result<Paths> run_audio(const FileTask& t) {
    return t.runners.audio(t.request.tool, t.one_file(), t.folder(), no_params(),
                           toast_progress_callback(t.request.app, t.progress_text));
}

struct FamilyRow {
    std::string_view family;
    Result<Paths> (*run)(const FileTask&);
    bool shows_progress;  // ffmpeg runs take long enough to show a toast while they work
};

constexpr FamilyRow k_families[] = {
    {"pdf", run_pdf, false},
    {"archive", run_archive, false},
    {"video", run_video, true},
    {"audio", run_audio, true},
};

// Answers null for an unknown family. The job does not stop on that: each file then fails with its
// own line.
const FamilyRow* family_row(std::string_view family) {
    for (const FamilyRow& row : k_families)
        if (row.family == family) return &row;
    return nullptr;
}

// The index counts from 0 and the text from 1, so index 0 of three files reads as 1 of 3.
std::string progress_text(const FileToolJobRequest& request, std::size_t index) {
    if (request.files.size() == 1) return tool_progress_on_file(request.tool, request.files.front());
    return translate_with_params("prog.of", {{"a", translate_tool_noun(request.tool)},
                                             {"i", std::to_string(index + 1)},
                                             {"n", std::to_string(request.files.size())}});
}

// Chooses the wording by shown but counts files by outputs. If Split writes five files from one
// source, shown has one folder, so the message names that folder without a size; from two such
// sources shown has two entries and the text counts ten files.
std::string saved_text(const FileToolJobRequest& request, const Paths& shown, const Paths& outputs) {
    if (shown.empty()) return {};
    if (request.tool == k_tool_extract) {
        if (shown.size() > 1) return translate_with_params("saved.extract_many", {{"n", std::to_string(shown.size())}});
        return render_with_fitted_name(
            file_name_or_default(shown.front()),
            [](std::string_view name) {
                return translate_with_params("saved.extract_one", {{"name", name}});
            },
            k_toast_show_link_units);
    }
    return format_saved_one_message(shown.front(), shown.size(),
                                    translate_with_params("saved.files", {{"n", std::to_string(outputs.size())}}));
}

}  // namespace

void run_file_tool_job(FileToolJobRequest request) { run_file_tool_job(std::move(request), library_tool_runners()); }

void run_file_tool_job(FileToolJobRequest request, const ToolRunners& runners) {
    const AppHandle& app = request.app;
    const FamilyRow* row = family_row(request.family);
    Paths outputs, shown;
    std::vector<std::string> failures;

    for (std::size_t i = 0; i < request.files.size(); ++i) {
        const fs::path& file = request.files[i];
        const std::string name = file_name_or_default(file);
        const std::string text = progress_text(request, i);
        if (row && row->shows_progress)
            show_toast(app, ToastPayload{.id = std::nullopt, .msg = text + "\u2026", .pct = std::nullopt, .work = true},
                       ToastHide::Stay);
        // The lambda runs at once inside the guard, so capturing the loop's locals by reference is
        // sound. An unknown family is reported from within it and so takes the same failure path
        // as a runner's error.
        Result<Paths> result = guard_file_step<Paths>(name, [&]() -> Result<Paths> {
            if (!row) return error("no");
            return row->run(FileTask{request, runners, file, text});
        });
        if (!result) {
            failures.push_back(name + ": " + result.error());
            continue;
        }
        // A runner that succeeds without writing anything is neither saved nor failed; if this
        // holds for all files, the "nothing" text is shown. The check also keeps front() valid
        // below.
        if (result->empty()) continue;
        const fs::path& first = result->front();
        // Must come before the move loop, since first refers to an element whose path is moved
        // away there.
        shown.push_back(request.tool == k_tool_split ? output_folder_of(first) : first);
        for (fs::path& output : *result) outputs.push_back(std::move(output));
    }

    std::optional<fs::path> show;
    if (!shown.empty()) show = shown.front();
    const std::string nothing = translate_with_params("msg.nothing", {{"a", translate_tool_verb(request.tool)}});
    std::string message = compose_job_result(saved_text(request, shown, outputs), failures, nothing);
    finish_job(app, request.family, request.tool, request.files, outputs, show, std::move(message));
}

}  // namespace corvalind
