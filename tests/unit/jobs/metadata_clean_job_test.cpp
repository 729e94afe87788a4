/*
 * Runs the metadata cleaning job on generated files in a temporary folder and checks what it
 * leaves: the new files, the final toast, the log, the statistics and the item behind the toast's
 * id. The fixture writes sources by name, runs the job and drains the main thread, after which the
 * toasts can be read. A second test plants real metadata with exiftool, and lets the same tool
 * confirm that the cleaned copies no longer have it.
 */
#include "lib/jobs/metadata_clean_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../convert/picture_fixtures.hpp"
#include "convert/image_encoders.hpp"
#include "lib/failure/log.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/settings/language.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "support/folder_contents.hpp"
#include "support/shell_command.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::names_in;
using testing::read_text;

struct CleanJob {
    testing::TestApp t;
    testing::TempDir dir;

    // The expected messages are English literals, so the language is fixed before a job runs.
    CleanJob() { remember_language("en"); }

    // By name: "bad…" holds text; .svg a drawing; anything else a picture in the format of its extension.
    void write_source(const std::string& name) {
        const Picture picture = testing::gradient_picture(30, 20, PixelLayout::Rgb8);
        const std::string ext = fs::path(name).extension();
        // PNG is the default encoding. The extension tests below are exact, so ".jpg" isn't among
        // them and pic.jpg ends up holding PNG bytes, while photo.JPEG holds a real JPEG.
        Result<EncodedBytes> bytes = encode_png_bytes(picture);
        // Tested before the extensions, so bad2.jpg is plain text as well.
        if (name.starts_with("bad")) return dir.write(name, "not a picture");
        if (ext == ".svg") return dir.write(name, "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='6'/>");
        if (ext == ".JPEG" || ext == ".jpeg") bytes = encode_jpeg_bytes(picture, 90);
        if (ext == ".tif") bytes = encode_tiff_bytes(picture);
        if (ext == ".gif") bytes = encode_gif_bytes(picture);
        if (ext == ".webp") bytes = encode_webp_lossy_bytes(picture, 80);
        testing::write_bytes(dir / name, bytes.value());
    }

    void run(const std::vector<std::string>& names) {
        std::vector<fs::path> paths;
        for (const auto& n : names) paths.push_back(dir / n);
        run_metadata_clean_job(t.app, std::move(paths));
        // Delivers the toasts queued by the job; last_toast reads them from the shell's events.
        t.shell.drain_main();
    }

    json last_toast() {
        // Stays a JSON null when no toast was shown.
        json last;
        for (const auto& e : t.shell.events)
            if (e.name == "cv:toast") last = json::parse(e.payload);
        return last;
    }
};

