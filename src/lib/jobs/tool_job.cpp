/*
 * Turns a request for one tool over a batch of files into runner calls and one closing report. The
 * start functions filter the paths, fix the output folder and hand a self-contained request to a
 * worker. There run_tool_job picks the family's row, whose function calls the runners once for the
 * batch or once per file. Results pass through take into a shared Tally, so outputs and failures
 * can stand side by side, and the final message and Show target are built from it.
 */
#include "lib/jobs/tool_job.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "lib/families/family_paths.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/jobs/job_tool_labels.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/toast/toast.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<fs::path>;
using Call = std::function<Result<Paths>(const Paths&)>;

// Both lists may be filled by one job. The order of outputs matters: the first one is named in the
// saved message and decides what Show opens.
struct Tally {
    Paths outputs;
    std::vector<std::string> failures;  // "{name}: {text}"
};

// Holds references only, so it must not outlive the locals of run_tool_job it points to.
struct JobContext {
    const ToolJobRequest& request;
    const ToolRunners& runners;
    const ProgressCallback& progress;
};

// A failure becomes one line of text and never throws, which lets the per-file loops carry on with
// the next file.
void take(Result<Paths> result, std::string failure_prefix, Tally& tally) {
    if (!result) {
        tally.failures.push_back(std::move(failure_prefix) + result.error());
        return;
    }
    for (fs::path& output : *result) tally.outputs.push_back(std::move(output));
}

// A call over every file fails in the name of the file its text names, so
// that "Couldn't read b.pdf: …" reads as b.pdf's failure; a text naming none
// ("Join needs at least 2 images") is the first file's.
std::string blamed_file_prefix(const Paths& files, const std::string& failure) {
    std::string blamed;  // the longest name it holds: "ba.pdf" rather than "a.pdf"
    for (const fs::path& file : files) {
        const std::string name = file_name_or_default(file);
        // With "a.pdf" and "ba.pdf" in the batch and a text naming "ba.pdf", both names are found;
        // the 6-character one replaces the 5-character one. Equal lengths keep the earlier file.
        if (name.size() > blamed.size() && failure.find(name) != std::string::npos) blamed = name;
    }
    // Needs a non-empty batch; run_tool_job checks that before it runs a family.
    if (blamed.empty()) blamed = file_name_or_default(files.front());
    return blamed + ": ";
}

// One call with every file when the tool joins them, else one call per file.
void run_calls(const JobContext& c, bool together, const Call& call, Tally& tally) {
    const Paths& files = c.request.files;
    if (together) {
        Result<Paths> result = guard_file_step<Paths>(file_name_or_default(files.front()), [&] { return call(files); });
        // The error text has to be read here, before the result is moved into take.
        const std::string prefix = result ? std::string() : blamed_file_prefix(files, result.error());
        take(std::move(result), prefix, tally);
        return;
    }
    // Each file travels as a list of one, so the same `call` serves both modes.
    for (const fs::path& file : files) {
        const std::string name = file_name_or_default(file);
        take(guard_file_step<Paths>(name, [&] { return call(Paths{file}); }), name + ": ", tally);
    }
}

void run_pdf(const JobContext& c, Tally& tally) {
    // Merge alone gets the whole batch in one call. The pdf runner takes no progress callback, so
    // the toast keeps its first text meanwhile.
    run_calls(
        c, c.request.tool == k_tool_merge,
        [&](const Paths& files) {
            return c.runners.pdf(c.request.tool, files, c.request.output_folder, c.request.params);
        },
        tally);
}

using MediaRunner = decltype(ToolRunners::video);

// Video and audio alike: Join takes every clip at once, with ffmpeg's progress.
void run_media(const JobContext& c, const MediaRunner& runner, Tally& tally) {
    run_calls(
        c, c.request.tool == k_tool_join,
        [&](const Paths& files) {
            return runner(c.request.tool, files, c.request.output_folder, c.request.params, c.progress);
        },
        tally);
}

void run_video(const JobContext& c, Tally& tally) { run_media(c, c.runners.video, tally); }
void run_audio(const JobContext& c, Tally& tally) { run_media(c, c.runners.audio, tally); }

// A tagged copy "{stem} Tagged.{ext}" in the output folder; a failed one
// leaves no placeholder behind.
Result<Paths> tag_picture(const JobContext& c, const fs::path& source) {
    auto reserved = CV_TRY(reserve_free_output_path(c.request.output_folder, file_stem_or_file(source) + " Tagged",
                                                    extension_ascii_lowered(source)));
    // The lambda copies `reserved` into its result instead of moving it, because the path is
    // needed again below to settle the reservation.
    auto tagged = guard_file_step<Paths>(file_name_or_default(source), [&]() -> Result<Paths> {
        Status written = c.runners.edit_image_tags(source, reserved, c.request.params);
        CV_TRY(written);
        return Paths{reserved};
    });
    // Every outcome of the guarded step settles the reservation one way or the other.
    if (tagged)
        release_reserved_output(reserved);
    else
        discard_reserved_output(reserved);
    return tagged;
}

