/*
 * Runs the PDF tools by name on small hand-written PDFs and checks what they write with other
 * readers: page text through the engine, structure through qpdf, images and page sizes through
 * pdfimages and pdfinfo. Each call of run_pdf_tool takes a tool name, the sources, an output
 * folder and JSON parameters, and gives either the list of written paths or one message for the
 * user. Tests that touch files share a fixture that loads the engine and holds a fresh folder; the
 * range parser and the resolution rule are tested without either. Output names matter throughout,
 * because a taken name must lead to a numbered one.
 */
#include "pdf_tools/pdf_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "pdf_tools/pdf_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::numbered_pages;
using testing::write_fixture_pdf;
using Paths = std::vector<fs::path>;

class PdfToolTest : public ::testing::Test {
protected:
    // The variable has to be set before the first pdfium_load_state call, since the engine is
    // loaded once per process. The setenv behind it doesn't overwrite, so a CORVALIND_PDFIUM_DIR
    // already in the environment wins. A failed ASSERT here keeps the test body from running
    // without an engine.
    void SetUp() override {
        testing::use_built_pdf_engine();
        ASSERT_TRUE(pdfium_load_state().ready) << pdfium_load_state().failure;
    }
    testing::TempDir dir;
};

// The page texts of an output, read back through the engine.
std::vector<std::string> texts_of(const fs::path& pdf) {
    auto texts = extract_pdf_page_texts(pdf);
    // The streamed part of a gtest check is evaluated only when the check fails, so error() isn't
    // asked of a good result. The same holds for the other checks in this form.
    EXPECT_TRUE(texts) << texts.error();
    // EXPECT lets the function go on after a failure, so the value may be taken only when there is
    // one; otherwise the empty list makes the caller's comparison fail too.
    return texts ? *texts : std::vector<std::string>{};
}

void expect_valid_pdf_17(const fs::path& pdf) {
    // qpdf exits with a nonzero status for warnings as well as errors, so a file it merely can
    // repair fails here.
    const auto check = testing::run_command("qpdf --check " + testing::quoted(pdf));
    EXPECT_EQ(check.status, 0) << check.out;
    std::ifstream in(pdf, std::ios::binary);
    // The buffer starts as NUL bytes, so a file shorter than eight bytes fails the comparison. The
    // fixtures are written as %PDF-1.4, so an output that is just a copy of its source fails as
    // well.
    std::string header(8, '\0');
    in.read(header.data(), 8);
    EXPECT_EQ(header, "%PDF-1.7") << pdf;
}

// "page WxH colour encoding" of every image, as pdfimages lists them.
std::vector<std::string> images_of(const fs::path& pdf) {
    const auto list = testing::run_command("pdfimages -list " + testing::quoted(pdf));
    EXPECT_EQ(list.status, 0) << list.out;
    std::istringstream lines(list.out);
    std::string line;
    std::vector<std::string> images;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, num, type, w, h, colour, comp, bpc, enc;
        // This drops the two heading lines without counting them: the column titles have "type" in
        // the third field, and the dashed rule is a single word, so the extraction fails. Rows of
        // another type, such as soft masks, are left out too.
        if (fields >> page >> num >> type >> w >> h >> colour >> comp >> bpc >> enc && type == "image")
            images.push_back(page + " " + w + "x" + h + " " + colour + " " + enc);
    }
    return images;
}

TEST_F(PdfToolTest, MergeAppendsEverySourceInOrder) {
    const fs::path a = write_fixture_pdf(dir / "a.pdf", {{"A one"}, {"A two"}});
    const fs::path b = write_fixture_pdf(dir / "b.pdf", {{"B one"}, {"B two"}, {"B three"}});
    // The output takes its name from the first source, here a.pdf.
    auto outputs = run_pdf_tool("Merge", {a, b}, dir.path(), json::object());
    ASSERT_TRUE(outputs) << outputs.error();
    ASSERT_EQ(*outputs, Paths{dir / "a Merged.pdf"});
    EXPECT_EQ(texts_of(outputs->front()), (std::vector<std::string>{"A one", "A two", "B one", "B two", "B three"}));
    expect_valid_pdf_17(outputs->front());

    // The name is taken now: the next merge goes beside it, the first is untouched.
    const std::string first = dir.read("a Merged.pdf");
    // Tool names match in any letter case. With b.pdf first the output name is still free, so no
    // number is added.
    auto again = run_pdf_tool("MERGE", {b, a}, dir.path(), json::object());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, Paths{dir / "b Merged.pdf"});
    // The same source may be given twice. Its name would be "a Merged.pdf" again, which exists, so
    // " (2)" is added.
    auto third = run_pdf_tool("merge", {a, a}, dir.path(), json::object());
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(*third, Paths{dir / "a Merged (2).pdf"});
    EXPECT_EQ(dir.read("a Merged.pdf"), first);
}

