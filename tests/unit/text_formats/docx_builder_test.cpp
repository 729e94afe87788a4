/*
 * Checks the document builder and the text conversion by reading their output back with
 * python-docx. The first test builds a document per table row, dumps them in a single Python run
 * as JSON, and compares paragraphs, breaks, page measures and properties by index. The second
 * follows a UTF-16 file to its output name, then tries two calls that must fail without leaving
 * files.
 */
#include "text_formats/docx_builder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "text_formats/document_conversions.hpp"

#include "text_fixtures.hpp"

namespace corvalind {
namespace {

using testing::quoted;
using testing::run_python_script;
using testing::TempDir;
using testing::write_bytes;
using namespace std::string_literals;

// What python-docx sees: each paragraph's text, runs, page breaks and
// properties, and the section's page.
const char* k_docx_dump = R"(
import sys, json, docx
from docx.oxml.ns import qn
out = []
for path in sys.argv[1:]:
    d = docx.Document(path)
    paras = []
    for p in d.paragraphs:
        runs = p._p.findall(qn('w:r'))
        breaks = [b.get(qn('w:type')) for r in runs for b in r.findall(qn('w:br'))]
        paras.append({'text': p.text, 'runs': len(runs), 'breaks': breaks,
                      'pPr': p._p.pPr is not None, 'rPr': any(r.find(qn('w:rPr')) is not None for r in runs)})
    s = d.sections[0]
    out.append({'paragraphs': paras, 'page': [s.page_width.twips, s.page_height.twips,
        s.top_margin.twips, s.left_margin.twips, s.right_margin.twips, s.bottom_margin.twips,
        s.header_distance.twips, s.footer_distance.twips],
        'title': d.core_properties.title, 'author': d.core_properties.author})
print(json.dumps(out))
)";

// The script prints an array with one object per path, in argument order, so callers can match
// results by index. parse() throws on anything that isn't JSON, which fails the test.
nlohmann::json dump_docx(const TempDir& dir, const std::vector<std::filesystem::path>& paths) {
    std::string args;
    for (const auto& p : paths) args += quoted(p) + " ";
    return nlohmann::json::parse(run_python_script(dir, k_docx_dump, args));
}

// Texts in document order; a page break reads as "\n" here, which is why the expected lists
// contain it.
std::vector<std::string> texts(const nlohmann::json& doc) {
    std::vector<std::string> out;
    for (const auto& p : doc["paragraphs"]) out.push_back(p["text"]);
    return out;
}

TEST(DocxBuilder, ParagraphsPageBreaksAndPageAsWordSeesThem) {
    // With AtEmptyLines an empty line becomes a paragraph holding a page break: "a\n\nb" gives
    // "a", "\n", "b" with the break at index 1. The last row shows the limits: the leading empty
    // line stays a plain empty paragraph and a line of two spaces stays text, while the empty line
    // at the end does break.
    struct Case {
        std::string text;
        DocxPageBreaks breaks;
        // A final newline adds an empty paragraph, "\r\n" is one line end, and a lone "\r"
        // vanishes, so "a\rb\rc" is just "abc". Characters that XML 1.0 forbids, such as \x07 and
        // U+FFFF, are dropped too.
        std::vector<std::string> paragraphs;
        std::vector<std::size_t> page_breaks_at;  // paragraph indexes holding a page break
    } cases[] = {
        {"a\nb", DocxPageBreaks::Off, {"a", "b"}, {}},
        {"a\nb\n", DocxPageBreaks::Off, {"a", "b", ""}, {}},
        {"", DocxPageBreaks::Off, {""}, {}},
        {"  lead, trail  \n   \n\tx  y", DocxPageBreaks::Off, {"  lead, trail  ", "   ", "\tx  y"}, {}},
        {"a\r\nb\r\n", DocxPageBreaks::Off, {"a", "b", ""}, {}},
        {"a\rb\rc", DocxPageBreaks::Off, {"abc"}, {}},
        {"Tom & <Jerry> \"quoted\" 'x'", DocxPageBreaks::Off, {"Tom & <Jerry> \"quoted\" 'x'"}, {}},
        {"# Title\n*em* [link](x)", DocxPageBreaks::Off, {"# Title", "*em* [link](x)"}, {}},
        {"bell\x07 vt\x0B nul\x01 ok \xEF\xBF\xBF caf\xC3\xA9",
         DocxPageBreaks::Off,
         {"bell vt nul ok  caf\xC3\xA9"},
         {}},
        {"a\n\nb", DocxPageBreaks::AtEmptyLines, {"a", "\n", "b"}, {1}},
        {"a\n\n\nb", DocxPageBreaks::AtEmptyLines, {"a", "\n", "\n", "b"}, {1, 2}},
        {"\na\n  \n", DocxPageBreaks::AtEmptyLines, {"", "a", "  ", "\n"}, {3}},
    };
    TempDir dir;
    std::vector<std::filesystem::path> outputs;
    for (const Case& c : cases) {
        // The rows all ask for the name "doc" in one folder, so the comparisons below hold only if
        // each gets a file of its own.
        auto out = build_docx_from_text(dir.path(), "doc", c.text, c.breaks);
        ASSERT_TRUE(out) << out.error();
        outputs.push_back(*out);
    }
    const nlohmann::json docs = dump_docx(dir, outputs);
    // The loop pairs docs[i] with cases[i], so a differing count has to stop the test here.
    ASSERT_EQ(docs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        const auto& doc = docs[i];
        EXPECT_EQ(texts(doc), cases[i].paragraphs);
        std::vector<std::size_t> breaks;
        for (std::size_t k = 0; k < doc["paragraphs"].size(); ++k) {
            const auto& p = doc["paragraphs"][k];
            // Even an empty or page-break paragraph is one run, with no formatting of its own.
            EXPECT_EQ(p["runs"], 1);
            EXPECT_FALSE(p["pPr"]);
            EXPECT_FALSE(p["rPr"]);
            if (!p["breaks"].empty()) {
                EXPECT_EQ(p["breaks"], nlohmann::json::array({"page"}));
                breaks.push_back(k);
            }
        }
        EXPECT_EQ(breaks, cases[i].page_breaks_at);
        // In twentieths of a point, in the script's order: width, height, top, left, right and
        // bottom margins, header, footer. 11906 by 16838 is A4.
        EXPECT_EQ(doc["page"], nlohmann::json::array({11906, 16838, 1985, 1701, 1701, 1701, 851, 992}));
        EXPECT_EQ(doc["title"], "");
        EXPECT_EQ(doc["author"], "");
    }
}

TEST(DocxBuilder, TextFilesBecomeDocumentsBesideThemUnderFreeNames) {
    TempDir dir;
    // The s suffix keeps the embedded zero bytes; as a plain C string the text would end at the
    // first one.
    write_bytes(dir / "notes.md",
                "\xFF\xFE"
                "#\0 \0H\0i\0\r\0\n\0"
                "x\0"s);  // UTF-16LE "# Hi\r\nx"
    auto first = convert_text_to_docx(dir / "notes.md");
    auto second = convert_text_to_docx(dir / "notes.md");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    // The extension is replaced, not appended. The second call finds that name taken and numbers
    // its own output.
    EXPECT_EQ(*first, dir / "notes.docx");
    EXPECT_EQ(*second, dir / "notes (2).docx");
    const auto docs = dump_docx(dir, {*first});
    EXPECT_EQ(texts(docs[0]), (std::vector<std::string>{"# Hi", "x"}));

    // A document handed over as text is refused as damaged, and nothing is written.
    auto refused = convert_text_to_docx(*first);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't read notes.docx: file is damaged.");
    // This would have been the next free name, so its absence shows that the refused call wrote
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(dir / "notes (3).docx"));

    // A folder that cannot take the output leaves nothing behind.
    auto unwritable = build_docx_from_text(dir / "missing", "x", "a", DocxPageBreaks::Off);
    ASSERT_FALSE(unwritable);
    // Nothing made this folder beforehand, so the builder must not create it on the way to its
    // error.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace corvalind
