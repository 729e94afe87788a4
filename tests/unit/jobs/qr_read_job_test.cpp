/*
 * Makes pictures with and without QR codes, runs the reading job on them and compares the events
 * sent to the shell. A code that is read yields a toast with its text, possibly shortened, and a
 * clipboard event with the whole text; a file without a readable code yields a toast giving the
 * reason. Codes come from outside tools, so the reader isn't tested against an encoder of its own.
 * The fixture drains the main thread after a job, and events add up until a test clears them.
 */
#include "lib/jobs/qr_read_job.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../convert/picture_fixtures.hpp"
#include "convert/image_encoders.hpp"
#include "imagefx/qr_read.hpp"
#include "lib/failure/log.hpp"
#include "lib/settings/language.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "support/shell_command.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string repeated(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

struct QrJob {
    testing::TestApp t;
    testing::TempDir dir;

    QrJob() { remember_language("en"); }
    // One test switches to French, and the remembered language outlives the fixture; resetting it
    // keeps later tests in English.
    ~QrJob() { remember_language("en"); }

    // A code made by qrencode, saved in the format the name's extension asks for.
    void write_code(const std::string& name, const std::string& text) {
        // Passing the text through a file spares it the shell, so quotes, line breaks and
        // non-ASCII characters arrive unchanged.
        dir.write("content.txt", text);
        const bool svg = name.ends_with(".svg");
        int status = 0;
        // Modules are 6 pixels wide with a margin of 4 modules. An SVG is written under its final
        // name; the other formats start as code.png and are renamed or converted below.
        testing::run_capture(std::string("qrencode -s 6 -m 4 ") + (svg ? "-t SVG " : "") + "-r " +
                                 testing::quoted(dir / "content.txt") + " -o " +
                                 testing::quoted(dir / (svg ? name : "code.png")),
                             &status);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(status, 0);
        fs::remove(dir / "content.txt");
        if (svg) return;
        if (name.ends_with(".png")) return fs::rename(dir / "code.png", dir / name);
        // ImageMagick picks the output format from the extension of the name.
        ASSERT_EQ(
            testing::shell_status("convert " + testing::quoted(dir / "code.png") + " " + testing::quoted(dir / name)),
            0);
        fs::remove(dir / "code.png");
    }

    void run(const std::vector<std::string>& names) {
        std::vector<fs::path> paths;
        for (const auto& n : names) paths.push_back(dir / n);
        run_qr_read_job(t.app, std::move(paths));
        t.shell.drain_main();
    }

    std::vector<std::string> toasts(const char* event = "cv:toast") {
        std::vector<std::string> out;
        // Compares text, since the name is a string object. Toast payloads are objects whose "msg"
        // is wanted; the other event's payload is itself a JSON string and is taken whole.
        for (const auto& e : t.shell.events)
            if (e.name == event)
                out.push_back(event == std::string("cv:toast") ? json::parse(e.payload)["msg"]
                                                               : json::parse(e.payload));
        return out;
    }
};

TEST(QrReadJob, ShowsEachCodesTextCutAfterEightyCodePoints) {
    struct Case {
        std::string text, toast;
    };
    // Each character takes three bytes in UTF-8, so a limit counted in bytes would cut this text
    // far too early.
    const std::string chinese80 = repeated("码", 80);
    // The limit is tested from both sides: 80 characters stay whole, and an 81st is replaced by an
    // ellipsis. Line breaks are kept.
    const Case cases[] = {
        {"https://example.org/a?b=c", "QR: https://example.org/a?b=c"},
        {repeated("a", 80), "QR: " + repeated("a", 80)},
        {repeated("a", 81), "QR: " + repeated("a", 80) + "…"},
        {chinese80, "QR: " + chinese80},  // 240 bytes, 80 code points
        {chinese80 + "字", "QR: " + chinese80 + "…"},
        {"ligne un\nligne deux é", "QR: ligne un\nligne deux é"},
    };
    QrJob job;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        names.push_back("code" + std::to_string(i) + ".png");
        job.write_code(names.back(), cases[i].text);
    }
    job.run(names);
    std::vector<std::string> toasts, events;
    // The same table feeds both lists, so a shortened toast is always compared beside its uncut
    // clipboard text.
    for (const Case& c : cases) toasts.push_back(c.toast), events.push_back(c.text);
    EXPECT_EQ(job.toasts(), toasts);  // one per file, in drop order
    EXPECT_EQ(job.toasts("cv:clipboard"), events);  // the whole text, as a JSON string
    // Reading codes successfully writes neither a log nor statistics.
    EXPECT_FALSE(fs::exists(log_file_path()));
    EXPECT_FALSE(fs::exists(stats_file_path()));
}

