/*
 * Runs conversion jobs on real files in temporary folders and checks everything they leave behind.
 * JobRun writes the sources, passes them to run_convert_job and drains the main queue; the tests
 * then read the toasts from the recorded shell events and compare them with the folder listing,
 * the log and the statistics file. Listings are compared in full, so a leftover placeholder or
 * partial file fails a test. The closing tests call the size text, the saved message and the
 * suffix renaming directly, without a job.
 */
#include "lib/jobs/convert_job.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "../convert/picture_fixtures.hpp"
#include "../media/media_test_support.hpp"
#include "archive/packing.hpp"
#include "archive/zip_package.hpp"
#include "base/output_files.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "epub/epub_conversions.hpp"
#include "lib/failure/log.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/settings/language.hpp"
#include "lib/settings/settings.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "support/folder_contents.hpp"
#include "support/test_app.hpp"
#include "text_formats/docx_builder.hpp"
#include "text_formats/docx_reader.hpp"
#include "text_formats/text_pdf.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::line_count;
using testing::names_in;
using testing::read_text;

// One job's world: the app over the recording shell, a fresh data folder and
// a folder of sources.
struct JobRun {
    testing::TestApp t;
    testing::TempDir dir;

    // Expected messages are compared as whole English sentences, so the language is fixed before a
    // job runs.
    JobRun() { remember_language("en"); }

    void write_png(const std::string& name, std::uint32_t w = 40, std::uint32_t h = 30) {
        testing::write_bytes(dir / name, encode_png_bytes(testing::gradient_picture(w, h, PixelLayout::Rgba8)).value());
    }

    // Any name ending in .png is a valid picture unless it starts with "bad";
    // .zip names are archives of two members; anything else holds text.
    void write_source(const std::string& name) {
        // The "bad" test has to come first, because "bad.png" also ends in .png and would
        // otherwise become a valid picture. A failed ASSERT in the archive branch leaves this
        // helper but does not stop the calling test.
        if (name.starts_with("bad"))
            dir.write(name, "not a picture at all");
        else if (name.ends_with(".png"))
            write_png(name);
        else if (name.ends_with(".zip"))
            ASSERT_TRUE(pack_entries_into_zip(dir.path(), fs::path(name).stem().string(),
                                              {{"a.txt", {'a', 'b'}}, {"sub/b.txt", {'c'}}}));
        else
            dir.write(name, "some text\n");
    }

    void run(const std::vector<std::string>& names, const std::string& target, const std::string& family,
             std::uint64_t skipped = 0) {
        // The order of names is the order of the batch, which decides the output numbering, the
        // file a failure message speaks of and the target of the Show link.
        ConvertJobRequest request{t.app, {}, target, family, skipped};
        for (const auto& n : names) request.files.push_back(dir / n);
        run_convert_job(std::move(request));
        // Work queued for the main thread runs here. The event helpers below are meant to be read
        // after this drain, when the result toast has been recorded.
        t.shell.drain_main();
    }

    // Returns toasts in the order they were sent, over the whole life of this JobRun. A test that
    // runs two jobs must clear the events in between or look at the last toast alone.
    std::vector<json> toasts() {
        std::vector<json> out;
        for (const auto& e : t.shell.events)
            if (e.name == "cv:toast") out.push_back(json::parse(e.payload));
        return out;
    }

    // Progress toasts are those with "work" set. The result toast has a null "pct", and reading
    // that as a number would throw, so the filter is needed as well as convenient.
    std::vector<unsigned> percentages() {
        std::vector<unsigned> out;
        for (const auto& toast : toasts())
            if (toast["work"] == true) out.push_back(toast["pct"].get<unsigned>());
        return out;
    }

    // An event counts here when its payload is the text "null"; a statistics event carrying data
    // would be missed.
    std::size_t stats_events() {
        std::size_t n = 0;
        for (const auto& e : t.shell.events) n += e.name == "cv:stats" && e.payload == "null";
        return n;
    }
};

