/*
 * Checks where each wheel selection ends up: a conversion, a file action, a background job, the
 * image editor or a tool's form. Each test writes a family and segment labels into the app state
 * and dispatches an index into those labels; the outcome is then read from recorded job starts, or
 * from the events and windows of the test shell. Work queued for the main thread has to be drained
 * before those events are looked at. Only the last test leaves out the recorder and lets the
 * default starters run real jobs.
 */
#include "lib/wheel/segment_dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/messages/catalogue.hpp"
#include "lib/toast/toast.hpp"
#include "lib/tools/tool_forms.hpp"
#include "lib/wheel/families.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

using testing::TestApp;
using Paths = std::vector<std::filesystem::path>;

// What the dispatch started, through which entry point.
struct Started {
    std::string entry;  // "convert", "file_action", "tool_job", "file_tool", "qr_read", "metadata_clean"
    std::string label;
    std::string family;
    Paths files;
    // Set by the convert entry alone; the other entry points record 0.
    std::uint64_t skipped = 0;
    nlohmann::json params;
};

// Takes the place of the real job starters, so a test sees what would have run without running it.
// The callbacks made by jobs() hold a pointer to this object, which therefore must not move or be
// destroyed while they can still be called.
struct Recorder {
    std::vector<Started> started;
    std::vector<std::filesystem::path> probed;
    // The answer given to every length probe; left empty, it means that the length could not be
    // found.
    std::optional<double> duration;
    // When set, answers are parked in probe_answers and the test calls them itself, in the order
    // and at the moment it chooses.
    bool defer_probe = false;
    std::vector<std::function<void()>> probe_answers;

    DispatchJobs jobs() {
        DispatchJobs j;
        j.file_action = [this](FileActionRequest r) {
            started.push_back({"file_action", r.label, "", r.paths, 0, {}});
        };
        j.tool_job = [this](const AppHandle&, std::string tool, std::string family, Paths paths, nlohmann::json p) {
            started.push_back({"tool_job", tool, family, paths, 0, p});
        };
        j.file_tool = [this](FileToolJobRequest r) {
            started.push_back({"file_tool", r.tool, r.family, r.files, 0, {}});
        };
        j.convert = [this](ConvertJobRequest r) {
            started.push_back({"convert", r.target, r.family, r.files, r.skipped, {}});
        };
        j.qr_read = [this](AppHandle, Paths p) {
            started.push_back({"qr_read", "", "", p, 0, {}});
        };
        j.metadata_clean = [this](AppHandle, Paths p) {
            started.push_back({"metadata_clean", "", "", p, 0, {}});
        };
        j.probe_duration = [this](std::filesystem::path file, std::function<void(std::optional<double>)> done) {
            probed.push_back(file);
            // A parked answer copies the duration as it is now, so changing the field later does
            // not alter it. Without deferring, done runs before the probe call returns.
            if (defer_probe)
                probe_answers.push_back([done, d = duration] { done(d); });
            else
                done(duration);
        };
        return j;
    }
};

// The state lock ends with this function, so it is free again when the caller goes on to dispatch.
void set_wheel(TestApp& t, std::string family, std::vector<std::string> segs) {
    auto s = t.app.state->lock();
    s->family = std::move(family);
    s->segs = std::move(segs);
}

// A fresh app and recorder for one or more drops; state such as the item ids and the pending tool
// carries over between drops on the same object.
struct Dispatcher {
    TestApp t;
    Recorder rec;

    void drop(const std::string& family, const std::string& label, Paths paths) {
        // The wanted label sits at index 1 behind a dummy, so a dispatch that ignored its index
        // and took the first segment would be noticed.
        set_wheel(t, family, {"Other", label});
        dispatch_wheel_selection(t.app, std::move(paths), 1, rec.jobs());
        t.shell.drain_main();
    }
    // Returns copies of the matching events in the order they were sent, or an empty list if there
    // were none.
    std::vector<testing::RecordedEvent> events(const std::string& name) {
        std::vector<testing::RecordedEvent> out;
        for (auto& e : t.shell.events)
            if (e.name == name) out.push_back(e);
        return out;
    }
};

