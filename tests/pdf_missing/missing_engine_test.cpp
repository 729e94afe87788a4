// Run once per missing-module case (an empty module folder, a module that
// lacks an export): the engine loads once per process, so each case is a
// process of its own with CORVALIND_PDFIUM_DIR set by the test runner.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "pdf_tools/pdf_fixtures.hpp"
#include "pdf_tools/pdf_tools.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* k_missing = "PDF support is missing. Reinstall Corvalind.";

TEST(MissingPdfEngineTest, EveryPdfOperationAnswersTheMissingSupportText) {
    ASSERT_NE(std::getenv("CORVALIND_PDFIUM_DIR"), nullptr);
    testing::TempDir dir;
    const fs::path a = testing::write_fixture_pdf(dir / "a.pdf", testing::numbered_pages(2));
    const fs::path b = testing::write_fixture_pdf(dir / "b.pdf", testing::numbered_pages(1));
    const std::string before = dir.read("a.pdf");

    EXPECT_FALSE(pdfium_load_state().ready);
    // The stub case must fail on its missing export, not on a missing file.
    const fs::path module = fs::path(std::getenv("CORVALIND_PDFIUM_DIR")) / "libcorvalind-pdf.so";
    const std::string& failure = pdfium_load_state().failure;
    if (fs::exists(module))
        EXPECT_NE(failure.find("missing export cvpdf_render_page"), std::string::npos) << failure;
    else
        EXPECT_NE(failure.find("not found at"), std::string::npos) << failure;
    std::vector<std::string> errors;
    for (const char* target : {"TXT", "DOCX", "PNG", "JPG"}) {
        auto r = convert_pdf_document(a, target, nullptr);
        errors.push_back(r ? "ok" : r.error());
    }
    auto texts = extract_pdf_page_texts(a);
    errors.push_back(texts ? "ok" : texts.error());
    for (const char* tool : {"Split", "Pages", "Compress"}) {
        auto r = run_pdf_tool(tool, {a}, dir.path(), json{{"range", "1"}});
        errors.push_back(r ? "ok" : r.error());
    }
    auto merged = run_pdf_tool("Merge", {a, b}, dir.path(), json::object());
    errors.push_back(merged ? "ok" : merged.error());
    auto opened = open_pdf_with_pdfium(a);
    errors.push_back(opened ? "ok" : opened.error());
    auto created = create_empty_pdf_document();
    errors.push_back(created ? "ok" : created.error());
    EXPECT_EQ(errors, std::vector<std::string>(errors.size(), k_missing));

    // Merge counts its sources before it needs the engine.
    auto single = run_pdf_tool("Merge", {a}, dir.path(), json::object());
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error(), "Merge needs two or more PDFs.");

    // Nothing was written and the input is untouched.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    EXPECT_EQ(dir.read("a.pdf"), before);
}

}  // namespace
}  // namespace corvalind