// A table of whole batches, each run in its own JobRun. The same checks apply to all rows: new
// names, final message, number of log lines, Show link and statistics.
TEST(ConvertJob, BatchesEndWithOneResultToast) {
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::string target, family;
        std::uint64_t skipped = 0;
        std::optional<bool> suffix;  // unset: the default
        std::vector<std::string> new_names;  // what appears beside the sources
        std::string message;  // "{size}": the first output's size text
        std::size_t log_lines = 0;
    };
    // Shared by two rows. Both batches start with bad.png, and with no output the message gives
    // the reason of the first failure.
    const std::string damaged = "Couldn't convert bad.png: the file is damaged.";
    // The row for b.png shows how a number survives the suffix: b.png is taken by the source, so
    // the converter writes "b (2).png", and the suffix goes in before the number, giving "b_png
    // (2).png" although b_png.png is free. The log_lines field equals the number of damaged
    // inputs; skipped items add nothing to the log.
    const Case cases[] = {
        {"one picture, suffix by default",
         {"photo.png"},
         "WEBP",
         "image",
         0,
         {},
         {"photo_webp.webp"},
         "Saved photo_webp.webp · {size}"},
        {"suffix off", {"photo.png"}, "WEBP", "image", 0, false, {"photo.webp"}, "Saved photo.webp · {size}"},
        {"suffix on, lower-case label",
         {"photo.png"},
         "webp",
         "image",
         0,
         true,
         {"photo_webp.webp"},
         "Saved photo_webp.webp · {size}"},
        {"three pictures",
         {"a.png", "b.png", "c.png"},
         "JPG",
         "image",
         0,
         {},
         {"a_jpg.jpg", "b_jpg.jpg", "c_jpg.jpg"},
         "Saved 3 files"},
        {"one damaged of three",
         {"a.png", "bad.png", "c.png"},
         "BMP",
         "image",
         0,
         {},
         {"a_bmp.bmp", "c_bmp.bmp"},
         "Saved 2 files · 1 failed",
         1},
        {"every file fails: the first one speaks", {"bad.png", "bad2.png"}, "PNG", "image", 0, {}, {}, damaged, 2},
        {"other families skipped",
         {"photo.png"},
         "TIFF",
         "image",
         2,
         {},
         {"photo_tiff.tiff"},
         "Saved photo_tiff.tiff · {size} (2 skipped)"},
        // Without outputs the tail always has a subject.
        {"skipped and all failed",
         {"bad.png", "bad2.png", "bad3.png"},
         "PNG",
         "image",
         2,
         {},
         {},
         damaged + " (2 skipped)",
         3},
        {"nothing at all", {}, "PNG", "image", 0, {}, {}, "Nothing to convert"},
        {"only skipped items", {}, "PNG", "image", 2, {}, {}, "Nothing to convert (2 skipped)"},
        {"already in the target format",
         {"b.png"},
         "PNG",
         "image",
         0,
         {},
         {"b_png (2).png"},
         "Saved b_png (2).png · {size}"},
        {"archive to TAR", {"data.zip"}, "TAR", "archive", 0, {}, {"data_tar.tar"}, "Saved data_tar.tar · {size}"},
        {"ZIP to GZ keeps only the last extension",
         {"x.zip"},
         "GZ",
         "archive",
         0,
         {},
         {"x_gz.gz"},
         "Saved x_gz.gz · {size}"},
        {"ZIP to GZ, suffix off", {"x.zip"}, "GZ", "archive", 0, false, {"x.tar.gz"}, "Saved x.tar.gz · {size}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own data folder, since the log and the statistics accumulate and are
        // compared as totals below.
        JobRun fresh;
        // When the setting is left unset the job uses its default, which the first row shows to be
        // on: photo.png becomes photo_webp.webp.
        if (c.suffix) save_setting("suffix_out", *c.suffix);
        std::vector<std::string> before;
        for (const auto& f : c.files) fresh.write_source(f);
        // Listed after the sources are written, so the difference taken after the run is what the
        // job itself added.
        before = names_in(fresh.dir.path());
        fresh.run(c.files, c.target, c.family, c.skipped);

        std::vector<std::string> added;
        for (const auto& n : names_in(fresh.dir.path()))
            if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
        EXPECT_EQ(added, c.new_names);  // no ".partial" or placeholder left either

        const auto toasts = fresh.toasts();
        ASSERT_FALSE(toasts.empty());
        const json& last = toasts.back();
        std::string message = c.message;
        // The size is known once the output exists, so it is filled in here. The 6 is the length
        // of "{size}". A row using this mark must name at least one output, because the first one
        // is measured.
        if (auto at = message.find("{size}"); at != std::string::npos)
            message.replace(at, 6, format_output_size(fs::file_size(fresh.dir / c.new_names.front())));
        EXPECT_EQ(last["msg"], message);
        EXPECT_EQ(last["work"], false);
        EXPECT_TRUE(last["pct"].is_null());
        EXPECT_EQ(line_count(log_file_path()), c.log_lines);

        const Stats stats = load_stats(stats_file_path());
        // A job without outputs has no Show link, writes no statistics file and sends no
        // statistics event. The checks after this block need a first output, hence the continue.
        if (c.new_names.empty()) {
            EXPECT_TRUE(last["id"].is_null());
            EXPECT_FALSE(fs::exists(stats_file_path()));
            EXPECT_EQ(fresh.stats_events(), 0u);
            continue;
        }
        // The Show link names the first output.
        ASSERT_TRUE(last["id"].is_number());
        // The toast carries a number, not a path. The guard returned by lock() lives until the end
        // of this statement, so the lookup happens while the state is held.
        auto shown = lookup_item_path_by_id(*fresh.t.app.state->lock(), last["id"].get<std::uint32_t>());
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, (fresh.dir / c.new_names.front()).string());
        // Outputs are counted; every input, failed ones too, adds its bytes.
        std::uint64_t bytes_in = 0, bytes_out = 0;
        // With one damaged file of three, the total is 2 but bytes_in still includes the 20 bytes
        // of bad.png. The sources must still be in place at this point to be measured.
        for (const auto& f : c.files) bytes_in += fs::file_size(fresh.dir / f);
        for (const auto& n : c.new_names) bytes_out += fs::file_size(fresh.dir / n);
        EXPECT_EQ(stats.total, c.new_names.size());
        // The lookup uses the label as the request spelled it, so the row with "webp" in lower
        // case expects its count under "webp". A missing key makes at() throw instead of failing
        // softly.
        EXPECT_EQ(stats.by_format.at(c.target), c.new_names.size());
        EXPECT_EQ(stats.by_family.at(c.family), c.new_names.size());
        EXPECT_EQ(stats.bytes_in, bytes_in);
        EXPECT_EQ(stats.bytes_out, bytes_out);
        // One event per job, not per file: the batch of three pictures also sends exactly one.
        EXPECT_EQ(fresh.stats_events(), 1u);
    }
}

TEST(ConvertJob, ProgressClimbsPerFileAndNeverGoesBack) {
    JobRun r;
    r.write_png("photo.png");
    r.run({"photo.png"}, "WEBP", "image");
    // A single file reports its own steps, so the exact list can be fixed. With two files the
    // steps may interleave, and the second half of this test checks just the ends and the order.
    EXPECT_EQ(r.percentages(), (std::vector<unsigned>{0, 12, 92, 100}));
    EXPECT_EQ(r.toasts().front()["msg"], "Converting photo.png to WEBP");

    // Without this, toasts() would still begin with those of the first job, and its 100 followed
    // by the new 0 would break the sorted check.
    r.t.shell.events.clear();
    r.write_png("a.png");
    r.dir.write("bad.png", "damaged");
    // The damaged file comes first on purpose: a failure counts as finished work too, so the bar
    // still reaches 100.
    r.run({"bad.png", "a.png"}, "PNG", "image");
    // The two files may run at once: the toast shows finished work over total, never less than before.
    const auto pcts = r.percentages();
    ASSERT_FALSE(pcts.empty());
    EXPECT_EQ(pcts.front(), 0u);
    EXPECT_EQ(pcts.back(), 100u);
    EXPECT_TRUE(std::is_sorted(pcts.begin(), pcts.end()));
    EXPECT_EQ(r.toasts()[0]["msg"], "Converting 1 of 2 to PNG");
}