// One file of the family and one of another, so that filtering shows.
Paths sample_drop(const std::string& family, const std::filesystem::path& folder) {
    static const std::map<std::string, std::string> k_sample = {
        {"image", "a.png"}, {"pdf", "a.pdf"},   {"doc", "a.md"},    {"sheet", "a.csv"},
        {"sub", "a.srt"},   {"video", "a.mp4"}, {"audio", "a.mp3"}, {"archive", "a.tar.gz"}};
    auto it = k_sample.find(family);
    // Folders and files that can't be converted have no sample, so the caller's folder is used as
    // the first path.
    const std::filesystem::path first = it == k_sample.end() ? folder : std::filesystem::path("/in") / it->second;
    // A .txt file is itself in the doc family and would not be filtered out there, so doc gets a
    // .pdf as its stranger.
    return {first, family == "doc" ? "/in/b.pdf" : "/in/b.txt"};
}

TEST(SegmentDispatch, EveryFormatTargetStartsTheConversion) {
    struct FamilyTargets {
        std::string family;
        LabelList targets;
    };
    // These families offer different targets per extension, so the list joins them: .md gives
    // DOCX, PDF and EPUB, .docx adds TXT and .epub adds MD.
    static constexpr std::string_view doc_targets[] = {"DOCX", "PDF", "EPUB", "TXT", "MD"};
    static constexpr std::string_view sheet_targets[] = {"PDF"};
    static constexpr std::string_view sub_targets[] = {"VTT", "SRT", "TXT"};
    for (const FamilyTargets& f : std::vector<FamilyTargets>{{"image", image_targets},
                                                             {"pdf", pdf_targets},
                                                             {"doc", doc_targets},
                                                             {"sheet", sheet_targets},
                                                             {"sub", sub_targets},
                                                             {"video", video_targets},
                                                             {"audio", audio_targets},
                                                             {"archive", archive_targets}}) {
        // Some targets equal the sample's own format, such as a.srt to SRT. The wheel would not
        // offer that, but the dispatch does not compare the two and starts the conversion all the
        // same.
        for (std::string_view target : f.targets) {
            SCOPED_TRACE(f.family + " " + std::string(target));
            Dispatcher d;
            const Paths drop = sample_drop(f.family, d.t.data.path());
            d.drop(f.family, std::string(target), drop);
            ASSERT_EQ(d.rec.started.size(), 1u);
            const Started& s = d.rec.started[0];
            EXPECT_EQ(s.entry, "convert");
            EXPECT_EQ(s.label, target);
            EXPECT_EQ(s.family, f.family);
            // The second path of the drop belongs to another family, so one file is kept and one
            // is counted as skipped.
            EXPECT_EQ(s.files, Paths{drop[0]});
            EXPECT_EQ(s.skipped, 1u);
            EXPECT_TRUE(d.t.shell.events.empty());
        }
    }
}

