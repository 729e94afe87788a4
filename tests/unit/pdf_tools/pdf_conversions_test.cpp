/*
 * Checks how PDF pages become pictures, text files and Word documents. The tests write small PDFs
 * into a temporary folder, then either open and render pages one at a time or run a whole
 * conversion and look at the files it leaves. The one-by-one render is compared with pdftoppm and
 * then serves as the reference for the faster ways: a reused picture, views on several threads and
 * pages encoded by workers. Failures are checked for their exact text and for what remains on
 * disk. Some tests also need pdftoppm, qpdf or python-docx on the machine.
 */
#include "pdf_tools/pdf_conversions.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/atomic_writes.hpp"
#include "convert/image_load.hpp"
#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_fixtures.hpp"
#include "support/folder_contents.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using testing::FixturePage;
using testing::numbered_pages;
using testing::write_fixture_pdf;

class PdfConversionTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without a
    // loaded engine.
    void SetUp() override {
        testing::use_built_pdf_engine();
        ASSERT_TRUE(pdfium_load_state().ready) << pdfium_load_state().failure;
    }
    testing::TempDir dir;
};

// Opens the file and draws its first page, index 0, at the default resolution. It returns a value,
// and the ASSERT macros work only in functions that return void, hence the EXPECTs.
Picture render_first_page(const fs::path& pdf) {
    auto doc = open_pdf_with_pdfium(pdf);
    EXPECT_TRUE(doc) << doc.error();
    auto page = load_pdf_page(*doc, 0);
    EXPECT_TRUE(page) << page.error();
    auto picture = render_pdf_page_to_image(*page, pdf);
    EXPECT_TRUE(picture) << picture.error();
    // The picture sits inside the result object, so without the move all its pixels would be
    // copied.
    return std::move(*picture);
}

// A point is 1/72 inch, so 612 points at 150 dpi give 612 * 150 / 72 = 1275 pixels. When the
// longer side passes 6000, both sides shrink by the same factor: Letter at 600 dpi would be 5100 x
// 6600 and becomes 4636 x 6000. A side of half a point, one of 1,000,001 points or a NaN gives no
// size at all.
TEST(PdfPixelSizeTest, PointsBecomePixelsAt150DpiWithinTheCaps) {
    struct Case {
        float w, h;
        double dpi;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;
    };
    const Case cases[] = {
        {612, 792, 150, {{1275, 1650}}},  // US Letter
        {10000, 5000, 150, {{6000, 3000}}},
        {612, 792, 600, {{4636, 6000}}},  // the longer side capped at 6000
        {1, 1, 30, {{1, 1}}},  // 0.42 px raised to 1
        {0.5f, 792, 150, std::nullopt},
        {612, 1'000'001, 150, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), 792, 150, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = pdf_page_pixel_size(c.w, c.h, c.dpi);
        // This ASSERT comes first because the expected size is dereferenced below and exists only
        // when both sides agree that there is one.
        ASSERT_EQ(got.has_value(), c.pixels.has_value()) << c.w << " x " << c.h;
        if (got) {
            EXPECT_EQ(std::make_pair(got->width, got->height), *c.pixels) << c.w << " x " << c.h;
        }
    }
}

TEST_F(PdfConversionTest, LetterPageRendersToItsPixelSizeOverWhite) {
    // A blue square in the bottom-left corner shows the channel order.
    const fs::path pdf =
        write_fixture_pdf(dir / "letter.pdf", {{"Hello there", 612, 792, 0, "0 0 1 rg 0 0 72 72 re f"}});
    const Picture picture = render_first_page(pdf);
    ASSERT_EQ(picture.width, 1275u);
    ASSERT_EQ(picture.height, 1650u);
    // Drawn over opaque white, a page is opaque: RGB, no alpha.
    ASSERT_EQ(picture.layout, PixelLayout::Rgb8);
    // The corner is white; the text line near the top-left has ink.
    EXPECT_EQ(std::vector<std::uint8_t>(picture.row(0), picture.row(0) + 3),
              (std::vector<std::uint8_t>{255, 255, 255}));
    // Counts pixels with a dark red channel in a window around the text line. The bound is low
    // because the exact shapes depend on the font; a blank page would give zero.
    int dark = 0;
    for (std::uint32_t y = 170; y < 230; ++y)
        for (std::uint32_t x = 140; x < 500; ++x) dark += picture.row(y)[x * 3] < 128;
    EXPECT_GT(dark, 100);
    // PDF coordinates start at the bottom left, so the 72 point square covers the last 150 rows
    // and the first 150 columns. A pixel 20 in from both edges lies well inside it, and swapped
    // channels would read 255, 0, 0.
    const std::uint8_t* blue = picture.row(picture.height - 20) + 20 * 3;
    EXPECT_EQ(std::vector<std::uint8_t>(blue, blue + 3), (std::vector<std::uint8_t>{0, 0, 255}));
}