// Files converted at once, the later ones finishing first: the names, the
// result toast, the Show link, the statistics and the log are those of files
// converted one after another, and the failure in the middle fails alone.
TEST(ConvertJob, FilesThatFinishOutOfOrderReportInTheirOrder) {
    // Both settings are needed because the final number is settled in different places: by the
    // free "x (n)" name when the suffix is off, and by the free "x_webp (n)" name when it is on.
    for (const bool suffix : {false, true}) {
        SCOPED_TRACE(suffix ? "suffix on" : "suffix off");
        JobRun r;
        save_setting("suffix_out", suffix);
        // What stands there already moves the numbering on: to "x (2)", or to "x_webp (2)" once renamed.
        const std::string there_before = suffix ? "x_webp.webp" : "x.webp";
        r.dir.write(there_before, "there before");
        // The five sources share the stem "x" and so compete for one output name. They are plain
        // text, which is fine because the converter below never decodes them.
        const std::vector<std::string> names = {"x.a", "x.b", "x.c", "x.d", "x.e"};
        for (const auto& n : names) r.dir.write(n, n);

        std::mutex mutex;
        std::vector<std::string> converted_order;
        ConvertJobRequest request{r.t.app, {}, "WEBP", "image", 0};
        for (const auto& n : names) request.files.push_back(r.dir / n);
        // Replaces the real conversion. It writes the source's own name as the content, so each
        // output later tells which source it came from, whatever name it ended up with.
        const auto converter = [&](const fs::path& source) -> Result<std::vector<fs::path>> {
            const std::string name = source.filename().string();
            const auto place = std::find(names.begin(), names.end(), name) - names.begin();
            // Earlier files wait longer: x.a sleeps 40 * 5 = 200 ms and x.e 40 * 1 = 40 ms. Run
            // side by side they finish in reverse order.
            std::this_thread::sleep_for(std::chrono::milliseconds(40 * (long(names.size()) - place)));
            {
                // Several pool threads may append at once. The other captured objects are not
                // changed by the converter, so they need no lock.
                std::lock_guard lock(mutex);
                converted_order.push_back(name);
            }
            // It fails before writing, so x.c takes no name. The numbering must therefore have no
            // gap: x.b gets (3) and x.d gets (4).
            if (name == "x.c") return error("the file is damaged");
            // Every call asks for the same "x.webp", and on a pool x.e is likely to ask first. The
            // job has to bring the names back into file order afterwards, so that x.a holds number
            // (2).
            auto written = CV_TRY(write_output_file(r.dir.path(), "x", "webp", name));
            return std::vector<fs::path>{written};
        };
        // The converter captures local variables by reference, and converted_order is read below
        // without the mutex. Both rely on the workers being done when run_convert_job returns.
        run_convert_job(std::move(request), converter);
        r.t.shell.drain_main();

        // With a single hardware thread the files may well run in order, so overlap is checked
        // only where more than one thread is available.
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_NE(converted_order.front(), "x.a");  // the pool really ran them at once
        }
        // The outputs and what each holds, in the files' order.
        const std::vector<std::pair<std::string, std::string>> expected =
            suffix ? std::vector<std::pair<std::string, std::string>>{{"x_webp (2).webp", "x.a"},
                                                                      {"x_webp (3).webp", "x.b"},
                                                                      {"x_webp (4).webp", "x.d"},
                                                                      {"x_webp (5).webp", "x.e"}}
                   : std::vector<std::pair<std::string, std::string>>{
                         {"x (2).webp", "x.a"}, {"x (3).webp", "x.b"}, {"x (4).webp", "x.d"}, {"x (5).webp", "x.e"}};
        for (const auto& [output, source] : expected) EXPECT_EQ(read_text(r.dir / output), source) << output;
        // The complete folder: the file that was there before, five sources and four outputs, ten
        // names in all. Sorting is needed because the listing is compared in order.
        std::vector<std::string> all = {there_before};
        for (const auto& n : names) all.push_back(n);
        for (const auto& e : expected) all.push_back(e.first);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(names_in(r.dir.path()), all);  // nothing left of x.c, no placeholder

        const auto toasts = r.toasts();
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.back()["msg"], "Saved 4 files · 1 failed");
        ASSERT_TRUE(toasts.back()["id"].is_number());
        // The link must lead to the output of x.a, the first file of the batch, even though the
        // others were probably ready earlier.
        auto shown = lookup_item_path_by_id(*r.t.app.state->lock(), toasts.back()["id"].get<std::uint32_t>());
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, (r.dir / expected.front().first).string());
        EXPECT_EQ(toasts.front()["msg"], "Converting 1 of 5 to WEBP");
        const auto pcts = r.percentages();
        EXPECT_TRUE(std::is_sorted(pcts.begin(), pcts.end()));
        EXPECT_EQ(pcts.back(), 100u);

        // Five files went in, but the failed one is not counted as a conversion; it shows up as
        // the single log line instead.
        const Stats stats = load_stats(stats_file_path());
        EXPECT_EQ(stats.total, 4u);
        EXPECT_EQ(stats.by_format.at("WEBP"), 4u);
        EXPECT_EQ(r.stats_events(), 1u);
        EXPECT_EQ(line_count(log_file_path()), 1u);
        EXPECT_NE(read_text(log_file_path()).find("x.c"), std::string::npos);
    }
}

// What a picture job leaves: each new name with the size of the picture in
// it (every source has its own), the log, and the file the Show link names.
struct PictureJobTrace {
    // The key is the output's file name. A file that does not load is stored as 0 by 0, so a
    // broken output shows as a difference and does not stop the run.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> added;
    std::string log;
    std::string shown;

    bool operator==(const PictureJobTrace&) const = default;
};

