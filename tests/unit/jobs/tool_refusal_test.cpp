// A tool's own refusal reaches the result toast with its reason, in the
// interface language: the real tool runners behind the form tool job and
// the file tool job.

#include "lib/jobs/tool_job.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "archive/packing.hpp"
#include "convert/image_encoders.hpp"
#include "convert/picture_fixtures.hpp"
#include "imagefx/hand_tiff.hpp"
#include "lib/jobs/file_tool_job.hpp"
#include "lib/settings/language.hpp"
#include "lib/toast/toast.hpp"
#include "media/media_test_support.hpp"
#include "pdf_tools/pdf_fixtures.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the job body at once on the calling thread. With it the form tool job has finished by the
// time `start_tool_job_with` returns, so `result` can drain and read the events without waiting
// for a worker.
void run_inline(std::function<void()> body) { body(); }

// A clip of `seconds` as the fake ffmpeg describes it.
std::vector<std::string> clip_of(const std::string& seconds) {
    // `seconds` is pasted in as text after "00:00:", so it needs two digits before the point:
    // "08.00" reads as a clip of 8 s. The closing error and `exit:1` are how ffmpeg ends when it
    // is given an input and no output, so a probe has to read the description despite the failing
    // exit code.
    return {"err:  Duration: 00:00:" + seconds + ", start: 0.000000, bitrate: 90 kb/s",
            "err:  Stream #0:0: Video: h264 (High), yuv420p, 320x240, 10 fps",
            "err:At least one output file must be specified", "exit:1"};
}

// One case's surroundings: its own app, folder and fake ffmpeg. The order of the members matters:
// `env` takes its value from `fake.path()`, so `fake` has to be declared first, and as members are
// destroyed in reverse, `env` goes before the fake it points at.
struct RefusalRun {
    testing::TestApp t;
    testing::TempDir dir;
    testing::FakeFfmpeg fake;
    testing::ScopedEnv env{"CORVALIND_FFMPEG", fake.path().string()};

    explicit RefusalRun(const char* language) { remember_language(language); }
    // The language is set through a free function and not through `t`, so it would outlast this
    // object. Going back to English keeps a French or Chinese case from changing the texts of the
    // tests after it.
    ~RefusalRun() { remember_language("en"); }

    // Runs one tool on files of `dir` and returns the text of the last `cv:toast` event. With no
    // such event it returns an empty string, which equals none of the expected toasts, so a
    // refusal that stays silent fails the case too.
    std::string result(const std::string& tool, const std::string& family, const std::vector<std::string>& names,
                       const json& params) {
        std::vector<fs::path> paths;
        for (const auto& name : names) paths.push_back(dir / name);
        // Extract goes through the file tool job, whose request has no place for `params`; every
        // other tool takes the form tool job. Both get the library's real runners, so the refusals
        // are the tools' own.
        if (tool == "Extract")
            run_file_tool_job(FileToolJobRequest{paths, tool, family, t.app}, library_tool_runners());
        else
            start_tool_job_with(t.app, tool, family, paths, params, library_tool_runners(), &run_inline);
        // Has to come before the events are read: what a job leaves for the main thread is handled
        // only in this call.
        t.shell.drain_main();
        std::string message;
        for (const auto& e : t.shell.events)
            if (e.name == "cv:toast") message = json::parse(e.payload)["msg"];
        return message;
    }
};

