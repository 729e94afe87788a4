#include "lib/jobs/convert_job.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/batch_heap.hpp"
#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/target_label.hpp"
#include "base/text_case.hpp"
#include "base/worker_fanout.hpp"
#include "convert/picture_header.hpp"
#include "epub/epub_conversions.hpp"
#include "lib/jobs/convert_progress.hpp"
#include "lib/jobs/document_targets.hpp"
#include "lib/jobs/image_archive_targets.hpp"
#include "lib/jobs/job_guard.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/jobs/output_name_groups.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/settings/settings.hpp"
#include "lib/toast/toast.hpp"
#include "lib/toast/toast_text.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/media_convert.hpp"
#include "pdf_tools/pdf_conversions.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Outputs = std::vector<fs::path>;
using FileResult = Result<Outputs>;

// One file of the job, as the converters of its family see it.
struct FileTask {
    const fs::path& source;
    const TargetLabel& target;
    ConvertProgressSink& sink;

    fs::path folder() const { return output_folder_of(source); }
};

FileResult one(Result<fs::path> written) {
    CV_TRY(written);
    return Outputs{std::move(*written)};
}

FileResult convert_image(const FileTask& t) { return convert_image_to_target(t.source, t.target, t.sink); }

FileResult convert_archive(const FileTask& t) { return repack_archive_to_target(t.source, t.target); }

// ffmpeg writes into a private folder beside the claimed name (it follows
// whatever stands at the name it is given), and that file then replaces the
// placeholder; a failure leaves neither behind.
FileResult convert_media(const FileTask& t) {
    auto ffmpeg = CV_TRY(locate_ffmpeg());
    const std::string& target = t.target.key();
    if (build_target_args(target, false).muxer.empty()) return error("unknown format " + target);
    auto reserved = CV_TRY(reserve_free_output_path(t.folder(), file_stem_or(t.source, "output"), ascii_lower(target)));
    ConvertProgressSink& sink = t.sink;
    const ProgressCallback progress = [&sink](float f) {
        report_convert_progress(sink, f);
    };
    auto temp = private_partial_path(reserved);
    Status converted = temp ? convert_media_to_target(ffmpeg, t.source, target, *temp, progress)
                            : Status(std::move(temp).take_error());
    if (converted) converted = publish_partial_output(reserved);
    if (!converted) {
        discard_reserved_output(reserved);
        return std::move(converted).take_error();
    }
    return Outputs{std::move(reserved)};
}

FileResult convert_pdf(const FileTask& t) {
    if (t.target == "EPUB") return one(convert_to_epub(t.source, t.folder()));
    ConvertProgressSink& sink = t.sink;
    return convert_pdf_document(t.source, t.target, [&sink](float f) { report_convert_progress(sink, f); });
}

// Documents, sheets and subtitles alike: the dispatcher's table holds every
// pair the wheel offers these families. A pair it lacks (a document in a
// batch whose first file offered another target, such as notes.txt to TXT)
// is refused by name rather than handed to a converter that would call the
// file damaged.
FileResult convert_text_family(const FileTask& t) { return one(convert_text_document(t.source, t.target, t.folder())); }

struct FamilyRow {
    std::string_view family;
    FileResult (*convert)(const FileTask&);
};

constexpr FamilyRow k_families[] = {
    {"image", convert_image},       {"archive", convert_archive}, {"video", convert_media},
    {"audio", convert_media},       {"pdf", convert_pdf},         {"doc", convert_text_family},
    {"sheet", convert_text_family}, {"sub", convert_text_family},
};

FileResult convert_one_file(std::string_view family, const FileTask& task) {
    for (const FamilyRow& row : k_families)
        if (row.family == family) return row.convert(task);
    return error("can't convert " + file_name_or_default(task.source));
}

std::string progress_text(const fs::path& source, std::size_t index, std::size_t count, const std::string& target) {
    if (count == 1)
        return render_with_fitted_name(file_name_or_default(source), [&](std::string_view name) {
            return translate_with_params("prog.conv", {{"f", name}, {"a", target}});
        });
    const std::string i = std::to_string(index + 1), n = std::to_string(count);
    return translate_with_params("prog.conv_of", {{"i", i}, {"n", n}, {"a", target}});
}

}  // namespace

fs::path apply_output_suffix(const fs::path& output, const fs::path& source, std::string_view target) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return output;
    fs::path folder = output.parent_path();
    if (folder.empty()) folder = ".";
    const std::string source_stem = file_stem_or_file(source);
    const std::string output_stem = file_stem_or_file(output);
    std::string rest;
    if (output_stem.size() > source_stem.size() && output_stem.starts_with(source_stem)) {
        const std::string_view remainder = std::string_view(output_stem).substr(source_stem.size());
        if (remainder.starts_with("-") || remainder.starts_with(" (")) rest = remainder;
    }
    const std::string new_stem = source_stem + "_" + ascii_lower(target) + rest;
    auto reserved = reserve_free_output_path(folder, new_stem, extension_as_written(output));
    if (!reserved) return output;
    if (*reserved == output) {
        release_reserved_output(*reserved);
        return output;
    }
    if (!move_into_reserved_output(output, *reserved)) return output;
    return *reserved;
}