// Names that meet (photo.*, "photo (2)", and photo_webp.webp there before;
// a stem that is not text, whose suffixed names begin with "file", and
// file.png) keep the files' order while the other files run ahead of them;
// damaged files in both groups fail in the files' order.
TEST(ConvertJob, APoolNamesAndReportsAsFilesConvertedOneAfterAnother) {
    // Ten files, of which photo.gif and bad.png will be damaged, leaving eight outputs. The name
    // "\xff.png" is a single byte that is not valid UTF-8 before the extension.
    const std::vector<std::string> names = {"photo.jpg", "photo.png",  "photo.webp", "photo.gif", "photo (2).png",
                                            "\xff.png",  "photo1.png", "bad.png",    "file.png",  "other.png"};
    // Performs the same work in two ways, as one batch or as ten jobs of one file, and returns
    // what can be compared. The sequential run serves as the reference for the pooled one.
    const auto run = [&](bool suffix, bool one_by_one) {
        JobRun r;
        save_setting("suffix_out", suffix);
        r.dir.write("photo_webp.webp", "there before");
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The first file of each group the largest, so that the later ones finish first.
            const bool first = i == 0 || names[i] == "\xff.png";
            // The index goes into the width, so no two sources have the same size: photo.png is 48
            // wide, photo1.png 88 and "\xff.png" 900 + 8 * 5 = 940. Lossy pixels could not be
            // compared exactly, but the size still shows which source an output came from.
            const std::uint32_t w = first ? 900 + 8 * std::uint32_t(i) : 40 + 8 * std::uint32_t(i),
                                h = first ? 700 : 30;
            const Picture picture = testing::gradient_picture(w, h, PixelLayout::Rgb8);
            const fs::path path = r.dir / names[i];
            // Both hold the same broken bytes. photo.gif sits in the middle of the files that
            // share the stem "photo", so its failure must not leave a hole in their numbering.
            if (names[i] == "photo.gif" || names[i] == "bad.png")
                r.dir.write(names[i], "GIF89a damaged");
            else if (path.extension() == ".jpg")
                testing::write_bytes(path, encode_jpeg_bytes(picture, 90).value());
            else if (path.extension() == ".webp")
                testing::write_bytes(path, encode_webp_lossy_bytes(picture, 90).value());
            else
                testing::write_bytes(path, encode_png_bytes(picture).value());
        }
        const auto before = names_in(r.dir.path());
        // The single jobs share one folder and one log, so a later job sees the outputs of the
        // earlier ones and has to number around them, as the batch must do by itself.
        if (one_by_one)
            for (const auto& name : names) r.run({name}, "WEBP", "image");
        else
            r.run(names, "WEBP", "image");

        PictureJobTrace trace;
        for (const auto& n : names_in(r.dir.path())) {
            if (std::find(before.begin(), before.end(), n) != before.end()) continue;
            const auto picture = load_image_any(r.dir / n);
            trace.added[n] = picture ? std::pair{picture->width, picture->height} : std::pair{0u, 0u};
        }
        trace.log = read_text(log_file_path());
        // Takes the first result toast that has a link. The batch sends one result; the ten jobs
        // send one each, and the first belongs to photo.jpg, which is also the first file of the
        // batch.
        for (const auto& toast : r.toasts())
            if (toast["work"] == false && toast["id"].is_number()) {
                const auto id = toast["id"].get<std::uint32_t>();
                trace.shown = fs::path(*lookup_item_path_by_id(*r.t.app.state->lock(), id)).filename().string();
                break;
            }
        // The summary differs by design: ten separate jobs end with a message about other.png
        // alone, so the counts are checked for the batch.
        if (!one_by_one) {
            EXPECT_EQ(r.toasts().back()["msg"], "Saved 8 files · 2 failed");
        }
        return trace;
    };
    for (const bool suffix : {false, true}) {
        SCOPED_TRACE(suffix ? "suffix on" : "suffix off");
        const PictureJobTrace pooled = run(suffix, false);
        const PictureJobTrace alone = run(suffix, true);
        // Compared field by field, so a failure tells whether the names, the log or the link went
        // wrong.
        EXPECT_EQ(pooled.added, alone.added);
        EXPECT_EQ(pooled.log, alone.log);
        EXPECT_EQ(pooled.shown, alone.shown);
        EXPECT_EQ(pooled.added.size(), 8u);
        // photo.gif stands before bad.png in the batch, so its log line must come first, whichever
        // failed sooner.
        EXPECT_LT(pooled.log.find("photo.gif"), pooled.log.find("bad.png"));
    }
}

TEST(ConvertJob, ADocTargetWithoutARowFailsAndIsLogged) {
    // An EPUB first in the batch offers MD, which a text file cannot become.
    JobRun r;
    r.dir.write("notes.txt", "hello\n");
    r.run({"notes.txt"}, "MD", "doc");
    // The user gets a general sentence, while the exact reason goes to the log.
    EXPECT_EQ(r.toasts().back()["msg"], "Couldn't convert notes.txt: something went wrong.");
    EXPECT_EQ(read_text(log_file_path()), "notes.txt: can't convert txt to MD\n");
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"notes.txt"}));
}

// A document source of each kind the families take, small and real.
void write_document_source(const testing::TempDir& dir, const std::string& name) {
    // Binary sources are made with the program's own writers, so the job reads complete files. A
    // failed ASSERT here ends this helper alone, and the caller goes on to run its job without a
    // usable source.
    const std::string ext = fs::path(name).extension().string();
    if (ext == ".docx") {
        ASSERT_TRUE(build_docx_from_text(dir.path(), fs::path(name).stem().string(), "First line\nSecond line",
                                         DocxPageBreaks::Off));
    } else if (ext == ".epub") {
        // A book of our own, made from Markdown elsewhere.
        testing::TempDir elsewhere;
        // The Markdown file must stay out of the job's folder, because the caller compares that
        // folder's whole listing with the source and its output. The stem is kept so that book.md
        // yields book.epub.
        const std::string markdown = fs::path(name).stem().string() + ".md";
        elsewhere.write(markdown, "# Title\n\nFirst line\nsecond line\n");
        ASSERT_TRUE(convert_to_epub(elsewhere / markdown, dir.path()));
    } else if (ext == ".pdf") {
        TextPdfPages pages;
        pages.add_line("Page one");
        const std::vector<std::uint8_t> pdf = write_text_pdf_bytes(pages, "Helvetica");
        dir.write(name, std::string(pdf.begin(), pdf.end()));
    } else {
        // A new kind of text source in the rows needs an entry here as well; at() throws for an
        // extension that is not listed.
        static const std::map<std::string, std::string> texts = {
            {".txt", "Hello, world\nsecond line\n"},
            {".md", "# Title\n\nSome *text*\n"},
            {".csv", "name,count\npears,3\n"},
            {".tsv", "name\tcount\npears\t3\n"},
            {".srt", "1\n00:00:01,000 --> 00:00:02,500\nHi there\n"},
            {".vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHi there\n"},
        };
        dir.write(name, texts.at(ext));
    }
}

