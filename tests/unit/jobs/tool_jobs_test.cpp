/*
 * Drives the two ways of running file tools, the form with parameters and the per-file job, mostly
 * with fake runners. The recorder notes each call and writes small predictable files, or fails
 * according to the source's name; the fixture passes it to a job, drains the main thread and
 * decodes the toasts. Tests then compare the calls, the folder, the closing toast, the item it
 * opens, the log and the statistics. Archive extraction is the exception and uses the library's
 * real runner. The worker is run inline, so a job has finished by the time its start call returns.
 */
#include "lib/jobs/file_tool_job.hpp"
#include "lib/jobs/tool_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "archive/packing.hpp"
#include "lib/failure/log.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/settings/language.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "support/folder_contents.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::line_count;
using testing::names_in;
using Paths = std::vector<fs::path>;

// Takes the place of the thread starter and runs the worker on the calling thread, so no test has
// to wait.
void run_inline(std::function<void()> body) { body(); }
// Fails with the error std::thread reports when the system has no thread to give, and never calls
// the body.
void refuse_thread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Runners that record their calls and write "{stem} {tool}.{ext}" into the output folder; a source whose
// name starts with "bad" fails, one starting with "none" succeeds without output. Split writes a folder of
// two pages.
struct Recorder {
    struct Call {
        std::string tool;
        std::vector<std::string> names;
        fs::path folder;
        json params;
        // True when the call came through a runner that was handed a progress callback, as the
        // video and audio ones are.
        bool progress = false;
    };
    std::vector<Call> calls;

    Result<Paths> run(std::string_view tool, const Paths& files, const fs::path& folder, const json& params,
                      bool progress) {
        Call call{std::string(tool), {}, folder, params, progress};
        for (const auto& f : files) call.names.push_back(f.filename());
        // Recorded before the outcome is decided, so failing calls are counted too.
        calls.push_back(call);
        const std::string first = files.front().filename();
        // In a call over several files the error names the culprit, and the job has to pick that
        // name out. A single bad file gives the bare reason below, leaving the job to add the
        // name.
        for (const auto& f : files)
            if (files.size() > 1 && f.filename().string().starts_with("bad"))
                return error("Couldn't read " + f.filename().string() + ": Invalid data found when processing input");
        if (first.starts_with("bad")) return error("Invalid data found when processing input");
        // Success with an empty list, which the job must report as nothing done rather than as a
        // failure.
        if (first.starts_with("none")) return Paths{};
        // A call over several files is named after its first: a.mp4 and b.mov joined become "a
        // Join.mp4".
        const std::string stem = files.front().stem(), ext = files.front().extension();
        if (tool == "Split") {
            // For a.pdf this is the folder "a pages" with two files in it, so one call yields two
            // outputs.
            const fs::path pages = folder / (stem + " pages");
            fs::create_directory(pages);
            std::ofstream(pages / "page-1.pdf") << "1";
            std::ofstream(pages / "page-2.pdf") << "2";
            return Paths{pages / "page-1.pdf", pages / "page-2.pdf"};
        }
        const fs::path out = folder / (stem + " " + std::string(tool) + ext);
        std::ofstream(out) << "out";
        return Paths{out};
    }

    // The lambdas keep a pointer to this recorder, so it has to outlive the runners it returns.
    ToolRunners runners() {
        ToolRunners r;
        r.pdf = [this](std::string_view t, const Paths& f, const fs::path& o, const json& p) {
            return run(t, f, o, p, false);
        };
        r.video = r.audio = [this](std::string_view t, const Paths& f, const fs::path& o, const json& p,
                                   const ProgressCallback& progress) {
            // Reports half done before the outcome is known, so a failing media file also produces
            // a 50 % toast.
            progress(0.5f);
            return run(t, f, o, p, true);
        };
        r.join_images = [this](const Paths& f, const fs::path& o, const json& p) -> Result<fs::path> {
            // The refusal is recorded here because run isn't reached; its message names no file,
            // which makes the job blame the first one.
            if (f.size() < 2) {
                calls.push_back({"Join", {f.front().filename()}, o, p});
                return error("Join needs at least 2 images");
            }
            auto written = CV_TRY(run("Join", f, o, p, false));
            return written.front();
        };
        // Here the job chooses the output path and the runner fills it. A bad source returns
        // before writing, so whatever the job did to reserve that name is left for the job to
        // undo.
        r.edit_image_tags = [this](const fs::path& source, const fs::path& output, const json& p) -> Status {
            calls.push_back({"Tags", {source.filename()}, output.parent_path(), p});
            if (source.filename().string().starts_with("bad")) return error("not a JPEG or TIFF picture");
            std::ofstream(output) << "tagged";
            return {};
        };
        // Real extraction: those tests need actual archives on disk.
        r.extract_archive = library_tool_runners().extract_archive;
        return r;
    }
};