TEST(SegmentDispatch, EveryToolAndActionTakesItsRoute) {
    struct Row {
        std::string family;
        std::string label;
        std::string route;  // an entry point, "form" (tool window) or "editor:<tool>"
    };
    // The family matters as much as the label: Compress opens the editor for an image but a form
    // for pdf, video and audio, Metadata has its own entry point for images only, and Join is a
    // form for images but a direct job for video.
    std::vector<Row> rows = {
        {"image", "Crop", "editor:crop"},
        {"image", "Add BG", "editor:bg"},
        {"image", "Compress", "editor:compress"},
        {"image", "Redact", "editor:redact"},
        {"image", "Resize", "editor:resize"},
        {"image", "Adjust", "editor:adjust"},
        {"image", "Annotate", "editor:annotate"},
        {"image", "Metadata", "metadata_clean"},
        {"image", "QR", "qr_read"},
        {"image", "Tags", "form"},
        {"image", "Join", "form"},
        {"pdf", "Split", "file_tool"},
        {"pdf", "Merge", "tool_job"},
        {"pdf", "Pages", "form"},
        {"pdf", "Compress", "form"},
        {"video", "Mute", "file_tool"},
        {"video", "Snapshot", "form"},
        {"video", "Metadata", "file_tool"},
        {"video", "Compress", "form"},
        {"video", "Edit Tags", "form"},
        {"video", "Trim", "form"},
        {"video", "Split At", "form"},
        {"video", "Speed", "form"},
        {"video", "Join", "tool_job"},
        {"audio", "Compress", "form"},
        {"audio", "Metadata", "file_tool"},
        {"audio", "Normalize", "file_tool"},
        {"audio", "Visualize", "file_tool"},
        {"audio", "Channels", "file_tool"},
        {"audio", "Edit Tags", "form"},
        {"audio", "Trim", "form"},
        {"audio", "Bleep", "form"},
        {"archive", "Extract", "file_tool"},
    };
    // File actions don't depend on the family, so folders and files that can't be converted take
    // the same route as the rest.
    for (const char* family : {"image", "video", "doc", "Folders", "Can't convert .exe"})
        for (std::string_view action : file_actions) rows.push_back({family, std::string(action), "file_action"});

    for (const Row& r : rows) {
        SCOPED_TRACE(r.family + " " + r.label);
        Dispatcher d;
        const Paths drop = sample_drop(r.family, d.t.data.path());
        d.drop(r.family, r.label, drop);
        const std::string title = "Corvalind — " + translate_tool_noun(r.label);

        if (r.route.starts_with("editor:")) {
            EXPECT_TRUE(d.rec.started.empty());
            ASSERT_EQ(d.events("cv:open-tool").size(), 1u);
            auto payload = nlohmann::json::parse(d.events("cv:open-tool")[0].payload);
            // Drops the seven characters of "editor:" to leave the tool's name.
            EXPECT_EQ(payload["tool"], r.route.substr(7));
            // The editor is told an id, not a path; the id has to lead back to the dropped picture
            // through the app state. The lock is a temporary and is released at the end of this
            // statement.
            auto path = lookup_item_path_by_id(*d.t.app.state->lock(), payload["id"].get<std::uint32_t>());
            ASSERT_TRUE(path.ok());
            EXPECT_EQ(*path, drop[0].string());
            EXPECT_EQ(d.t.shell.windows["editor"].title, title);
            EXPECT_TRUE(d.t.shell.windows["editor"].visible);
            EXPECT_TRUE(d.t.shell.windows["editor"].focused);
        } else if (r.route == "form") {
            EXPECT_TRUE(d.rec.started.empty());
            // Every form asks for a length, even for image and pdf tools, and only for the first
            // file of its family.
            EXPECT_EQ(d.rec.probed, Paths{drop[0]});
            ASSERT_EQ(d.events("cv:tool-init").size(), 1u);
            auto payload = nlohmann::json::parse(d.events("cv:tool-init")[0].payload);
            EXPECT_EQ(payload["tool"], r.label);
            EXPECT_EQ(payload["family"], r.family);
            EXPECT_FALSE(payload["fields"].empty());
            EXPECT_EQ(d.t.shell.windows["tool"].title, title);
            EXPECT_TRUE(d.t.shell.windows["tool"].visible);
            auto s = d.t.app.state->lock();
            ASSERT_TRUE(s->pending_tool.has_value());
            EXPECT_EQ(s->pending_tool->tool, r.label);
            // The stored request keeps the whole drop, including the file of the other family.
            EXPECT_EQ(s->pending_tool->paths, (std::vector<std::string>{drop[0].string(), drop[1].string()}));
        } else {
            ASSERT_EQ(d.rec.started.size(), 1u);
            const Started& s = d.rec.started[0];
            EXPECT_EQ(s.entry, r.route);
            EXPECT_TRUE(d.t.shell.events.empty());
            if (r.route == "file_action" || r.route == "tool_job") {
                EXPECT_EQ(s.files, drop);  // unfiltered
            } else {
                EXPECT_EQ(s.files, Paths{drop[0]});
            }
            if (r.route == "tool_job") {
                // Merge and Join run without a form, so their parameters are an empty object. JSON
                // null would not compare equal to it.
                EXPECT_EQ(s.params, nlohmann::json::object());
            }
            // The QR and metadata callbacks receive no label, so there is nothing to compare for
            // them.
            if (r.route == "file_action" || r.route == "tool_job" || r.route == "file_tool") {
                EXPECT_EQ(s.label, r.label);
            }
            if (r.route == "file_tool") {
                EXPECT_EQ(s.family, r.family);
            }
        }
    }
}

TEST(SegmentDispatch, NoSegmentStartsNothing) {
    // With two segments the valid indexes are 0 and 1: -1 lies before the first, 2 is just past
    // the last and 99 is far outside.
    for (std::int32_t index : {-1, 2, 99}) {
        SCOPED_TRACE(index);
        TestApp t;
        Recorder rec;
        set_wheel(t, "image", {"WEBP", "PNG"});
        dispatch_wheel_selection(t.app, {"/in/a.png"}, index, rec.jobs());
        t.shell.drain_main();
        EXPECT_TRUE(rec.started.empty());
        EXPECT_TRUE(t.shell.events.empty());
    }
}