// pdftoppm's binary PPM: its pixels, or nothing when it is not one.
std::optional<Picture> read_ppm(const fs::path& path) {
    const std::string bytes = testing::read_text(path);
    unsigned w = 0, h = 0, max = 0;
    int header = 0;
    // sscanf does not count %n among its conversions, so three means that width, height and
    // maximum were all read. %n stores the offset just past the maximum.
    if (std::sscanf(bytes.c_str(), "P6 %u %u %u%n", &w, &h, &max, &header) != 3 || max != 255) return std::nullopt;
    // One whitespace byte separates the header from the pixels, hence the + 1. For "P6\n1275
    // 1650\n255\n" the header ends at 16 and the pixels start at 17.
    const std::size_t start = std::size_t(header) + 1, size = std::size_t(w) * h * 3;
    // The exact length is required, so a file that was cut short is refused and the copy below
    // cannot read past its end.
    if (bytes.size() != start + size) return std::nullopt;
    Picture picture = make_picture_unfilled(w, h, PixelLayout::Rgb8);
    // Copies all rows in one block, which relies on the picture storing them without gaps.
    std::copy_n(bytes.data() + start, size, picture.samples.data());
    return picture;
}

// Text, a filled and a half-transparent shape and a stroked path, on pages
// of several sizes and turns: what the render tests draw.
std::vector<FixturePage> drawn_pages(int count) {
    const char* drawings[] = {
        "0 0 1 rg 0 0 72 72 re f",
        "/GS0 gs 1 0 0 rg 20 20 100 60 re f 0 0.5 0 RG 3 w 10 10 m 130 90 l 40 120 l h S",
        "0.2 0.7 0.3 rg 30 30 m 90 140 l 150 30 l f 0 0 0 RG 0.4 w 0 0 m 200 200 l S",
    };
    std::vector<FixturePage> pages;
    // Widths and drawings repeat after three pages, heights and turns after four, so the
    // combination repeats only after twelve. With eight pages all differ, and one drawn in place
    // of another cannot go unnoticed.
    for (int i = 0; i < count; ++i) {
        FixturePage page{"Page " + std::to_string(i + 1) + "\nsecond line", 200.0f + 37.0f * float(i % 3),
                         260.0f - 21.0f * float(i % 4), 90 * (i % 4), drawings[i % 3]};
        pages.push_back(page);
    }
    return pages;
}

// An exact comparison without tolerance. The layout is part of it, because the same bytes mean
// other colours in another layout.
bool same_pixels(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.layout == b.layout && a.samples == b.samples;
}

// Rows left in a view's bitmap, against a picture's.
bool same_pixels(const PdfPageRows& rows, const Picture& b) {
    // The rows are compared as three-byte RGB, so a picture in any other layout cannot match.
    if (rows.width != b.width || rows.height != b.height || b.layout != PixelLayout::Rgb8) return false;
    // Goes row by row and compares just the bytes of the picture's pixels, so padding at the end
    // of a bitmap row would not matter.
    for (std::uint32_t y = 0; y < rows.height; ++y)
        if (std::memcmp(rows.row(y), b.row(y), b.row_bytes()) != 0) return false;
    return true;
}