struct ToolJobRun {
    testing::TestApp t;
    testing::TempDir dir;
    // Lives as long as the fixture, which keeps the pointers inside its runners valid during a
    // job.
    Recorder recorder;

    ToolJobRun() { remember_language("en"); }

    Paths sources(const std::vector<std::string>& names) {
        Paths paths;
        for (const auto& n : names) {
            // Files that already exist are kept, so a test can name the same source in two runs.
            if (!fs::exists(dir / n)) dir.write(n, "source");
            paths.push_back(dir / n);
        }
        return paths;
    }

    // Goes through the entry point of the tool form, including its choice between one call for all
    // files and one call per file.
    void form(const std::string& tool, const std::string& family, Paths paths, json params = json::object()) {
        start_tool_job_with(t.app, tool, family, std::move(paths), std::move(params), recorder.runners(), &run_inline);
        t.shell.drain_main();
    }

    // Calls the per-file job directly; the request has no parameters to pass on.
    void per_file(const std::string& tool, const std::string& family, Paths paths) {
        run_file_tool_job(FileToolJobRequest{std::move(paths), tool, family, t.app}, recorder.runners());
        t.shell.drain_main();
    }

    std::vector<json> toasts() {
        std::vector<json> out;
        for (const auto& e : t.shell.events)
            if (e.name == "cv:toast") out.push_back(json::parse(e.payload));
        return out;
    }

    std::optional<std::string> shown() {
        // Reads the last toast, so at least one must have been shown. A toast without an id offers
        // nothing to open; an id the state doesn't know makes value() fail the test.
        const json id = toasts().back()["id"];
        if (!id.is_number()) return std::nullopt;
        return lookup_item_path_by_id(*t.app.state->lock(), id.get<std::uint32_t>()).value();
    }

    std::size_t stats_events() {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& e : t.shell.events) n += e.name == "cv:stats";
        return n;
    }
};