// The last value is an outcome and not a file kind: rows with it expect no output, and
// expect_written_kind reports a failure if it is handed one.
enum class Written { Pdf, Docx, Epub, Png, Jpeg, Text, Refused };

// What one document row must leave beside its source: a real file of its
// kind holding `content`, or a failure whose logged reason is `content`.
struct DocumentRow {
    // These three go straight to JobRun::run. Refused rows leave the output name null, so it must
    // not be read before the kind has been checked.
    const char* family;
    const char* source;
    const char* target;
    Written kind;
    const char* output = nullptr;  // the new file's name
    std::string content = {};  // Pdf, Docx: text found in it; Text: the whole file; Refused: the reason
};

// Looks at the leading bytes first, then reads the content back with the matching reader where
// there is one. PNG and JPEG outputs are recognised by their signature alone.
void expect_written_kind(const fs::path& file, const DocumentRow& row) {
    const std::string bytes = read_text(file);
    switch (row.kind) {
        case Written::Pdf: {
            EXPECT_TRUE(bytes.starts_with("%PDF-1.7\n"));
            // Tables are set in the fixed-width font.
            const bool table = std::string_view(row.family) == "sheet";
            EXPECT_NE(bytes.find(table ? "/BaseFont /Courier" : "/BaseFont /Helvetica"), std::string::npos);
            auto pages = extract_pdf_page_texts(file);
            ASSERT_TRUE(pages) << pages.error();
            // ASSERT leaves the function here, which keeps the front() below from touching an
            // empty list.
            ASSERT_EQ(pages->size(), 1u);
            EXPECT_NE(pages->front().find(row.content), std::string::npos) << pages->front();
            break;
        }
        case Written::Docx: {
            EXPECT_TRUE(bytes.starts_with("PK\x03\x04"));
            auto text = read_docx_text(file);
            ASSERT_TRUE(text) << text.error();
            EXPECT_NE(text->find(row.content), std::string::npos) << *text;
            break;
        }
        case Written::Epub: {
            // A ZIP member starts with a 30-byte header followed by its name and data. "mimetype"
            // has 8 characters and "application/epub+zip" 20, together 28. A match means that this
            // member is first, uncompressed and without an extra field, as EPUB readers expect.
            EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
            ZipPackage book;
            std::string why;
            ASSERT_EQ(ZipPackage::open(file, book, why), ZipPackageOpen::Opened) << why;
            const ZipMemberBytes chapter = book.read_member("OEBPS/ch1.xhtml", 1 << 20);
            EXPECT_NE(chapter.text.find(row.content), std::string::npos) << chapter.text;
            break;
        }
        case Written::Png:
            EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n"));
            break;
        case Written::Jpeg:
            EXPECT_TRUE(bytes.starts_with("\xFF\xD8\xFF"));
            break;
        case Written::Text:
            // Text is compared as a whole, so a lost or added final line break fails the row.
            EXPECT_EQ(bytes, row.content);
            break;
        default:
            ADD_FAILURE() << "not an output kind";
    }
}