namespace {

fs::path apply_output_suffix_to_folder(const fs::path& created, const fs::path& source, std::string_view target) {
    const std::string source_stem = file_stem_or_file(source);
    std::string rest = file_name_or_default(created);
    if (rest.starts_with(source_stem))
        rest.erase(0, source_stem.size());
    else
        rest.insert(0, " ");
    // The old free-name numbering goes; the new name takes its own.
    if (rest.ends_with(")")) {
        const auto open = rest.rfind(" (");
        if (open != std::string::npos && open + 3 < rest.size() &&
            std::all_of(rest.begin() + long(open) + 2, rest.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
            rest.erase(open);
    }
    auto renamed = rename_to_free_name(created, source_stem + "_" + ascii_lower(target) + rest);
    return renamed ? *renamed : created;
}

}  // namespace

void apply_output_suffixes(std::vector<fs::path>& outputs, const fs::path& source, std::string_view target) {
    fs::path folder = source.parent_path();
    if (folder.empty()) folder = ".";
    folder = folder.lexically_normal();
    std::optional<std::pair<fs::path, fs::path>> moved_folder;  // a created folder: old and new path
    for (fs::path& output : outputs) {
        fs::path parent = output.parent_path();
        if (parent.empty()) parent = ".";
        const fs::path inside = output.lexically_normal().lexically_relative(folder);
        if (parent.lexically_normal() == folder || inside.empty() || *inside.begin() == "..") {
            output = apply_output_suffix(output, source, target);
            continue;
        }
        // Written inside a folder the job created: the names stay (page-001.png
        // …), the folder takes the suffix once.
        const fs::path created = folder / *inside.begin();
        if (!moved_folder || moved_folder->first != created)
            moved_folder = std::pair{created, apply_output_suffix_to_folder(created, source, target)};
        output = moved_folder->second / inside.lexically_relative(*inside.begin());
    }
}

std::string compose_convert_message(const std::vector<fs::path>& outputs, std::uint64_t skipped,
                                    const std::vector<std::string>& failures) {
    const std::string n = std::to_string(outputs.size());
    return compose_batch_message(outputs, translate_with_params("saved.files", {{"n", n}}), skipped, failures,
                                 "msg.nothing_convert");
}

namespace {

// Pictures decode and encode in memory with no lock shared, and claim their
// name only to write: their files run on a pool. Media, archives, PDF and
// documents stay one at a time (ffmpeg uses every core itself, archives
// stream into their claimed name, the PDF engine is locked).
constexpr std::string_view k_pooled_families[] = {"image"};

constexpr std::uint64_t k_mib = 1024 * 1024;
constexpr std::uint64_t k_unknown_file_memory = 256 * k_mib;

// A file's peak while converting: the decoded picture twice (it and the
// encoder's copy) and the encoder's own buffers.
std::uint64_t estimated_memory(const fs::path& source) {
    const auto size = read_picture_size(source);
    if (!size) return k_unknown_file_memory;
    return std::uint64_t(size->width) * size->height * 4 * 2 + 32 * k_mib;
}

// A quarter of the machine's memory, so the rest of the desktop keeps room.
std::uint64_t memory_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return 1024 * k_mib;
    return std::uint64_t(pages) * std::uint64_t(page) / 4;
}

bool is_pooled(std::string_view family) {
    return std::ranges::find(k_pooled_families, family) != std::end(k_pooled_families);
}

std::size_t worker_count(const ConvertJobRequest& request) {
    const std::size_t count = request.files.size();
    if (count < 2 || !is_pooled(request.family)) return 1;
    std::uint64_t largest = 0;
    for (const fs::path& file : request.files) largest = std::max(largest, estimated_memory(file));
    const std::uint64_t fit = memory_budget() / std::max<std::uint64_t>(largest, 1);
    const std::size_t cores = usable_cores();
    return std::size_t(std::clamp<std::uint64_t>(fit, 1, std::min(cores, count)));
}

// Hands the right to claim names from file to file in the files' order, but
// only among files whose names may meet, so that a pool names exactly as one
// thread did while files of other names never wait.
class NameTurns {
public:
    explicit NameTurns(std::vector<std::optional<std::size_t>> previous)
        : m_previous(std::move(previous)), m_done(m_previous.size(), false) {}

    void wait_for(std::size_t index) {
        const std::optional<std::size_t> before = m_previous[index];
        if (!before) return;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return bool(m_done[*before]); });
    }
    void pass(std::size_t index) {
        {
            std::lock_guard lock(m_mutex);
            m_done[index] = true;
        }
        m_changed.notify_all();
    }

private:
    const std::vector<std::optional<std::size_t>> m_previous;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_done;
};