TEST(QrReadJob, ReadsCodesInEveryRasterFormatAndAnEmptyCode) {
    QrJob job;
    job.write_code("photo.jpg", "from a jpeg");
    job.write_code("scan.tiff", "from a tiff");
    job.write_code("web.webp", "from a webp");
    // qrencode refuses an empty text; python3-qrcode makes one.
    ASSERT_EQ(testing::shell_status("/usr/bin/python3 -c \"import qrcode; from qrcode.image.pure import PyPNGImage; "
                                    "qrcode.make(b'', image_factory=PyPNGImage).save('" +
                                    (job.dir / "empty.png").string() + "')\""),
              0);

    job.run({"photo.jpg", "scan.tiff", "web.webp", "empty.png"});
    EXPECT_EQ(job.toasts(),
              (std::vector<std::string>{"QR: from a jpeg", "QR: from a tiff", "QR: from a webp", "QR: "}));
    // An empty code still counts as found: it sends an empty clipboard text, where a picture
    // without a code sends no clipboard event.
    EXPECT_EQ(job.toasts("cv:clipboard").back(), "");
}

// Drawings are read as the converter loads them: rendered, then searched.
TEST(QrReadJob, ReadsSvgDrawingsLikeEveryOtherPicture) {
    QrJob job;
    job.write_code("code.svg", "from an svg");
    // A valid drawing without a code, next to one that ends inside its opening tag; the two must
    // give different messages.
    job.dir.write("shape.svg",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
                  "<rect x=\"8\" y=\"8\" width=\"40\" height=\"24\" fill=\"#3a7\"/></svg>");
    job.dir.write("broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"");
    job.run({"code.svg", "shape.svg", "broken.svg"});
    EXPECT_EQ(job.toasts(), (std::vector<std::string>{"QR: from an svg", "shape.svg: no QR code found",
                                                      "broken.svg: Couldn't read broken.svg: file is damaged."}));
    // One event for three files: failures leave the clipboard alone.
    EXPECT_EQ(job.toasts("cv:clipboard"), std::vector<std::string>{"from an svg"});
}

TEST(QrReadJob, TransparentBackgroundsReadAsWhite) {
    QrJob job;
    // python3-qrcode draws its SVG codes without a background.
    ASSERT_EQ(testing::shell_status("/usr/bin/python3 -c \"import qrcode, qrcode.image.svg as svg; "
                                    "qrcode.make(b'no background', image_factory=svg.SvgPathImage).save('" +
                                    (job.dir / "bare.svg").string() + "')\""),
              0);
    // The modules are dark on nothing. If transparent areas turned black, code and background
    // would merge and nothing would be found.
    job.run({"bare.svg"});
    EXPECT_EQ(job.toasts(), std::vector<std::string>{"QR: no background"});
}

TEST(QrReadJob, PicturesWithoutACodeAndUnreadableFilesSayWhy) {
    QrJob job;
    // This picture decodes well but holds no code, while scan.png is text under a picture's name
    // and missing.png is never written. That gives three distinct reasons.
    testing::write_bytes(job.dir / "photo.png",
                         encode_png_bytes(testing::gradient_picture(64, 48, PixelLayout::Rgb8)).value());
    job.dir.write("scan.png", "just some text");
    job.run({"photo.png", "scan.png", "missing.png"});
    EXPECT_EQ(job.toasts(), (std::vector<std::string>{
                                "photo.png: no QR code found",
                                "scan.png: Couldn't read scan.png: file is damaged.",
                                "missing.png: Couldn't read missing.png: No such file or directory (os error 2)",
                            }));
    EXPECT_TRUE(job.toasts("cv:clipboard").empty());

    remember_language("fr");
    // Drops the English toasts, so that the next comparison sees just the French run. The space
    // before the colon belongs to the translation.
    job.t.shell.events.clear();
    job.run({"photo.png"});
    EXPECT_EQ(job.toasts(), std::vector<std::string>{"photo.png : aucun code QR trouvé"});

    job.t.shell.events.clear();
    // An empty drop is silent here, unlike the metadata job, which answers "Nothing to clean".
    job.run({});
    EXPECT_TRUE(job.toasts().empty());
}

}  // namespace
}  // namespace corvalind