// Runs one job per row and checks either the file it made or the reason it gave. The last argument
// of setenv is 0, so an engine folder already set in the environment is kept.
TEST(ConvertJob, EveryDocumentTargetWritesBesideItsSourceOrSaysWhy) {
    // The engine module the build made, as the program finds it beside itself.
    ::setenv("CORVALIND_PDFIUM_DIR", (fs::path(CORVALIND_BUILD_DIR) / "resources").c_str(), 0);
    // The expected texts show how line breaks and markup carry over. In an EPUB the two lines of
    // notes.txt stay in one paragraph with a break, while those of report.docx become separate
    // paragraphs. Markdown turns into real headings in an EPUB, but DOCX and PDF keep its marks as
    // plain text, such as "# Title".
    const DocumentRow rows[] = {
        {"doc", "notes.txt", "DOCX", Written::Docx, "notes_docx.docx", "Hello, world"},
        {"doc", "notes.txt", "PDF", Written::Pdf, "notes_pdf.pdf", "second line"},
        {"doc", "notes.txt", "EPUB", Written::Epub, "notes_epub.epub", "Hello, world<br/>second line"},
        {"doc", "notes.md", "DOCX", Written::Docx, "notes_docx.docx", "Some *text*"},
        {"doc", "notes.md", "PDF", Written::Pdf, "notes_pdf.pdf", "# Title"},
        {"doc", "notes.md", "EPUB", Written::Epub, "notes_epub.epub", "<h1>Title</h1>"},
        {"doc", "report.docx", "TXT", Written::Text, "report_txt.txt", "First line\nSecond line"},
        {"doc", "report.docx", "PDF", Written::Pdf, "report_pdf.pdf", "Second line"},
        {"doc", "report.docx", "EPUB", Written::Epub, "report_epub.epub", "<p>Second line</p>"},
        {"doc", "book.epub", "TXT", Written::Text, "book_txt.txt", "Title\n\nFirst line\nsecond line\n\n"},
        {"doc", "book.epub", "DOCX", Written::Docx, "book_docx.docx", "Title\nFirst line\nsecond line"},
        {"doc", "book.epub", "MD", Written::Text, "book_md.md", "# Title\n\nFirst line\nsecond line\n\n"},
        // Mixed batches: the first file offered a target that this one lacks.
        {"doc", "notes.txt", "TXT", Written::Refused, nullptr, "can't convert txt to TXT"},
        {"doc", "notes.md", "MD", Written::Refused, nullptr, "can't convert md to MD"},
        {"doc", "report.docx", "DOCX", Written::Refused, nullptr, "can't convert docx to DOCX"},
        {"sheet", "data.csv", "PDF", Written::Pdf, "data_pdf.pdf", "pears,3"},
        {"sheet", "data.tsv", "PDF", Written::Pdf, "data_pdf.pdf", "pears"},
        {"sub", "movie.srt", "VTT", Written::Text, "movie_vtt.vtt",
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHi there\n"},
        {"sub", "movie.srt", "TXT", Written::Text, "movie_txt.txt", "Hi there\n"},
        {"sub", "movie.vtt", "SRT", Written::Text, "movie_srt.srt", "1\n00:00:01,000 --> 00:00:02,500\nHi there\n"},
        {"sub", "movie.vtt", "TXT", Written::Text, "movie_txt.txt", "Hi there\n"},
        {"sub", "movie.srt", "SRT", Written::Refused, nullptr, "can't convert srt to SRT"},
        {"pdf", "report.pdf", "PNG", Written::Png, "report_png.png"},
        {"pdf", "report.pdf", "JPG", Written::Jpeg, "report_jpg.jpg"},
        {"pdf", "report.pdf", "TXT", Written::Text, "report_txt.txt", "Page one"},
        {"pdf", "report.pdf", "DOCX", Written::Docx, "report_docx.docx", "Page one"},
        {"pdf", "report.pdf", "EPUB", Written::Epub, "report_epub.epub", "<p>Page one</p>"},
    };
    for (const DocumentRow& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " to " + row.target);
        JobRun r;
        write_document_source(r.dir, row.source);
        r.run({row.source}, row.target, row.family);
        // A copy is needed: toasts() returns a temporary vector, and a reference to its last
        // element would dangle after this line.
        const json last = r.toasts().back();
        std::vector<std::string> expected_names = {row.source};
        if (row.kind == Written::Refused) {
            // Never reported as a saved file, and nothing is left behind.
            EXPECT_EQ(last["msg"], "Couldn't convert " + std::string(row.source) + ": something went wrong.");
            EXPECT_TRUE(last["id"].is_null());
            const std::string logged = read_text(log_file_path());
            // The comparison covers the entire log, so a second entry for the same failure would
            // be caught as well.
            EXPECT_EQ(logged, std::string(row.source) + ": " + row.content + "\n");
        } else {
            expected_names.push_back(row.output);
            std::sort(expected_names.begin(), expected_names.end());
            // Checked before file_size, which would throw for a missing file and end the remaining
            // rows. The job's own message is printed to explain what happened.
            if (!fs::exists(r.dir / row.output)) {
                ADD_FAILURE() << "no " << row.output << "; the job said " << last["msg"];
                continue;
            }
            EXPECT_EQ(last["msg"], "Saved " + std::string(row.output) + " · " +
                                       format_output_size(fs::file_size(r.dir / row.output)));
            EXPECT_TRUE(last["id"].is_number());
            expect_written_kind(r.dir / row.output, row);
        }
        EXPECT_EQ(names_in(r.dir.path()), expected_names);  // no ".partial" or placeholder either
    }
}

// Covers naming, progress and both kinds of failure for media files. The later jobs reuse the same
// folder, which must look exactly as it did after the first one.
TEST(ConvertJob, MediaFilesGoThroughFfmpegIntoTheClaimedName) {
    JobRun r;
    testing::ScopedEnv env("CORVALIND_FFMPEG", testing::linked_ffmpeg().string());
    ASSERT_TRUE(testing::make_clip(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.4", "-ar", "8000", (r.dir / "clip.wav").string()}));
    // Occupies the plain name, so the converter has to move on to a numbered one before the suffix
    // is added.
    r.dir.write("clip.mp3", "an older file of that name");
    r.run({"clip.wav"}, "mp3", "audio");
    // The converter's free name "clip (2).mp3" becomes clip_mp3 (2).mp3.
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"clip.mp3", "clip.wav", "clip_mp3 (2).mp3"}));
    EXPECT_EQ(r.dir.read("clip.mp3"), "an older file of that name");
    EXPECT_EQ(r.toasts().back()["msg"],
              "Saved clip_mp3 (2).mp3 · " + format_output_size(fs::file_size(r.dir / "clip_mp3 (2).mp3")));
    EXPECT_EQ(r.percentages().back(), 100u);

    // A target no media row knows, and a missing ffmpeg, fail each file and leave nothing.
    r.run({"clip.wav"}, "PNG", "audio");
    // The log holds this one line, which also shows that the successful conversion before it
    // logged nothing.
    EXPECT_EQ(read_text(log_file_path()), "clip.wav: unknown format PNG\n");
    // Overrides the earlier setting for the rest of the test with a path where no file exists.
    testing::ScopedEnv missing("CORVALIND_FFMPEG", (r.dir / "no-ffmpeg").string());
    r.run({"clip.wav", "clip.wav"}, "OGG", "audio");
    // Both entries fail for the same reason, which lies in the installation and not in the file,
    // so the message stands alone and names no source.
    EXPECT_EQ(r.toasts().back()["msg"], "Video and audio support is missing — reinstall Corvalind.");
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"clip.mp3", "clip.wav", "clip_mp3 (2).mp3"}));
}

// The real ffmpeg behind a wrapper that lets no file it writes grow past
// `kib` KiB (the writes fail with EFBIG instead of a signal), as on a full disk.
testing::TempDir& size_limited_ffmpeg(testing::TempDir& dir, unsigned kib) {
    // POSIX sh counts ulimit -f in blocks of 512 bytes, hence kib * 2: a limit of 24 KiB becomes
    // 48 blocks. An ignored signal stays ignored across exec, so ffmpeg sees a failed write and is
    // not killed. exec also makes its exit status the one the job receives, and "$@" passes
    // arguments with spaces unchanged.
    dir.write("ffmpeg", "#!/bin/sh\ntrap '' XFSZ\nulimit -f " + std::to_string(kib * 2) + "\nexec '" +
                            testing::linked_ffmpeg().string() + "' \"$@\"\n");
    ::chmod((dir / "ffmpeg").c_str(), 0755);
    // Hands back the caller's own folder so the call can be used inside an expression. The caller
    // must keep it alive as long as the script is needed.
    return dir;
}