TEST(MetadataCleanJob, NamesOutputsAndEndsWithOneToast) {
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::vector<std::string> outputs;
        std::string message;  // "{size}": the one output's size
        std::string log;
    };
    // Outputs are listed in folder order, not in drop order: scan.tif is dropped first, yet "anim
    // Clean.png" leads. Extensions are normalised on the way, .JPEG to .jpg and .tif to .tiff,
    // while GIF and SVG sources come out as PNG.
    const Case cases[] = {
        {"one picture", {"photo.JPEG"}, {"photo Clean.jpg"}, "Saved photo Clean.jpg · {size}", ""},
        // pic.jpg holds a PNG: it takes the JPEG encoder.
        {"each format its output",
         {"scan.tif", "anim.gif", "vector.svg", "pic.jpg", "web.webp"},
         {"anim Clean.png", "pic Clean.jpg", "scan Clean.tiff", "vector Clean.png", "web Clean.webp"},
         "Cleaned 5 images",
         ""},
        {"one of three fails",
         {"a.png", "bad.png", "c.png"},
         {"a Clean.png", "c Clean.png"},
         "Cleaned 2 images · 1 failed",
         "bad.png: Couldn't read bad.png: file is damaged.\n"},
        {"every picture fails: the first one speaks",
         {"bad.png", "bad2.jpg"},
         {},
         "Couldn't convert bad.png: the file is damaged.",
         "bad.png: Couldn't read bad.png: file is damaged.\nbad2.jpg: Couldn't read bad2.jpg: file is damaged.\n"},
        {"nothing dropped", {}, {}, "Nothing to clean", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanJob job;
        for (const auto& f : c.files) job.write_source(f);
        // Taken after the sources are written, so the difference computed below holds the job's
        // own files.
        const auto before = names_in(job.dir.path());
        job.run(c.files);

        std::vector<std::string> added;
        for (const auto& n : names_in(job.dir.path()))
            if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
        EXPECT_EQ(added, c.outputs);

        const json toast = job.last_toast();
        std::string message = c.message;
        // The size depends on the encoder, so it is read from the finished file; 6 is the length
        // of "{size}".
        if (auto at = message.find("{size}"); at != std::string::npos)
            message.replace(at, 6, format_output_size(fs::file_size(job.dir / c.outputs.front())));
        EXPECT_EQ(toast["msg"], message);
        EXPECT_EQ(toast["work"], false);
        EXPECT_EQ(read_text(log_file_path()), c.log);
        // Without an output there is nothing to open and nothing to count: the toast carries no
        // id, and the statistics file isn't even created.
        if (c.outputs.empty()) {
            EXPECT_TRUE(toast["id"].is_null());
            EXPECT_FALSE(fs::exists(stats_file_path()));
            continue;
        }
        // The id is resolved through the app's state, as a click on the toast would need. Just the
        // folder is compared, which holds for one output and for several.
        auto shown = lookup_item_path_by_id(*job.t.app.state->lock(), toast["id"].get<std::uint32_t>());
        ASSERT_TRUE(shown);
        EXPECT_EQ(fs::path(*shown).parent_path(), job.dir.path());
        const Stats stats = load_stats(stats_file_path());
        // Outputs are counted, not dropped files: one failure among three pictures gives 2.
        EXPECT_EQ(stats.by_format.at("Metadata"), c.outputs.size());
        EXPECT_EQ(stats.by_family.at("image"), c.outputs.size());
    }
}

// Metadata written by an outside tool is gone from every output, as that tool reads them.
TEST(MetadataCleanJob, NoExifXmpIptcOrGpsSurvives) {
    CleanJob job;
    const std::vector<std::string> files = {"photo.jpeg", "shot.png", "scan.tif", "web.webp"};
    for (const auto& f : files) {
        job.write_source(f);
        int status = 0;
        testing::run_capture(
            "exiftool -q -overwrite_original -Artist=Someone -GPSLatitude=48.8 -GPSLatitudeRef=N "
            "-XMP-dc:Title=Secret -IPTC:Keywords=private -Comment=words " +
                testing::quoted(job.dir / f) + " 2>&1",
            &status);
        // A source that exiftool couldn't tag would make the later checks pass for nothing.
        ASSERT_EQ(status, 0) << f;
        // Confirms that the GPS group is really in the source, so that its absence from the output
        // means something.
        ASSERT_NE(testing::run_capture("exiftool -a -G1 -s " + testing::quoted(job.dir / f)).find("[GPS]"),
                  std::string::npos)
            << f;
    }
    job.run(files);
    for (const char* out : {"photo Clean.jpg", "shot Clean.png", "scan Clean.tiff", "web Clean.webp"}) {
        SCOPED_TRACE(out);
        ASSERT_TRUE(fs::exists(job.dir / out));
        // With -a duplicate tags are listed too, and -G1 puts the specific group before each tag,
        // which the searches below rely on.
        const std::string listing = testing::run_capture("exiftool -a -G1 -s " + testing::quoted(job.dir / out));
        // A TIFF's own structure is its IFD0; nothing of the metadata stays in it.
        for (const char* group : {"[ExifIFD]", "[GPS]", "[XMP-", "[IPTC]", "[Photoshop]", "Artist", "Secret", "words"})
            EXPECT_EQ(listing.find(group), std::string::npos) << group << "\n" << listing;
        // PNG, JPEG and WebP outputs need no IFD0, so there even the group itself must be gone.
        if (!std::string_view(out).ends_with(".tiff")) EXPECT_EQ(listing.find("[IFD0]"), std::string::npos) << listing;
    }
}

}  // namespace
}  // namespace corvalind