TEST(ToolJob, RunsTheFamilysRunnerAndSummarisesTheBatch) {
    struct Case {
        const char* name;
        std::string tool, family;
        std::vector<std::string> files;
        std::size_t calls;
        std::vector<std::string> written;  // what appears in the folder
        std::string message;  // "{size}": the one output's size
        std::size_t log_lines = 0;
    };
    // The recorder's "Invalid data found when processing input" is turned into this friendlier
    // wording for the toast.
    const std::string damaged = "Couldn't convert bad1.mp4: the file is damaged.";
    // clang-format off
    const Case cases[] = {
        {"other families dropped", "Trim", "video", {"a.mp4", "b.mp4", "c.mp4", "d.png"}, 3,
         {"a Trim.mp4", "b Trim.mp4", "c Trim.mp4"}, "Saved 3 files"},
        {"one of three fails", "Trim", "video", {"a.mp4", "bad.mp4", "c.mp4"}, 3, {"a Trim.mp4", "c Trim.mp4"},
         "Saved 2 files · 1 failed", 1},
        {"all fail: the first speaks", "Trim", "video", {"bad1.mp4", "bad2.mp4", "bad3.mp4"}, 3, {}, damaged, 3},
        {"Merge is one call", "Merge", "pdf", {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}, 1, {"a Merge.pdf"},
         "Saved a Merge.pdf · {size}"},
        {"Compress is one call per file", "Compress", "pdf", {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}, 4,
         {"a Compress.pdf", "b Compress.pdf", "c Compress.pdf", "d Compress.pdf"}, "Saved 4 files"},
        {"a call over all files fails in the name of the file it names", "Merge", "pdf", {"ad.pdf", "bad.pdf"}, 1,
         {}, "Couldn't convert bad.pdf: the file is damaged.", 1},
        {"a refusal naming no file is the first file's, with its reason", "Join", "image", {"a.png"}, 1, {},
         "Couldn't convert a.png: Join needs at least 2 images.", 1},
        {"video Join is one call", "Join", "video", {"a.mp4", "b.mov"}, 1, {"a Join.mp4"},
         "Saved a Join.mp4 · {size}"},
        {"image Join", "Join", "image", {"a.png", "b.jpg"}, 1, {"a Join.png"}, "Saved a Join.png · {size}"},
        {"succeeds without outputs", "Trim", "audio", {"none.mp3"}, 1, {}, "Nothing to trim"},
        {"a family without tools", "Trim", "doc", {"a.txt"}, 0, {}, "Couldn't convert a.txt: something went wrong.", 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolJobRun r;
        const Paths paths = r.sources(c.files);
        // Taken after the sources exist, so the names added later are the tool's outputs.
        const auto before = names_in(r.dir.path());
        r.form(c.tool, c.family, paths);

        // Shows how files were grouped: four PDFs make one call for Merge but four for Compress,
        // and d.png never reaches the video runner.
        EXPECT_EQ(r.recorder.calls.size(), c.calls);
        for (const auto& call : r.recorder.calls) EXPECT_EQ(call.folder, r.dir.path());
        std::vector<std::string> added;
        for (const auto& n : names_in(r.dir.path()))
            if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
        EXPECT_EQ(added, c.written);

        const auto toasts = r.toasts();
        // At least the opening toast, still marked as working, and the closing one; media calls
        // add progress in between.
        ASSERT_GE(toasts.size(), 2u);
        EXPECT_EQ(toasts.front()["work"], true);
        std::string message = c.message;
        // 6 is the length of "{size}"; the text comes from the real file, so the test doesn't
        // repeat the size format.
        if (auto at = message.find("{size}"); at != std::string::npos)
            message.replace(at, 6, format_output_size(fs::file_size(r.dir / c.written.front())));
        EXPECT_EQ(toasts.back()["msg"], message);
        EXPECT_EQ(toasts.back()["work"], false);
        // A failed call logs one line: three bad clips give three, a failed Merge over two files
        // gives one.
        EXPECT_EQ(line_count(log_file_path()), c.log_lines);
        // Without outputs the toast opens nothing, no statistics file appears and no statistics
        // event is sent.
        if (c.written.empty()) {
            EXPECT_FALSE(r.shown());
            EXPECT_FALSE(fs::exists(stats_file_path()));
            EXPECT_EQ(r.stats_events(), 0u);
        } else {
            EXPECT_EQ(r.shown(), (r.dir / c.written.front()).string());
            // Files are counted one by one but announced once: four compressed PDFs add 4 and send
            // a single event.
            EXPECT_EQ(load_stats(stats_file_path()).by_format.at(c.tool), c.written.size());
            EXPECT_EQ(r.stats_events(), 1u);
        }
    }
}

TEST(ToolJob, OutputsGoToTheFirstFilesFolderWithTheParameters) {
    ToolJobRun r;
    testing::TempDir elsewhere;
    elsewhere.write("far.mp4", "source");
    const json params = {{"start", 1.5}, {"end", 8.32}};
    // first.mp4 is just a path and is never created; the recorder works from names alone.
    r.form("Trim", "video", {r.dir / "first.mp4", elsewhere / "far.mp4"}, params);
    ASSERT_EQ(r.recorder.calls.size(), 2u);
    for (const auto& call : r.recorder.calls) {
        EXPECT_EQ(call.folder, r.dir.path());
        EXPECT_EQ(call.params, params);
        EXPECT_TRUE(call.progress);
    }
    EXPECT_TRUE(fs::exists(r.dir / "far Trim.mp4"));
    // The far file's own folder stays as it was, since its output went beside first.mp4.
    EXPECT_EQ(names_in(elsewhere.path()), (std::vector<std::string>{"far.mp4"}));
}

TEST(ToolJob, NoFileOfTheFamilyDoesNothing) {
    ToolJobRun r;
    // ".mp4" is a hidden file without an extension for std::filesystem, so it isn't a video
    // either.
    r.form("Trim", "video", r.sources({"a.png", "b.txt", ".mp4"}));
    r.form("Merge", "pdf", {});
    EXPECT_TRUE(r.recorder.calls.empty());
    // Not even a toast, whereas the per-file job answers an empty list with "Nothing to extract".
    EXPECT_TRUE(r.t.shell.events.empty());
}

TEST(ToolJob, TagsGoesOnAfterAFailingPictureAndLeavesNoPlaceholder) {
    ToolJobRun r;
    // The upper-case .JPG is accepted as a picture, and its output gets a lower-case extension.
    r.form("Tags", "image", r.sources({"a.jpg", "bad.jpg", "c.JPG"}), {{"title", "Sea"}});
    EXPECT_EQ(r.recorder.calls.size(), 3u);
    // The exact list would also reveal a leftover "bad Tagged.jpg". A space sorts before a dot, so
    // the outputs precede their sources.
    EXPECT_EQ(names_in(r.dir.path()),
              (std::vector<std::string>{"a Tagged.jpg", "a.jpg", "bad.jpg", "c Tagged.jpg", "c.JPG"}));
    EXPECT_EQ(r.toasts().back()["msg"], "Saved 2 files · 1 failed");
    EXPECT_EQ(r.shown(), (r.dir / "a Tagged.jpg").string());
    std::ifstream log(log_file_path());
    std::string line;
    // Reads the first log line alone: the file's name, then the runner's reason.
    std::getline(log, line);
    EXPECT_EQ(line, "bad.jpg: not a JPEG or TIFF picture");
}

TEST(ToolJob, ShowOpensTheFolderForPagesAndTheFileOtherwise) {
    ToolJobRun r;
    r.form("Pages", "pdf", r.sources({"doc.pdf"}), {{"range", "1-2"}});
    // The fake writes a single file for Pages as it does for Compress, so the difference comes
    // from the tool's name, not from the number of outputs.
    EXPECT_EQ(r.shown(), r.dir.path().string());
    EXPECT_EQ(r.recorder.calls.at(0).params, (json{{"range", "1-2"}}));
    // doc.pdf is still there and is used again; shown looks at the newest toast, so the earlier
    // run doesn't interfere.
    r.form("Compress", "pdf", r.sources({"doc.pdf"}));
    EXPECT_EQ(r.shown(), (r.dir / "doc Compress.pdf").string());
}

TEST(ToolJob, ProgressNamesTheToolAndTheFileInTheLanguage) {
    struct Case {
        const char* language;
        std::string tool, family;
        std::vector<std::string> files;
        std::string progress;
    };
    const Case cases[] = {
        {"en", "Trim", "video", {"clip.mp4"}, "Trim clip.mp4…"},
        {"en", "Merge", "pdf", {"a.pdf", "b.pdf", "c.pdf"}, "Merge 3 files…"},
        {"fr", "Trim", "video", {"clip.mp4"}, "Découpage · clip.mp4…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        ToolJobRun r;
        // Has to follow the fixture, whose constructor sets English.
        remember_language(c.language);
        r.form(c.tool, c.family, r.sources(c.files));
        const auto toasts = r.toasts();
        EXPECT_EQ(toasts.front()["msg"], c.progress);
        // Nothing has been measured yet, so the opening toast has no percentage.
        EXPECT_TRUE(toasts.front()["pct"].is_null());
        // ffmpeg's progress keeps the message and adds its percentage.
        if (c.family == "video") {
            EXPECT_EQ(toasts.at(1)["msg"], c.progress);
            // The recorder's 0.5 appears as 50.
            EXPECT_EQ(toasts.at(1)["pct"], 50);
        }
    }
    // The language is remembered beyond the fixture, so the French case is undone for later tests.
    remember_language("en");
}

TEST(ToolJob, AWorkerThatCannotStartShowsAFailureToast) {
    ToolJobRun r;
    // Calls the entry point itself, because the fixture's form always runs the worker inline.
    start_tool_job_with(r.t.app, "Trim", "video", r.sources({"a.mp4"}), json::object(), r.recorder.runners(),
                        &refuse_thread);
    r.t.shell.drain_main();
    EXPECT_TRUE(r.recorder.calls.empty());
    // The failure is the sole toast: no working toast was left open by a worker that never ran.
    // Its message says "file" instead of a.mp4.
    ASSERT_EQ(r.toasts().size(), 1u);
    EXPECT_EQ(r.toasts().back()["work"], false);
    EXPECT_TRUE(r.toasts().back()["msg"].get<std::string>().starts_with("Couldn't convert file:"));
}

TEST(FileToolJob, ExtractsEachArchiveIntoAFreeFolder) {
    ToolJobRun r;
    // Each archive has one entry at the top and one in a subfolder, so folders inside an archive
    // are covered.
    for (const char* stem : {"x", "y", "z"})
        ASSERT_TRUE(pack_entries_into_zip(r.dir.path(), stem, {{"a.txt", {'a'}}, {"sub/b.txt", {'b'}}}));
    r.per_file("Extract", "archive", {r.dir / "x.zip"});
    EXPECT_EQ(r.toasts().back()["msg"], "Extracted to x");
    EXPECT_EQ(r.shown(), (r.dir / "x").string());
    EXPECT_TRUE(fs::is_regular_file(r.dir / "x" / "sub" / "b.txt"));
    // Archives show no progress toast while they run.
    EXPECT_EQ(r.toasts().size(), 1u);

    r.per_file("Extract", "archive", {r.dir / "x.zip"});
    EXPECT_EQ(r.toasts().back()["msg"], "Extracted to x (2)");
    // Here x.zip is extracted for the third time. "x" and "x (2)" are taken, so it goes to "x
    // (3)", and as the first output it is what the toast opens.
    r.per_file("Extract", "archive", {r.dir / "x.zip", r.dir / "y.zip", r.dir / "z.zip"});
    EXPECT_EQ(r.toasts().back()["msg"], "Extracted 3 archives");
    EXPECT_EQ(r.shown(), (r.dir / "x (3)").string());
    // Archives are counted, not their entries, and the count carries over between jobs: 1 + 1 + 3
    // = 5.
    EXPECT_EQ(load_stats(stats_file_path()).by_format.at("Extract"), 5u);
}

TEST(FileToolJob, AnEmptyArchiveFailsAndLeavesNoFolder) {
    ToolJobRun r;
    ASSERT_TRUE(pack_entries_into_zip(r.dir.path(), "empty", {}));
    r.per_file("Extract", "archive", {r.dir / "empty.zip"});
    // A folder made for the extraction must not stay behind when nothing came out.
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"empty.zip"}));
    EXPECT_TRUE(r.toasts().back()["msg"].get<std::string>().starts_with("Couldn't convert empty.zip"));
    EXPECT_FALSE(r.shown());
    EXPECT_EQ(line_count(log_file_path()), 1u);
}