TEST(ConvertJob, MediaThatDoesNotFitFailsAsAFullDiskAndLeavesNothing) {
    JobRun r;
    // The source is far above the limit: 8 s * 44100 samples * 2 channels * 2 bytes is about 1.4
    // MB, against 24 KiB allowed for an output.
    ASSERT_TRUE(testing::make_clip({"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-ar", "44100", "-ac", "2",
                                    (r.dir / "long.wav").string()}));
    ASSERT_TRUE(testing::make_clip({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                                    "sine=duration=4", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac",
                                    (r.dir / "film.mkv").string()}));
    testing::TempDir bin;
    // The limit starts here, after both clips have been made. bin is declared before env, so the
    // script outlives the setting that points to it.
    testing::ScopedEnv env("CORVALIND_FFMPEG", (size_limited_ffmpeg(bin, 24) / "ffmpeg").string());
    const auto before = names_in(r.dir.path());
    struct Case {
        const char* source;
        const char* target;
        const char* family;
    };
    // Several containers and codecs are tried, because the failed write can surface at different
    // moments, during the encoding or when the file is finished. The message has to be the same
    // for each.
    for (const Case& c : {Case{"long.wav", "WAV", "audio"}, Case{"long.wav", "MP3", "audio"},
                          Case{"long.wav", "FLAC", "audio"}, Case{"film.mkv", "MP4", "video"}}) {
        SCOPED_TRACE(c.target);
        r.run({c.source}, c.target, c.family);
        EXPECT_EQ(r.toasts().back()["msg"], "Couldn't convert " + std::string(c.source) + ": the disk is full.");
        EXPECT_EQ(names_in(r.dir.path()), before);  // nothing published, no placeholder, no private folder
    }
    // Checked after all four jobs, so none of the failures may have counted as a conversion.
    EXPECT_FALSE(fs::exists(stats_file_path()));
    EXPECT_EQ(r.stats_events(), 0u);
}

TEST(ConvertJob, MediaOutputNeverGoesThroughANamePlantedBesideIt) {
    JobRun r;
    testing::ScopedEnv env("CORVALIND_FFMPEG", testing::linked_ffmpeg().string());
    ASSERT_TRUE(testing::make_clip(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.4", "-ar", "8000", (r.dir / "clip.wav").string()}));
    testing::TempDir elsewhere;
    // Opening a symbolic link for writing changes the file it points to. If the job wrote through
    // the planted name, this text would be replaced by audio data.
    const std::string victim = "a text that must stay as is";
    elsewhere.write("victim.txt", victim);
    // Where the sibling of the claimed name used to be written.
    fs::create_symlink(elsewhere / "victim.txt", r.dir / ".clip.mp3.partial");
    r.run({"clip.wav"}, "MP3", "audio");
    EXPECT_EQ(elsewhere.read("victim.txt"), victim);
    // The link is still listed, so the job neither used nor removed it. clip.mp3 was free, so the
    // output has no number.
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{".clip.mp3.partial", "clip.wav", "clip_mp3.mp3"}));
    // An empty file would mean that just the claimed name was left, without the converted audio.
    EXPECT_GT(fs::file_size(r.dir / "clip_mp3.mp3"), 0u);
}