TEST_F(PdfConversionTest, PagesRenderToPdftoppmsOwnPixels) {
    // pdftoppm draws over white with antialiased text and vectors, as we do; at 150 dpi a
    // Letter page is 1275 x 1650 on both sides, so every pixel must agree.
    const fs::path pdf =
        write_fixture_pdf(dir / "letter.pdf", {{"Hello there\nsecond line", 612, 792, 0,
                                                "0 0 1 rg 0 0 72 72 re f 1 0 0 RG 2 w 100 300 m "
                                                "500 420 l 250 600 l h S /GS0 gs 0.9 0.6 0 rg 300 100 150 "
                                                "80 re f"}});
    // pdftoppm adds the page number to the name it is given, so "peer" becomes "peer-1.ppm".
    const auto ran =
        testing::run_command("pdftoppm -r 150 " + testing::quoted(pdf) + " " + testing::quoted(dir / "peer"));
    ASSERT_EQ(ran.status, 0) << ran.out;
    const auto peer = read_ppm(dir / "peer-1.ppm");
    ASSERT_TRUE(peer);
    const Picture ours = render_first_page(pdf);
    // The sizes are asserted first, so a difference there is reported in numbers and not as a bare
    // "false" from the pixel check.
    ASSERT_EQ(std::make_pair(ours.width, ours.height), std::make_pair(peer->width, peer->height));
    EXPECT_TRUE(same_pixels(ours, *peer));
}

TEST_F(PdfConversionTest, OnePictureServesPageAfterPageOfTheSameSize) {
    std::vector<FixturePage> pages = numbered_pages(3);
    // 300 points at 150 dpi make 625 pixels, so the last page cannot use the picture of the first
    // two.
    pages[2].width = 300;
    const fs::path pdf = write_fixture_pdf(dir / "three.pdf", pages);
    auto doc = open_pdf_with_pdfium(pdf);
    ASSERT_TRUE(doc) << doc.error();
    Picture picture;
    const std::uint8_t* first_buffer = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto page = load_pdf_page(*doc, i);
        ASSERT_TRUE(page) << page.error();
        ASSERT_TRUE(render_pdf_page_reusing(*page, pdf, picture));
        // Remembers where the first page's pixels lie; the same address on the second page shows
        // that no new buffer was allocated.
        if (i == 0) first_buffer = picture.samples.data();
        if (i == 1) EXPECT_EQ(picture.samples.data(), first_buffer);  // same size: the same memory
        // The comparison with a new picture shows that nothing of the page drawn before is left in
        // the reused one.
        auto fresh = render_pdf_page_to_image(*page, pdf);
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_TRUE(same_pixels(picture, *fresh)) << "page " << i + 1;
    }
    EXPECT_EQ(picture.width, 625u);  // the narrower last page got a picture of its own size
}