// Each row is refused for one reason. Trim from 10 to 10 breaks start < end and needs no probe,
// while 1e9 to 2e9 keeps that rule and fails only against the probed 8.0 s. Pages gives the same
// sentence for 9, past the last page, and for 0, before the first.
TEST(ToolRefusals, ReachTheToastWithTheirReasonInTheLanguage) {
    testing::use_built_pdf_engine();
    struct Case {
        const char* language;
        std::string tool, family;
        std::vector<std::string> files;
        json params;
        std::vector<std::string> probe;  // the fake ffmpeg's first run, when the tool probes
        std::string toast;
    };
    // clang-format off
    const Case cases[] = {
        {"fr", "Merge", "pdf", {"a.pdf"}, json::object(), {},
         "Impossible de convertir a.pdf : la fusion demande au moins deux PDF."},
        {"fr", "Pages", "pdf", {"doc.pdf"}, {{"range", "9"}}, {},
         "Impossible de convertir doc.pdf : indiquez des pages comme « 1-3,5 » \u2014 doc.pdf compte 3 pages."},
        {"en", "Pages", "pdf", {"doc.pdf"}, {{"range", "0"}}, {},
         "Couldn't convert doc.pdf: Give a page range like \"1-3,5\" \u2014 doc.pdf has 3 pages."},
        {"fr", "Join", "image", {"a.png"}, {{"layout", "Grid"}}, {},
         "Impossible de convertir a.png : l'assemblage demande au moins 2 images."},
        {"zh", "Join", "video", {"clip.mp4"}, json::object(), {}, "无法转换 clip.mp4：拼接至少需要 2 个视频。"},
        {"fr", "Trim", "video", {"clip.mp4"}, {{"start", 10}, {"end", 10}}, {},
         "Impossible de convertir clip.mp4 : le découpage demande 0 \u2264 début < fin."},
        {"fr", "Trim", "video", {"clip.mp4"}, {{"start", 1e9}, {"end", 2e9}}, clip_of("08.00"),
         "Impossible de convertir clip.mp4 : le découpage demande un début dans le clip de 8.0 s."},
        {"en", "Speed", "video", {"clip.mp4"}, {{"factor", 5}}, {},
         "Couldn't convert clip.mp4: Speed factor must be 0.25\u20134.0."},
        {"fr", "Snapshot", "video", {"clip.mp4"}, {{"at", 12}}, clip_of("10.00"),
         "Impossible de convertir clip.mp4 : la capture demande un instant dans le clip de 10.0 s."},
        {"fr", "Bleep", "audio", {"talk.mp3"}, {{"at", -1}, {"dur", 1}}, {},
         "Impossible de convertir talk.mp3 : le bip demande un début \u2265 0 et une durée > 0."},
        {"fr", "Tags", "image", {"photo.jpg"}, {{"title", std::string(70000, 't')}}, {},
         "Impossible de convertir photo.jpg : les métadonnées sont trop volumineuses."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.language);
        RefusalRun r(c.language);
        // The three pages are the count that both Pages toasts quote. For Merge it is the number
        // of files that matters: `a.pdf` is a valid PDF, but it comes alone.
        testing::write_fixture_pdf(r.dir / "doc.pdf", testing::numbered_pages(3));
        testing::write_fixture_pdf(r.dir / "a.pdf", testing::numbered_pages(1));
        // The Tags row needs a real JPEG, so that the refusal is about the title and not about the
        // picture. Its 70,000 characters are more than the 65,535 bytes that the two-byte length
        // of a JPEG segment can state.
        const auto jpeg = encode_jpeg_bytes(make_picture(8, 8, PixelLayout::Rgb8), 90);
        ASSERT_TRUE(jpeg);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool opens it.
        std::ofstream(r.dir / "photo.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
        // These hold plain text and no media: their rows are refused over the parameters, the
        // number of files or what the fake ffmpeg says, before the content could matter.
        for (const char* name : {"a.png", "clip.mp4", "talk.mp3"}) r.dir.write(name, "source");
        if (!c.probe.empty()) r.fake.script_run(1, c.probe);
        EXPECT_EQ(r.result(c.tool, c.family, c.files, c.params), c.toast);
    }
}

// What the program words of a file it cannot take (its metadata, its kind, what an archive holds) reaches the
// toast with its reason too, not as "something went wrong".
TEST(ToolRefusals, TheProgramsOwnWordsOnAFileReachTheToastInTheLanguage) {
    struct Case {
        const char* language;
        std::string tool, family;
        std::vector<std::string> files;
        json params;
        std::vector<std::string> probe;
        std::string toast;
    };
    const json tags = {{"title", "T"}, {"artist", "A"}};
    // A video stream with no Duration line: Split At then has no length to hold its `at` of 5
    // against, and must say so.
    const std::vector<std::string> no_duration = {"err:  Stream #0:0: Video: h264 (High), yuv420p, 320x240",
                                                  "err:At least one output file must be specified", "exit:1"};
    // clang-format off
    const Case cases[] = {
        {"fr", "Tags", "image", {"wide.tif"}, tags, {},
         "Impossible de convertir wide.tif : les métadonnées ont trop de champs."},
        {"en", "Tags", "image", {"fake.tif"}, tags, {}, "Couldn't convert fake.tif: not a TIFF."},
        {"zh", "Extract", "archive", {"empty.zip"}, json::object(), {}, "无法转换 empty.zip：压缩包是空的。"},
        {"fr", "Extract", "archive", {"clash.zip"}, json::object(), {},
         "Impossible de convertir clash.zip : l'archive contient a/b à la fois comme fichier et comme dossier."},
        {"en", "Extract", "archive", {"clash.zip"}, json::object(), {},
         "Couldn't convert clash.zip: the archive holds a/b both as a file and as a folder."},
        {"fr", "Split At", "video", {"clip.mp4"}, {{"at", 5}}, no_duration,
         "Impossible de convertir clip.mp4 : la scission ne peut pas lire la durée de la vidéo."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front() + " " + c.language);
        RefusalRun r(c.language);
        // 65,535 fields of its own: the title and artist would take the directory past what its count can say.
        testing::HandTiff wide;
        // Each TIFF directory entry takes 12 bytes, so this one alone comes to about 786 KB. It
        // starts at byte 8, where the TIFF header ends.
        testing::put_ifd(wide, 8, std::vector<testing::HandEntry>(65535, testing::HandEntry{0xC000, 1, 1, {7}}), 0);
        testing::write_bytes(r.dir / "wide.tif", wide.b);
        // Has the extension of a TIFF but not the byte-order mark that a TIFF begins with, so it
        // is refused for its content.
        r.dir.write("fake.tif", "a text file under a picture's name");
        ASSERT_TRUE(pack_entries_into_zip(r.dir.path(), "empty", {}));
        // `a/b` is a file here, while `a/b/c` needs `a/b` to be a folder, so no disk can hold
        // both. The assertion shows that packing accepts the pair, which leaves the refusal to
        // Extract.
        ASSERT_TRUE(pack_entries_into_zip(r.dir.path(), "clash", {{"a/b", {'1'}}, {"a/b/c", {'2'}}}));
        r.dir.write("clip.mp4", "source");
        if (!c.probe.empty()) r.fake.script_run(1, c.probe);
        EXPECT_EQ(r.result(c.tool, c.family, c.files, c.params), c.toast);
    }
}

}  // namespace
}  // namespace corvalind