TEST_F(PdfToolTest, MergeRefusals) {
    const fs::path a = write_fixture_pdf(dir / "a.pdf", numbered_pages(1));
    dir.write("notes.txt", "not a pdf");
    dir.write("broken.pdf", "garbage");
    struct Case {
        Paths sources;
        std::string message;
    };
    // The message names the file at fault, which is the second source in two of these cases, and
    // tells a wrong type from a damaged PDF. An empty list gets the general message, not the one
    // about needing two PDFs.
    const Case cases[] = {
        {{a}, "Merge needs two or more PDFs."},
        {{a, dir / "notes.txt"}, "Can't merge notes.txt: it isn't a PDF."},
        {{a, dir / "broken.pdf"}, "Couldn't read broken.pdf: file is damaged."},
        {{}, "Nothing to convert."},
    };
    for (const Case& c : cases) {
        auto result = run_pdf_tool("Merge", c.sources, dir.path(), json::object());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
    // Every case that has sources begins with a.pdf, so a partly written merge would have taken
    // this name.
    EXPECT_FALSE(fs::exists(dir / "a Merged.pdf"));
}

TEST_F(PdfToolTest, SplitWritesOnePdfPerPageIntoANewFolder) {
    const fs::path doc = write_fixture_pdf(dir / "doc.pdf", numbered_pages(3));
    // Takes the folder name the tool would choose first, which forces the numbered one even though
    // this folder is empty.
    fs::create_directory(dir / "doc pages");
    auto outputs = run_pdf_tool("Split", {doc}, dir.path(), json::object());
    ASSERT_TRUE(outputs) << outputs.error();
    const fs::path folder = dir / "doc pages (2)";
    ASSERT_EQ(*outputs, (Paths{folder / "page-001.pdf", folder / "page-002.pdf", folder / "page-003.pdf"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts_of((*outputs)[i]), std::vector<std::string>{"Page " + std::to_string(i + 1)});
        expect_valid_pdf_17((*outputs)[i]);
    }
    // A default-constructed directory_iterator is the end, so this counts the entries: three pages
    // and no leftover file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(PdfToolTest, PagesCopiesTheRangesInTheirOrder) {
    const fs::path doc = write_fixture_pdf(dir / "doc.pdf", numbered_pages(3));
    // Spaces around the pieces are ignored, and the order written is the order copied: "3" and
    // then "1-2" give pages 3, 1, 2.
    auto outputs = run_pdf_tool("Pages", {doc}, dir.path(), json{{"range", " 3, 1-2 "}});
    ASSERT_TRUE(outputs) << outputs.error();
    ASSERT_EQ(*outputs, Paths{dir / "doc Pages.pdf"});
    EXPECT_EQ(texts_of(outputs->front()), (std::vector<std::string>{"Page 3", "Page 1", "Page 2"}));
    expect_valid_pdf_17(outputs->front());

    // A range may start and end on the same page, and repeats are kept: "2-2" and "2" each add
    // page 2.
    auto twice = run_pdf_tool("pages", {doc}, dir.path(), json{{"range", "2-2,2"}});
    ASSERT_TRUE(twice) << twice.error();
    EXPECT_EQ(texts_of(twice->front()), (std::vector<std::string>{"Page 2", "Page 2"}));
    expect_valid_pdf_17(twice->front());
}

TEST_F(PdfToolTest, PagesRefusesRangesOutsideTheDocument) {
    const fs::path doc = write_fixture_pdf(dir / "doc.pdf", numbered_pages(3));
    const fs::path single = write_fixture_pdf(dir / "one.pdf", numbered_pages(1));
    // A missing range, a JSON number instead of a string, bad syntax and a page past the end all
    // end in the same message, which tells the user how many pages there are.
    for (const json& params :
         {json{{"range", "0"}}, json{{"range", "2-1"}}, json{{"range", "1-"}}, json{{"range", "a"}},
          json{{"range", ""}}, json{{"range", 3}}, json::object(), json{{"range", "1,,2"}}, json{{"range", "4"}}}) {
        auto result = run_pdf_tool("Pages", {doc}, dir.path(), params);
        ASSERT_FALSE(result) << params.dump();
        EXPECT_EQ(result.error(), "Give a page range like \"1-3,5\" \u2014 doc.pdf has 3 pages.") << params.dump();
    }
    // With a single page the message must say "1 page", not "1 pages".
    auto single_result = run_pdf_tool("Pages", {single}, dir.path(), json{{"range", "2"}});
    ASSERT_FALSE(single_result);
    EXPECT_EQ(single_result.error(), "Give a page range like \"1-3,5\" \u2014 one.pdf has 1 page.");
    EXPECT_FALSE(fs::exists(dir / "doc Pages.pdf"));
}

TEST(PageRangeTest, ParsesPiecesAndRefusesAnythingElse) {
    struct Case {
        std::string text;
        std::optional<std::vector<int>> pages;
    };
    // The document is taken to have 5 pages, so "5" is the last valid page and "6" is refused.
    // "1-2-3" splits at its first hyphen into "1" and "2-3", and the second part isn't a number.
    // White space is trimmed only at the ends of a part, so "1 2" fails, and one leading plus is
    // accepted but not two. A single bad piece refuses the whole text, as the empty one after "1,"
    // does.
    const Case cases[] = {
        {"1-3,5", {{1, 2, 3, 5}}},
        {"3,1-2", {{3, 1, 2}}},
        {"\u00a02 - 3\u3000", {{2, 3}}},  // Unicode white space around pieces and parts
        {"+2", {{2}}},
        {"5", {{5}}},
        {"-1", std::nullopt},  // the first hyphen splits: empty left part
        {"1-2-3", std::nullopt},
        {"6", std::nullopt},
        {"1,", std::nullopt},
        {"99999999999", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_page_ranges(c.text, 5), c.pages) << c.text;
}

TEST(CompressResolutionTest, AbsentOrOddValuesFallBackAndOthersAreClamped) {
    EXPECT_EQ(compress_resolution(json::object()), 150.0f);
    EXPECT_EQ(compress_resolution(json{{"dpi", "300"}}), 150.0f);
    // Numbers outside 30 to 600 are pulled to the nearer limit, while values that aren't usable
    // numbers give 150. That is why 1e300 below yields 150 and not 600.
    EXPECT_EQ(compress_resolution(json{{"dpi", 1000}}), 600.0f);
    EXPECT_EQ(compress_resolution(json{{"dpi", 10}}), 30.0f);
    EXPECT_EQ(compress_resolution(json{{"dpi", 96.5}}), 96.5f);
    EXPECT_EQ(compress_resolution(json{{"dpi", 1e300}}), 150.0f);  // not finite as a 32-bit float
    EXPECT_EQ(compress_resolution(json::array()), 150.0f);
}

TEST_F(PdfToolTest, CompressReplacesEveryPageByAJpegOfItsRenderedSize) {
    const fs::path doc = write_fixture_pdf(dir / "doc.pdf", {{"Letter"}, {"Small", 300, 200}});
    auto outputs = run_pdf_tool("COMPRESS", {doc}, dir.path(), json::object());
    ASSERT_TRUE(outputs) << outputs.error();
    ASSERT_EQ(*outputs, Paths{dir / "doc Compressed.pdf"});
    expect_valid_pdf_17(outputs->front());
    const auto images = images_of(outputs->front());
    // Pixels are points times dpi over 72, rounded to nearest. At the default 150 dpi, 612 x 792
    // gives 1275 x 1650, and 300 x 200 gives 625 x 416.67, so 417.
    EXPECT_EQ(images, (std::vector<std::string>{"1 1275x1650 rgb jpeg", "2 625x417 rgb jpeg"}));
    // The page sizes in points must stay as they were; only the content becomes an image.
    const auto info = testing::run_command("pdfinfo -f 1 -l 2 " + testing::quoted(outputs->front()));
    EXPECT_NE(info.out.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  300 x 200 pts"), std::string::npos) << info.out;

    // 10 dpi is raised to 30, so 612 points become 612 * 30 / 72 = 255 pixels, and 200 points
    // become 83.33, rounded to 83.
    auto coarse = run_pdf_tool("Compress", {doc}, dir.path(), json{{"dpi", 10}});
    ASSERT_TRUE(coarse) << coarse.error();
    EXPECT_EQ(coarse->front(), dir / "doc Compressed (2).pdf");
    EXPECT_EQ(images_of(coarse->front()), (std::vector<std::string>{"1 255x330 rgb jpeg", "2 125x83 rgb jpeg"}));
}

TEST_F(PdfToolTest, PerSourceToolsKeepGoingAndReportTheFirstFailure) {
    const fs::path good = write_fixture_pdf(dir / "good.pdf", numbered_pages(2));
    dir.write("bad.pdf", "");
    // The bad source comes first, yet the good one is still split. One success makes the whole
    // call a success, and the two paths are the pages of good.pdf alone.
    auto mixed = run_pdf_tool("Split", {dir / "bad.pdf", good}, dir.path(), json::object());
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_EQ(mixed->size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "bad pages"));

    // With no success at all, the error is that of the first source; the missing second file isn't
    // mentioned.
    auto failed = run_pdf_tool("Compress", {dir / "bad.pdf", dir / "missing.pdf"}, dir.path(), json::object());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Couldn't read bad.pdf: file is damaged.");

    auto unknown = run_pdf_tool("Rotate", {good}, dir.path(), json::object());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown pdf tool Rotate");
}

}  // namespace
}  // namespace corvalind