TEST_F(PdfConversionTest, RenderViewsOnSeveralThreadsDrawTheSerialPixels) {
    // Four views draw every page at once, each in its own order, while another
    // thread keeps the engine busy with locked calls on other documents; each
    // page must come out as the one-by-one render drew it, copied out or left
    // in the view's bitmap (second round).
    constexpr int k_pages = 8, k_views = 4, k_rounds = 2;
    const fs::path pdf = write_fixture_pdf(dir / "drawn.pdf", drawn_pages(k_pages));
    const fs::path other = write_fixture_pdf(dir / "other.pdf", numbered_pages(3));
    auto doc = open_pdf_with_pdfium(pdf);
    ASSERT_TRUE(doc) << doc.error();
    // The reference pictures are finished before any thread starts, and the threads only read
    // them, so they need no lock.
    std::vector<Picture> serial;
    for (int i = 0; i < k_pages; ++i) {
        auto page = load_pdf_page(*doc, i);
        ASSERT_TRUE(page) << page.error();
        auto picture = render_pdf_page_to_image(*page, pdf);
        ASSERT_TRUE(picture) << picture.error();
        serial.push_back(std::move(*picture));
    }

    // The view threads only count, and the checks follow after the join. views_done must go up on
    // every way out of a view thread, including a failed open; otherwise the text thread would
    // wait for it without end.
    std::atomic<int> mismatches{0}, failures{0}, views_done{0};
    std::vector<std::thread> threads;
    // The view number is captured by value because the loop goes on changing v. The rest is
    // captured by reference and outlives the threads, which are joined before the test ends.
    for (int v = 0; v < k_views; ++v)
        threads.emplace_back([&, v] {
            // The document is shared, but each thread draws through a view of its own.
            auto view = open_pdf_render_view(*doc);
            if (!view) {
                ++failures;
                ++views_done;
                return;
            }
            Picture picture;
            for (int round = 0; round < k_rounds; ++round)
                for (int k = 0; k < k_pages; ++k) {
                    // View 0 takes the pages as 0, 1, 2 and so on; view 1 takes 2, 5, 0, 3, 6, 1,
                    // 4, 7. A stride of 3 reaches all eight pages because 3 and 8 share no factor;
                    // with nine pages the odd views would see just three of them.
                    const int i = (k * (v % 2 ? 3 : 1) + v * 2) % k_pages;  // odd views stride by 3
                    const Picture& expected = serial[std::size_t(i)];
                    // The picture has to have the page's size before the view draws into it, so a
                    // new one is made only when the size changes.
                    if (picture.width != expected.width || picture.height != expected.height)
                        picture = make_picture_unfilled(expected.width, expected.height, PixelLayout::Rgb8);
                    if (round == 1) {
                        // These rows lie in the view's own bitmap, so they are compared at once,
                        // before the same view draws its next page.
                        auto rows = render_pdf_view_page_rows(*view, i, expected.width, expected.height);
                        if (!rows)
                            ++failures;
                        else if (!same_pixels(*rows, expected))
                            ++mismatches;
                    } else if (!render_pdf_view_page_into(*view, i, picture)) {
                        ++failures;
                    } else if (!same_pixels(picture, expected)) {
                        ++mismatches;
                    }
                }
            // A page the document does not have is the engine's failure, with no rows.
            if (auto none = render_pdf_view_page_rows(*view, k_pages, 10, 10); none || none.error().empty()) ++failures;
            ++views_done;
        });
    int texts_read = 0;
    std::string wrong_text;
    threads.emplace_back([&] {
        // Keeps reading until all views are done, so the locked calls overlap the drawing. The
        // second condition guarantees at least one read even if the views finish first.
        while (views_done.load() < k_views || texts_read == 0) {
            auto texts = extract_pdf_page_texts(other);
            // texts_read and wrong_text need no atomics: only this thread writes them, and the
            // test reads them after the join.
            if (!texts || texts->size() != 3 || (*texts)[2] != "Page 3")
                wrong_text = texts ? "wrong pages" : texts.error();
            ++texts_read;
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(wrong_text, "");
    EXPECT_GT(texts_read, 0);
}

// A quarter turn swaps the sides: the 612 x 792 page is reported as 792 x 612 points and rendered
// as 1650 x 1275 pixels.
TEST_F(PdfConversionTest, RotatedPageHasItsShownSize) {
    const fs::path pdf = write_fixture_pdf(dir / "turned.pdf", {{"Sideways", 612, 792, 90}});
    auto doc = open_pdf_with_pdfium(pdf);
    ASSERT_TRUE(doc);
    auto page = load_pdf_page(*doc, 0);
    ASSERT_TRUE(page);
    const PdfPageSize size = pdf_page_size(*page);
    EXPECT_EQ(size.width, 792);
    EXPECT_EQ(size.height, 612);
    auto picture = render_pdf_page_to_image(*page, pdf);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, 1650u);
    EXPECT_EQ(picture->height, 1275u);
    // Rotated clockwise, the text runs down the right-hand side.
    int dark_right = 0, dark_left = 0;
    // Looks at every second pixel in both directions, a quarter of the page, which is enough to
    // tell which half holds the text.
    for (std::uint32_t y = 0; y < picture->height; y += 2)
        for (std::uint32_t x = 0; x < picture->width; x += 2) {
            if (picture->row(y)[x * 3] >= 128) continue;
            (x > picture->width / 2 ? dark_right : dark_left)++;
        }
    EXPECT_GT(dark_right, 50);
    EXPECT_EQ(dark_left, 0);
}

TEST_F(PdfConversionTest, SeveralPagesBecomeNumberedPicturesInAPagesFolder) {
    const fs::path pdf = write_fixture_pdf(dir / "report.pdf", numbered_pages(3));
    std::vector<float> reported;
    auto outputs = convert_pdf_document(pdf, "png", [&](float f) { reported.push_back(f); });
    ASSERT_TRUE(outputs) << outputs.error();
    const fs::path folder = dir / "report pages";
    // Page numbers start at 1 and are padded to three digits, so the files sort in page order by
    // name.
    EXPECT_EQ(*outputs, (OutputPaths{folder / "page-001.png", folder / "page-002.png", folder / "page-003.png"}));
    for (const fs::path& page : *outputs) {
        auto picture = load_image_any(page);
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ(picture->width, 1275u);
        EXPECT_EQ(picture->height, 1650u);
        EXPECT_EQ(picture->layout, PixelLayout::Rgb8);  // opaque pages are RGB PNGs
    }
    ASSERT_FALSE(reported.empty());
    EXPECT_FLOAT_EQ(reported.back(), 1.0f);
    // Exactly three entries means that no temporary file stays behind beside the pages.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);

    // A second run takes the next free folder and JPG pages.
    auto again = convert_pdf_document(pdf, "JPG", nullptr);
    // The first folder is kept and the new one gets "(2)". The target name works in either case,
    // and the progress callback may be null.
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->front(), dir / "report pages (2)" / "page-001.jpg");
}

TEST_F(PdfConversionTest, PagesEncodedMeanwhileAreTheOneByOneEncodesInPageOrder) {
    constexpr int k_pages = 9;
    std::vector<FixturePage> pages = numbered_pages(k_pages);
    pages[4].width = 300;  // one page of another size shows up in the wrong file at once
    const fs::path pdf = write_fixture_pdf(dir / "long.pdf", pages);
    auto doc = open_pdf_with_pdfium(pdf);
    ASSERT_TRUE(doc) << doc.error();
    // JPEG pages are streamed into their files as they are encoded, PNG pages written whole.
    for (const bool jpeg : {false, true}) {
        const std::string extension = jpeg ? "jpg" : "png";
        const fs::path folder = dir / ("long pages " + extension);
        // The pages go into a folder that the caller has already made, unlike
        // convert_pdf_document, which creates its own.
        fs::create_directory(folder);
        std::vector<float> reported;
        auto outputs = render_pdf_pages_to_folder(
            *doc, jpeg, pdf, folder, extension, [&](float f) { reported.push_back(f); }, k_pages);
        ASSERT_TRUE(outputs) << outputs.error();
        ASSERT_EQ(outputs->size(), std::size_t(k_pages));
        std::vector<float> expected_progress;
        for (int i = 0; i < k_pages; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "page-%03d.%s", i + 1, extension.c_str());
            EXPECT_EQ((*outputs)[i], folder / name);
            auto page = load_pdf_page(*doc, i);
            ASSERT_TRUE(page) << page.error();
            // Renders and encodes the same page alone, as the reference for the file that the run
            // wrote.
            auto alone = encode_pdf_page_image(*render_pdf_page_to_image(*page, pdf), jpeg);
            ASSERT_TRUE(alone) << alone.error();
            // Compares whole files byte by byte. EXPECT_TRUE with == keeps a mismatch from
            // printing the binary content of both.
            EXPECT_TRUE(testing::read_text((*outputs)[i]) == std::string(alone->begin(), alone->end())) << name;
            expected_progress.push_back(float(i + 1) / float(k_pages));
        }
        // Progress must arrive once per page and in page order, 1/9, 2/9 up to 1, even when a
        // later page is encoded first. The floats are compared exactly, so the fraction has to be
        // computed in the same way as here.
        EXPECT_EQ(reported, expected_progress) << extension;
        EXPECT_EQ(testing::names_in(folder).size(), std::size_t(k_pages)) << extension;
    }
}