TEST(ConvertJob, APlaylistPosingAsAVideoIsRefused) {
    JobRun r;
    testing::ScopedEnv env("CORVALIND_FFMPEG", testing::linked_ffmpeg().string());
    testing::TempDir elsewhere;
    // The segment is a real, playable file. The refusal therefore cannot come from a broken or
    // missing target and has to come from the playlist itself.
    ASSERT_TRUE(testing::make_clip(
        {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2", "-f", "mpegts", (elsewhere / "secret.ts").string()}));
    // ffmpeg recognises a format by its content more than by its extension, so this text could be
    // opened as an HLS playlist despite the .mp4 name and lead to a file outside the job's folder.
    r.dir.write("list.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile:" +
                                (elsewhere / "secret.ts").string() + "\n#EXT-X-ENDLIST\n");
    r.run({"list.mp4"}, "MP3", "video");
    EXPECT_EQ(r.toasts().back()["msg"], "Couldn't convert list.mp4: the file is damaged.");
    EXPECT_EQ(names_in(r.dir.path()), (std::vector<std::string>{"list.mp4"}));
}

TEST(JobReport, SizeTexts) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Below 1 MiB the size is cut to whole KB and is at least 1: 2047 gives 1 and 1048575 gives
    // 1023. From there on it has one decimal: 1101004 bytes are 1.0499 MB, shown as 1.0, and one
    // byte more gives 1.1. Exact halves go to the even digit, so 1.25 becomes 1.2 and 1.75 becomes
    // 1.8. There is no larger unit, hence the long last value.
    const Case cases[] = {
        {0, "1 KB"},
        {1023, "1 KB"},
        {2047, "1 KB"},
        {245760, "240 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.0 MB"},
        {1101004, "1.0 MB"},
        {1101005, "1.1 MB"},
        {1310720, "1.2 MB"},
        {1835008, "1.8 MB"},
        {10433331, "9.9 MB"},
        {10433332, "10.0 MB"},
        {1ull << 50, "1073741824.0 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_output_size(c.bytes), c.text) << c.bytes;
}

TEST(JobReport, SavedOneMessageNeedsOneReadableFile) {
    testing::TempDataDir data;
    remember_language("en");
    // Exactly 1 MiB, the smallest size that is shown in MB.
    data.write("exact.bin", std::string(1048576, 'x'));
    data.write("empty.bin", "");
    fs::create_directory(data / "folder");
    EXPECT_EQ(format_saved_one_message(data / "exact.bin", 1, "fallback"), "Saved exact.bin · 1.0 MB");
    EXPECT_EQ(format_saved_one_message(data / "empty.bin", 1, "fallback"), "Saved empty.bin · 1 KB");
    // A folder and a missing file have no size to show, so the message falls back to the name
    // alone and does not fail.
    EXPECT_EQ(format_saved_one_message(data / "folder", 1, "fallback"), "Saved folder");
    EXPECT_EQ(format_saved_one_message(data / "gone.bin", 1, "fallback"), "Saved gone.bin");
    // The given text is used for a count other than 1, even when a readable first file exists.
    // With a count of 0 it is returned as it is, here empty.
    EXPECT_EQ(format_saved_one_message(data / "exact.bin", 2, "Saved 2 files"), "Saved 2 files");
    EXPECT_EQ(format_saved_one_message(data / "exact.bin", 0, ""), "");
    // In French the name comes first in the sentence, so the message must be built from a
    // translated pattern and not by joining pieces. The size text stays the same.
    remember_language("fr");
    EXPECT_EQ(format_saved_one_message(data / "exact.bin", 1, ""), "exact.bin enregistré · 1.0 MB");
    // Puts English back so that the French choice does not carry over to what runs next.
    remember_language("en");
}

TEST(OutputSuffix, NamesFollowTheSourceAndKeepNumbering) {
    struct Case {
        // Just a name here: no such file is created, so the renaming has to work from the path
        // alone.
        const char* source;
        const char* output;  // written before the rename
        const char* target;
        std::vector<const char*> existing;
        const char* renamed;
    };
    // The suffix is the target in lower case, placed after the source's stem, and what follows the
    // stem in the output is kept behind it: "report-001.png" becomes "report_png-001.png". An
    // output that does not start with the stem, like other.webp, is named after the source. From
    // "x.tar.gz" only ".gz" remains, and ".hidden" counts as a stem without an extension.
    const Case cases[] = {
        {"photo.jpg", "photo.webp", "WEBP", {}, "photo_webp.webp"},
        {"photo.jpg", "photo (2).webp", "WEBP", {}, "photo_webp (2).webp"},
        {"clip.mov", "clip.mp3", "MP3", {}, "clip_mp3.mp3"},
        {"x.zip", "x.tar.gz", "GZ", {}, "x_gz.gz"},
        {"notes.txt.gz", "notes.txt", "GZ", {}, "notes.txt_gz.txt"},
        {"report.pdf", "report-001.png", "PNG", {}, "report_png-001.png"},
        {"photo.jpg", "photo.webp", "WEBP", {"photo_webp.webp"}, "photo_webp (2).webp"},
        {"photo.jpg", "other.webp", "WEBP", {}, "photo_webp.webp"},
        {".hidden", ".hidden (2)", "TXT", {}, ".hidden_txt (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        testing::TempDir dir;
        dir.write(c.output, "out");
        for (const char* e : c.existing) dir.write(e, "taken");
        const fs::path renamed = apply_output_suffix(dir / c.output, dir / c.source, c.target);
        EXPECT_EQ(renamed, dir / c.renamed);
        // The content shows that the file was moved to the new name, and the next check that no
        // copy stayed behind. Files already holding a wanted name must keep their own text.
        EXPECT_EQ(dir.read(c.renamed), "out");
        EXPECT_FALSE(fs::exists(dir / c.output));
        for (const char* e : c.existing) EXPECT_EQ(dir.read(e), "taken");
    }
    // A folder of outputs, or an output that is gone, keeps its name.
    testing::TempDir dir;
    // The returned path equals the one passed in, so a caller can use the result without asking
    // whether a rename took place.
    fs::create_directory(dir / "report pages");
    EXPECT_EQ(apply_output_suffix(dir / "report pages", dir / "report.pdf", "PNG"), dir / "report pages");
    EXPECT_EQ(apply_output_suffix(dir / "gone.png", dir / "g.jpg", "PNG"), dir / "gone.png");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"report pages"}));
}

TEST(OutputSuffix, PagesInsideAFolderTheJobMadeKeepTheirNames) {
    struct Case {
        const char* folder;  // the job's folder of pages
        std::vector<const char*> existing;  // taken names beside it
        const char* renamed;
    };
    // A folder is numbered afresh, unlike a file: "report pages (2)" becomes "report_png pages"
    // because that name is free, whereas "photo (2).webp" keeps its number. The last row gets a
    // (2) since the suffixed name is taken.
    const Case cases[] = {
        {"report pages", {}, "report_png pages"},
        {"report pages (2)", {"report pages"}, "report_png pages"},
        {"report pages", {"report_png pages"}, "report_png pages (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        testing::TempDir dir;
        // Neighbouring folders are made first, as they would be when an earlier job had left them.
        // Their names differ from the job's own folder in every row.
        for (const char* e : c.existing) fs::create_directory(dir / e);
        fs::create_directory(dir / c.folder);
        std::vector<fs::path> outputs;
        for (const char* page : {"page-001.png", "page-002.png"}) {
            // Each page holds its own name, so a check after the rename can tell that the pages
            // moved along with their folder.
            dir.write(std::string(c.folder) + "/" + page, page);
            outputs.push_back(dir / c.folder / page);
        }
        // A file beside the source of the same job takes the file suffix.
        dir.write("report.png", "beside");
        outputs.push_back(dir / "report.png");
        // The list is changed in place and keeps its order. Two outputs lie in the same folder,
        // which must be renamed once, with both paths then pointing into the new one; a second
        // rename would look for a folder that is gone.
        apply_output_suffixes(outputs, dir / "report.pdf", "PNG");
        EXPECT_EQ(outputs, (std::vector<fs::path>{dir / c.renamed / "page-001.png", dir / c.renamed / "page-002.png",
                                                  dir / "report_png.png"}));
        EXPECT_EQ(dir.read(std::string(c.renamed) + "/page-002.png"), "page-002.png");
        EXPECT_FALSE(fs::exists(dir / c.folder));
        // In the second row "report pages" belongs to someone else and must stay, although it
        // shares its beginning with the folder being renamed.
        for (const char* e : c.existing) EXPECT_TRUE(fs::is_directory(dir / e));
    }
}

}  // namespace
}  // namespace corvalind