// What one file adds to the result toast, kept in its place.
struct FileReport {
    Outputs outputs;
    std::vector<std::string> failures;
};

struct ConvertBatch {
    ConvertBatch(const ConvertJobRequest& job, const FileConverter& convert)
        : request(job),
          converter(convert),
          target(job.target),
          progress(job.app, job.files.size(),
                   [this](std::size_t i) {
                       return progress_text(request.files[i], i, request.files.size(), request.target);
                   }),
          turns(previous_name_sharers(job.files)),
          reports(job.files.size()) {}

    const ConvertJobRequest& request;
    const FileConverter& converter;  // empty: the family's
    const TargetLabel target;
    JobProgress progress;
    NameTurns turns;
    std::atomic<std::size_t> next_file{0};
    std::vector<FileReport> reports;  // each written by its file's worker only
    std::optional<BatchHeap> heap;  // when a worker has several files: their buffers kept from file to file

    // A file converts at once; from its first claimed name on (or once it is
    // done) it waits for the earlier files whose names it may share to be
    // finished and reported.
    void convert_file(std::size_t i) {
        const fs::path& source = request.files[i];
        ConvertProgressSink sink;
        sink.job = &progress;
        sink.index = i;
        bool in_turn = false;
        const auto take_turn = [&] {
            if (in_turn) return;
            turns.wait_for(i);
            in_turn = true;
        };
        FileResult converted = [&] {
            const ScopedOutputClaimHook claims_in_turn(take_turn);
            return guard_file_step<Outputs>(file_name_or_default(source), [&] {
                if (converter) return converter(source);
                return convert_one_file(request.family, FileTask{source, target, sink});
            });
        }();
        take_turn();
        // Nothing may escape a helper thread, nor leave the turn unpassed.
        const Result<bool> reported = guard_file_step<bool>(file_name_or_default(source), [&]() -> Result<bool> {
            report(source, converted, reports[i]);
            return true;
        });
        if (!reported) reports[i].failures.push_back(file_name_or_default(source) + ": " + reported.error());
        progress.finish(i, bool(converted));
        turns.pass(i);
    }

    void report(const fs::path& source, FileResult& converted, FileReport& into) {
        if (!converted) {
            into.failures.push_back(file_name_or_default(source) + ": " + converted.error());
            return;
        }
        if (setting_suffix_out()) apply_output_suffixes(*converted, source, request.target);
        for (fs::path& output : *converted) into.outputs.push_back(std::move(output));
    }

    std::optional<std::size_t> take_file() {
        const std::size_t i = next_file.fetch_add(1);
        if (i < request.files.size()) return i;
        return std::nullopt;
    }

    void work() {
        if (heap) return heap->work([this] { return take_file(); }, [this](std::size_t i) { convert_file(i); });
        while (const std::optional<std::size_t> i = take_file()) convert_file(*i);
    }

    // Once every worker is done: the outputs and failure lines in the files' order.
    std::pair<Outputs, std::vector<std::string>> gathered() {
        std::pair<Outputs, std::vector<std::string>> all;
        for (FileReport& file : reports) {
            std::ranges::move(file.outputs, std::back_inserter(all.first));
            std::ranges::move(file.failures, std::back_inserter(all.second));
        }
        return all;
    }
};

}  // namespace

void run_convert_job(ConvertJobRequest request) { run_convert_job(std::move(request), FileConverter{}); }

void run_convert_job(ConvertJobRequest request, const FileConverter& converter) {
    const AppHandle& app = request.app;
    ConvertBatch batch(request, converter);
    batch.progress.begin();

    // Every worker takes the next file until none is left; a helper the system refuses leaves the others more.
    const std::size_t workers = worker_count(request);
    // Workers that take several pictures keep their buffers from one to the next.
    if (is_pooled(request.family) && request.files.size() > workers) batch.heap.emplace();
    run_on_workers(workers, [&batch](std::size_t) { batch.work(); });
    batch.progress.end();

    auto [outputs, failures] = batch.gathered();
    std::optional<fs::path> show;
    if (!outputs.empty()) show = outputs.front();
    std::string message = compose_convert_message(outputs, request.skipped, failures);
    finish_job(app, request.family, request.target, request.files, outputs, show, std::move(message));
}

void convert_job_thread_main(ConvertJobRequest request) { run_convert_job(std::move(request)); }

}  // namespace corvalind