TEST_F(PdfConversionTest, AFailingPageEndsThePagesWithItsOwnText) {
    // Page 4 fails to render, or its file cannot be written; pages after it may be written meanwhile
    // by the other workers, but none of them stays.
    // A JPEG page is streamed into its file: a failed one leaves no part of it either.
    struct Case {
        const char* name;
        bool tiny_fourth_page;
        bool jpeg;
    };
    for (const Case c : {Case{"render", true, false}, Case{"write", false, false}, Case{"write jpg", false, true}}) {
        std::vector<FixturePage> pages = numbered_pages(8);
        // Half a point is too small to get a pixel size, so rendering this page fails.
        if (c.tiny_fourth_page) pages[3].width = 0.5f;
        const fs::path pdf = write_fixture_pdf(dir / (std::string(c.name) + ".pdf"), pages);
        const fs::path folder = dir / (std::string(c.name) + " pages");
        fs::create_directory(folder);
        const std::string ext = c.jpeg ? "jpg" : "png";
        std::string expected = "Couldn't read " + std::string(c.name) + ".pdf: file is damaged.";
        // The pages before the failing one stay in the folder; only it and the pages after it must
        // be absent.
        std::vector<std::string> left = {"page-001." + ext, "page-002." + ext, "page-003." + ext};
        if (!c.tiny_fourth_page) {
            // A folder that already has the page's file name blocks the write, because a file
            // cannot replace a directory.
            fs::create_directory(folder / ("page-004." + ext));
            // Runs into the same obstacle once by itself to learn the exact error text, which the
            // failing conversion must pass on unchanged.
            expected = write_file_atomically(folder / ("page-004." + ext), std::string_view("x")).error();
            // The blocking folder was there before the run, so it is expected among the names that
            // are left.
            left.push_back("page-004." + ext);
        }
        auto doc = open_pdf_with_pdfium(pdf);
        ASSERT_TRUE(doc) << doc.error();
        std::vector<float> reported;
        auto outputs = render_pdf_pages_to_folder(
            *doc, c.jpeg, pdf, folder, ext, [&](float f) { reported.push_back(f); }, 8);
        ASSERT_FALSE(outputs) << c.name;
        EXPECT_EQ(outputs.error(), expected) << c.name;
        EXPECT_EQ(testing::names_in(folder), left) << c.name;
        // Progress stops at 3/8, even if a worker has already finished a later page. Eighths are
        // exact in a float, so plain equality is enough.
        EXPECT_EQ(reported, (std::vector<float>{1 / 8.0f, 2 / 8.0f, 3 / 8.0f})) << c.name;
    }
}