void run_image(const JobContext& c, Tally& tally) {
    // Tags goes round run_calls because its runner writes to a path that must be reserved for each
    // source first.
    if (c.request.tool == k_tool_tags) {
        for (const fs::path& source : c.request.files)
            take(tag_picture(c, source), file_name_or_default(source) + ": ", tally);
        return;
    }
    if (c.request.tool == k_tool_join) {
        run_calls(
            c, true,
            [&](const Paths& files) -> Result<Paths> {
                // The runner yields a single path, wrapped in a list so that it tallies like the
                // other runners' results.
                auto joined = CV_TRY(c.runners.join_images(files, c.request.output_folder, c.request.params));
                return Paths{std::move(joined)};
            },
            tally);
        return;
    }
    // Any other image tool calls no runner and leaves one failure line, under the first file's
    // name.
    tally.failures.push_back(file_name_or_default(c.request.files.front()) + ": no");
}

struct FamilyRow {
    std::string_view family;
    void (*run)(const JobContext&, Tally&);
};

// Names are compared exactly with the request's family. A new family needs a row here and a
// function of the FamilyRow shape.
constexpr FamilyRow k_families[] = {
    {"pdf", run_pdf},
    {"video", run_video},
    {"audio", run_audio},
    {"image", run_image},
};

std::string progress_message(const ToolJobRequest& request) {
    // Join over three files fills {a} with the noun for Join and {n} with "3"; a single file is
    // named instead.
    std::string text = request.files.size() == 1
                           ? tool_progress_on_file(request.tool, request.files.front())
                           : translate_with_params("prog.files", {{"a", translate_tool_noun(request.tool)},
                                                                  {"n", std::to_string(request.files.size())}});
    return text + "\u2026";
}

// The Show link of Split and Pages opens the folder that holds the pages.
fs::path show_target(std::string_view tool, const fs::path& first_output) {
    // Split with a first output "/d/doc/1.pdf" shows "/d/doc". A bare "1.pdf" has no parent, so
    // the file itself is returned rather than an empty path.
    if ((tool == k_tool_split || tool == k_tool_pages) && first_output.has_parent_path())
        return first_output.parent_path();
    return first_output;
}

}  // namespace

void start_tool_job(const AppHandle& app, std::string tool, std::string family, std::vector<fs::path> paths,
                    nlohmann::json params) {
    start_tool_job_with(app, std::move(tool), std::move(family), std::move(paths), std::move(params),
                        library_tool_runners(), &start_detached_thread);
}

void start_tool_job_with(const AppHandle& app, std::string tool, std::string family, std::vector<fs::path> paths,
                         nlohmann::json params, const ToolRunners& runners, JobThreadStarter start) {
    Paths kept = keep_family_paths(paths, family);
    if (kept.empty()) return;
    // Taken from the first file kept, not the first dropped, and before `kept` is moved into the
    // request.
    fs::path folder = output_folder_of(kept.front());
    ToolJobRequest request{std::move(kept),   std::move(tool),   std::move(family),
                           std::move(params), std::move(folder), app};
    // The lambda owns the request and a copy of the runners, since the worker may still run after
    // this call has returned and the caller's references are gone. It is mutable so that the
    // request can be moved out.
    start_guarded_job(
        app, [request = std::move(request), runners]() mutable { run_tool_job(std::move(request), runners); }, start);
}

void run_tool_job(ToolJobRequest request, const ToolRunners& runners) {
    const AppHandle& app = request.app;
    Tally tally;
    // An empty request skips the toast and the runners but still reaches finish_job, with an empty
    // tally.
    if (!request.files.empty()) {
        const std::string message = progress_message(request);
        show_toast(app, ToastPayload{.id = std::nullopt, .msg = message, .pct = std::nullopt, .work = true},
                   ToastHide::Stay);
        // The callback is built on the same message as the toast above, and must live as long as
        // the context that refers to it.
        const ProgressCallback progress = toast_progress_callback(app, message);
        const JobContext context{request, runners, progress};
        const FamilyRow* row = nullptr;
        for (const FamilyRow& r : k_families)
            if (r.family == request.family) row = &r;
        if (row)
            row->run(context, tally);
        else
            tally.failures.push_back(file_name_or_default(request.files.front()) + ": no");
    }

    std::string saved;
    // Stays empty when nothing was written, so a job that only failed has no path to show.
    std::optional<fs::path> show;
    if (!tally.outputs.empty()) {
        const std::string n = std::to_string(tally.outputs.size());
        saved = format_saved_one_message(tally.outputs.front(), tally.outputs.size(),
                                         translate_with_params("saved.files", {{"n", n}}));
        show = show_target(request.tool, tally.outputs.front());
    }
    const std::string nothing = translate_with_params("msg.nothing", {{"a", translate_tool_verb(request.tool)}});
    std::string message = compose_job_result(saved, tally.failures, nothing);
    // Reached after success, partial success and failure alike; the tally carries the difference.
    finish_job(app, request.family, request.tool, request.files, tally.outputs, show, std::move(message));
}

}  // namespace corvalind