TEST(SegmentDispatch, ConversionKeepsTheFamilysFilesAndCountsTheRest) {
    struct Case {
        std::string family, target;
        Paths drop, kept;
    };
    for (const Case& c : std::vector<Case>{
             {"image",
              "WEBP",
              {"/a/1.png", "/a/song.mp3", "/a/2.png", "/a/3.PNG"},
              {"/a/1.png", "/a/2.png", "/a/3.PNG"}},
             {"sheet", "PDF", {"/a/x.csv", "/a/y.tsv"}, {"/a/x.csv", "/a/y.tsv"}},
             {"image", "PNG", {"/a/PHOTO.JPG", "/a/.png", "/a/noext", "/a/x.png.txt"}, {"/a/PHOTO.JPG"}},
             {"archive", "ZIP", {"/a/b.TGZ", "/a/c.zip", "/a/d.rar"}, {"/a/b.TGZ", "/a/c.zip"}},
             {"Folders", "ZIP", {"/a/dir", "/a/x.png"}, {}},
         }) {
        SCOPED_TRACE(c.family + " " + c.target);
        Dispatcher d;
        d.drop(c.family, c.target, c.drop);
        ASSERT_EQ(d.rec.started.size(), 1u);
        EXPECT_EQ(d.rec.started[0].files, c.kept);
        EXPECT_EQ(d.rec.started[0].skipped, c.drop.size() - c.kept.size());
    }
}

TEST(SegmentDispatch, EditorOpensOnTheFirstPictureOnly) {
    Dispatcher d;
    d.drop("image", "Crop", {"/a/notes.txt", "/a/first.jpeg", "/a/second.png"});
    // The ordered JSON type keeps the keys as they were sent, so comparing the dump also checks
    // their order. Id 1 is the first one given out in a fresh app.
    auto payload = nlohmann::ordered_json::parse(d.events("cv:open-tool").at(0).payload);
    EXPECT_EQ(payload.dump(), R"({"tool":"crop","id":1})");
    EXPECT_EQ(*lookup_item_path_by_id(*d.t.app.state->lock(), 1), "/a/first.jpeg");
    const auto calls = d.t.shell.calls_snapshot();
    // Only the last four calls matter here, whatever the shell recorded before them. The title and
    // position are set before the window is shown, and focus comes last because it needs a visible
    // window.
    const std::vector<std::string> window_calls(calls.end() - 4, calls.end());
    EXPECT_EQ(window_calls, (std::vector<std::string>{"title:editor", "center:editor", "show:editor", "focus:editor"}));

    // Without a picture nothing is registered or opened.
    Dispatcher none;
    none.drop("image", "Crop", {"/a/notes.txt", "/a/.png"});
    EXPECT_TRUE(none.t.shell.events.empty());
    EXPECT_EQ(none.t.app.state->lock()->last_item_id, 0u);
}

TEST(SegmentDispatch, ToolFormCarriesTheProbedLength) {
    Dispatcher d;
    d.rec.duration = 120.0;
    // The byte 0xFF is never valid UTF-8, while JSON text has to be. The payload therefore carries
    // the replacement character U+FFFD, the bytes EF BF BD, in its place.
    d.drop("audio", "Trim", {"/a/song.mp3", std::string("/a/\xFF.wav")});
    nlohmann::ordered_json expected;
    expected["tool"] = "Trim";
    expected["family"] = "audio";
    expected["name"] = "song.mp3";
    expected["count"] = 2;
    expected["fields"] = tool_fields_json(build_tool_fields("Trim", "audio", 120.0));
    expected["paths"] = {"/a/song.mp3", "/a/\xEF\xBF\xBD.wav"};
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(d.events("cv:tool-init").at(0).payload, expected.dump());
    // The second Trim field starts at the probed length, and at 0.0 when no length came back.
    EXPECT_EQ(nlohmann::json::parse(d.events("cv:tool-init").at(0).payload)["fields"][1]["default"], 120.0);

    // No length (ffmpeg missing or too slow): the same form without it.
    Dispatcher missing;
    // The first file's name is not valid UTF-8 here, so the form shows the fallback name "file"
    // instead of a name with replacement characters.
    missing.drop("video", "Trim", {std::string("/a/\xFF.mp4")});
    auto payload = nlohmann::json::parse(missing.events("cv:tool-init").at(0).payload);
    EXPECT_EQ(payload["name"], "file");
    EXPECT_EQ(payload["fields"][1]["default"], 0.0);
}