// A document with one page gets no folder. Its picture goes beside the PDF, and because
// "report.png" is taken it becomes "report (2).png", with the old file untouched.
TEST_F(PdfConversionTest, OnePageBecomesOnePictureBesideTheSource) {
    const fs::path pdf = write_fixture_pdf(dir / "report.pdf", numbered_pages(1));
    dir.write("report.png", "taken");
    auto outputs = convert_pdf_document(pdf, "PNG", nullptr);
    ASSERT_TRUE(outputs) << outputs.error();
    EXPECT_EQ(*outputs, OutputPaths{dir / "report (2).png"});
    EXPECT_EQ(dir.read("report.png"), "taken");
    auto picture = load_image_any(outputs->front());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1275u);
}

TEST_F(PdfConversionTest, TextKeepsPagesApartWithLineFeedsOnly) {
    const fs::path pdf = write_fixture_pdf(dir / "notes.pdf", {{"First line\nSecond line"}, {""}, {"Last page"}});
    auto outputs = convert_pdf_document(pdf, "txt", nullptr);
    ASSERT_TRUE(outputs) << outputs.error();
    ASSERT_EQ(*outputs, OutputPaths{dir / "notes.txt"});
    // Pages are joined by an empty line, that is two line feeds. The page without text adds
    // nothing between its two separators, so four line feeds stand in a row.
    EXPECT_EQ(dir.read("notes.txt"), "First line\nSecond line\n\n\n\nLast page");
}

TEST_F(PdfConversionTest, DocxStartsEachPageOnANewPage) {
    const fs::path pdf = write_fixture_pdf(dir / "report.pdf", {{"Page one"}, {"Page two\nstill two"}});
    std::vector<float> fractions;
    auto outputs = convert_pdf_document(pdf, "docx", [&](float f) { fractions.push_back(f); });
    ASSERT_TRUE(outputs) << outputs.error();
    ASSERT_EQ(*outputs, OutputPaths{dir / "report.docx"});
    // A Word conversion reports two steps, 0.6 and 1.0, and not one per page.
    EXPECT_EQ(fractions, (std::vector<float>{0.6f, 1.0f}));
    // Each paragraph as python-docx reads it, a page break shown as "<break>".
    const auto listing = testing::run_command(
        "/usr/bin/python3 -c 'import docx,sys\n"
        "for p in docx.Document(sys.argv[1]).paragraphs:\n"
        " print(\"<break>\" if \"w:type=\\\"page\\\"\" in p._p.xml else p.text)' " +
        testing::quoted(dir / "report.docx"));
    ASSERT_EQ(listing.status, 0) << listing.out;
    // Each text line is a paragraph of its own, and so is the page break. There is none before the
    // first page or after the last.
    EXPECT_EQ(listing.out, "Page one\n<break>\nPage two\nstill two\n");
}