TEST(FileToolJob, SummarisesEachFamilysRuns) {
    struct Case {
        const char* name;
        std::string tool, family;
        std::vector<std::string> files;
        std::string message;
        std::optional<std::string> shown;  // relative to the folder
        // Two per media file, the opening one and the 50 % one: three audio files give 6. PDF and
        // archive runs give none.
        std::size_t progress_toasts = 0;
        std::size_t log_lines = 0;
    };
    // Two split PDFs make 2 × 2 = 4 files, and the first one's folder is opened. The muted clip
    // holds 3 bytes and is shown as 1 KB.
    const Case cases[] = {
        {"Split of one PDF shows its folder", "Split", "pdf", {"a.pdf"}, "Saved a pages", "a pages"},
        {"Split of two counts the pages", "Split", "pdf", {"a.pdf", "b.pdf"}, "Saved 4 files", "a pages"},
        {"Normalize with one failing",
         "Normalize",
         "audio",
         {"a.mp3", "bad.mp3", "c.mp3"},
         "Saved 2 files · 1 failed",
         "a Normalize.mp3",
         6,
         1},
        {"Mute of one clip", "Mute", "video", {"clip.mp4"}, "Saved clip Mute.mp4 · 1 KB", "clip Mute.mp4", 2},
        {"all failing",
         "Mute",
         "video",
         {"bad1.mp4", "bad2.mp4"},
         "Couldn't convert bad1.mp4: the file is damaged.",
         std::nullopt,
         4,
         2},
        {"runs without outputs", "Channels", "audio", {"none.wav"}, "Nothing to downmix", std::nullopt, 2},
        {"no file", "Extract", "archive", {}, "Nothing to extract", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolJobRun r;
        r.per_file(c.tool, c.family, r.sources(c.files));
        const auto toasts = r.toasts();
        // The extra one is the closing toast.
        ASSERT_EQ(toasts.size(), c.progress_toasts + 1);
        EXPECT_EQ(toasts.back()["msg"], c.message);
        if (c.shown)
            EXPECT_EQ(r.shown(), (r.dir / *c.shown).string());
        else
            EXPECT_FALSE(r.shown());
        EXPECT_EQ(line_count(log_file_path()), c.log_lines);
        // An expected item also means that something was written, so it decides whether a
        // statistics event is due.
        EXPECT_EQ(r.stats_events(), c.shown ? 1u : 0u);
        // The runner still gets an empty object rather than null when there are no parameters.
        for (const auto& call : r.recorder.calls) EXPECT_EQ(call.params, json::object());
    }
}

TEST(FileToolJob, ProgressCountsTheFilesForMedia) {
    ToolJobRun r;
    r.per_file("Mute", "video", r.sources({"a.mp4", "b.mp4"}));
    const auto toasts = r.toasts();
    // Two toasts for each of the two files, then the closing one: 2 × 2 + 1 = 5.
    ASSERT_EQ(toasts.size(), 5u);
    EXPECT_EQ(toasts[0]["msg"], "Mute 1 of 2…");
    EXPECT_EQ(toasts[0]["work"], true);
    EXPECT_EQ(toasts[1]["msg"], "Mute 1 of 2");
    // The percentage is that of the current file: half of the first of two shows 50, not 25.
    EXPECT_EQ(toasts[1]["pct"], 50);
    // The second file starts a fresh message at index 2; its own 50 % toast follows.
    EXPECT_EQ(toasts[2]["msg"], "Mute 2 of 2…");
}

}  // namespace
}  // namespace corvalind