TEST(SegmentDispatch, AStaleFormAnswerIsDropped) {
    Dispatcher d;
    d.rec.defer_probe = true;
    d.drop("video", "Trim", {"/a/one.mp4"});
    // The second drop replaces the pending tool while the first probe is still open. The late Trim
    // answer must then send nothing, or the window would show Trim's fields while Speed is the
    // stored request.
    d.drop("video", "Speed", {"/a/two.mp4"});
    EXPECT_EQ(d.t.app.state->lock()->pending_tool->tool, "Speed");
    ASSERT_EQ(d.rec.probe_answers.size(), 2u);
    d.rec.probe_answers[0]();
    // Drained before the check, because a form still waiting in the main queue would otherwise go
    // unnoticed and the test would pass wrongly.
    d.t.shell.drain_main();
    EXPECT_TRUE(d.events("cv:tool-init").empty());
    d.rec.probe_answers[1]();
    d.t.shell.drain_main();
    ASSERT_EQ(d.events("cv:tool-init").size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(d.events("cv:tool-init")[0].payload)["tool"], "Speed");
}

TEST(SegmentDispatch, FormWithoutItsWindowOrFilesStopsQuietly) {
    // No tool window: the request stays stored for it, nothing is sent.
    TestApp t;
    t.shell.windows.erase("tool");
    Recorder rec;
    set_wheel(t, "pdf", {"Pages"});
    dispatch_wheel_selection(t.app, {"/a/x.pdf"}, 0, rec.jobs());
    t.shell.drain_main();
    EXPECT_TRUE(t.shell.events.empty());
    EXPECT_TRUE(t.app.state->lock()->pending_tool.has_value());

    Dispatcher empty;
    // Without a file there is nothing to probe, so no request is stored either.
    empty.drop("video", "Trim", {});
    EXPECT_TRUE(empty.rec.probed.empty());
    EXPECT_FALSE(empty.t.app.state->lock()->pending_tool.has_value());
}

// Unlike the editor, which stays closed without a picture, these two jobs are started with an
// empty list. Whoever implements them must handle having no files.
TEST(SegmentDispatch, ImageJobsGetThePicturesEvenWhenThereAreNone) {
    Dispatcher d;
    d.drop("image", "QR", {"/a/doc.pdf", "/a/code.PNG", "/a/dir"});
    d.drop("image", "Metadata", {"/a/doc.pdf"});
    ASSERT_EQ(d.rec.started.size(), 2u);
    EXPECT_EQ(d.rec.started[0].entry, "qr_read");
    EXPECT_EQ(d.rec.started[0].files, Paths{"/a/code.PNG"});
    EXPECT_EQ(d.rec.started[1].entry, "metadata_clean");
    EXPECT_TRUE(d.rec.started[1].files.empty());
}

TEST(SegmentDispatch, TheDefaultStartersRunTheJobsOnThreadsOfTheirOwn) {
    TestApp t;
    set_wheel(t, "pdf", {"Split", "Merge"});
    // Leaving out the jobs argument selects the default starters. Index 0 is Split on one file and
    // index 1 is Merge on two, so two results are expected.
    dispatch_wheel_selection(t.app, {"/a/x.pdf"}, 0);
    dispatch_wheel_selection(t.app, {"/a/x.pdf", "/a/y.pdf"}, 1);
    std::vector<std::string> results;
    // Waits about two seconds at most. Each round drains the main queue before taking the shell's
    // mutex, then rebuilds the results from all events so far, so none is counted twice.
    for (int tries = 0; tries < 400 && results.size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.shell.drain_main();
        results.clear();
        std::lock_guard g(t.shell.mutex);
        for (auto& e : t.shell.events) {
            if (e.name != "cv:toast") continue;
            const auto toast = nlohmann::json::parse(e.payload);
            // Toasts with work set only report progress; a job's result is the one where it is
            // false.
            if (toast["work"] == false) results.push_back(toast["msg"]);
        }
    }
    // A newer toast, so the result toasts' hide timers find theirs outdated.
    show_toast(t.app, ToastPayload{.id = std::nullopt, .msg = "newer", .pct = std::nullopt}, ToastHide::Stay);
    // Checked after the newer toast is shown, because a failed ASSERT leaves the test at once and
    // would skip that step.
    ASSERT_EQ(results.size(), 2u);
    // Neither file exists; without the PDF module the runners say that instead.
    for (const auto& text : results)
        EXPECT_TRUE(text.starts_with("Couldn't convert x.pdf: ") ||
                    text == "PDF support is missing. Reinstall Corvalind.")
            << text;
}

}  // namespace
}  // namespace corvalind