TEST_F(PdfConversionTest, UnreadableInputsAndTargetsGiveTheirTexts) {
    dir.write("empty.pdf", "");
    dir.write("letter.pdf", "Dear reader, this is not a PDF at all.\n");
    // The first 40 bytes keep the start of the file but lose the cross-reference table and
    // trailer, which a PDF has at its end.
    dir.write("cut.pdf", testing::make_fixture_pdf(numbered_pages(2)).substr(0, 40));
    const fs::path good = write_fixture_pdf(dir / "plain.pdf", numbered_pages(1));
    // The first password given to qpdf is the user password, which is needed to open the file at
    // all. The conversion supplies none, so it has to report the protection.
    ASSERT_EQ(testing::run_command("qpdf --encrypt secret owner 256 -- " + testing::quoted(good) + " " +
                                   testing::quoted(dir / "locked.pdf"))
                  .status,
              0);
    struct Case {
        std::string file, target, message;
    };
    // A missing file gives the same text as a damaged one. The unsupported target is tried with a
    // readable PDF, so its message can only come from the target.
    const Case cases[] = {
        {"empty.pdf", "TXT", "Couldn't read empty.pdf: file is damaged."},
        {"letter.pdf", "PNG", "Couldn't read letter.pdf: file is damaged."},
        {"cut.pdf", "TXT", "Couldn't read cut.pdf: file is damaged."},
        {"missing.pdf", "JPG", "Couldn't read missing.pdf: file is damaged."},
        {"locked.pdf", "TXT", "Couldn't read locked.pdf: it's password-protected."},
        {"locked.pdf", "PNG", "Couldn't read locked.pdf: it's password-protected."},
        {"plain.pdf", "GIF", "can't convert pdf to GIF"},
    };
    for (const Case& c : cases) {
        auto result = convert_pdf_document(dir / c.file, c.target, nullptr);
        ASSERT_FALSE(result) << c.file << " " << c.target;
        EXPECT_EQ(result.error(), c.message);
    }
    // A conversion that fails must not leave an empty or partial text file behind.
    EXPECT_FALSE(fs::exists(dir / "empty.txt"));
    EXPECT_FALSE(fs::exists(dir / "locked.txt"));
}

TEST_F(PdfConversionTest, TinyPageFailsThePicturesAndLeavesNothing) {
    // The first page is too narrow to render and the second is fine. One bad page fails the whole
    // conversion, and the folder meant for the pictures must be gone as well.
    const fs::path pdf = write_fixture_pdf(dir / "tiny.pdf", {{"x", 0.5f, 792}, {"y"}});
    auto result = convert_pdf_document(pdf, "PNG", nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn't read tiny.pdf: file is damaged.");
    EXPECT_FALSE(fs::exists(dir / "tiny pages"));
}

TEST_F(PdfConversionTest, ConcurrentConversionsShareTheEngine) {
    const fs::path a = write_fixture_pdf(dir / "a.pdf", numbered_pages(4));
    const fs::path b = write_fixture_pdf(dir / "b.pdf", numbered_pages(4));
    // Both results start as errors, so a conversion that did not store its outcome would fail the
    // checks below.
    Result<OutputPaths> ra = error(""), rb = error("");
    // One thread draws pictures while the other extracts text, so two different uses of the engine
    // overlap. Each writes its own result, which is read after the joins.
    std::thread ta([&] { ra = convert_pdf_document(a, "JPG", nullptr); });
    std::thread tb([&] { rb = convert_pdf_document(b, "TXT", nullptr); });
    ta.join();
    tb.join();
    ASSERT_TRUE(ra) << ra.error();
    ASSERT_TRUE(rb) << rb.error();
    EXPECT_EQ(ra->size(), 4u);
    // The text must hold all four pages in order, with nothing mixed in from the other document's
    // run.
    EXPECT_EQ(dir.read("b.txt"), "Page 1\n\nPage 2\n\nPage 3\n\nPage 4");
}

}  // namespace
}  // namespace corvalind
