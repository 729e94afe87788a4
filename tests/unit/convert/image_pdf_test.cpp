/*
 * Writes pictures as one-page PDFs in memory and compares the result with the expected text, byte
 * offsets and JPEG data. The large page has its whole size computed and its object offsets
 * followed from the cross-reference table, and is then saved to a temporary folder so that qpdf
 * can check it too. The small pages check only how pixels turn into page units.
 */
#include <gtest/gtest.h>

#include <regex>

#include "convert/image_encoders.hpp"
#include "convert/image_pdf.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

std::string as_text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(ImagePdf, ExactLayoutOfAnEightHundredBySixHundredPage) {
    const Picture p = testing::gradient_picture(800, 600, PixelLayout::Rgba8);
    // The PDF must hold these very bytes, so the writer has to encode at the same quality, 90, and
    // the encoder has to repeat itself exactly.
    const auto jpeg = encode_jpeg_bytes(p, 90).value();
    auto pdf = write_image_pdf_bytes(p);
    ASSERT_TRUE(pdf.ok()) << pdf.error();
    const std::string s = as_text(*pdf);

    EXPECT_EQ(s.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 6), "%%EOF\n");
    // 687 bytes besides the JPEG when its length and the xref offset have four digits each.
    const auto digits = [](std::size_t v) {
        return std::to_string(v).size();
    };
    const std::size_t xref_at = 335 + 142 + digits(jpeg.size()) + jpeg.size() + 26;
    // A 12345-byte JPEG puts both numbers at five digits: 12345 + 687 + 1 + 1 = 13034 bytes.
    EXPECT_EQ(pdf->size(), jpeg.size() + 687 + (digits(jpeg.size()) - 4) + (digits(xref_at) - 4));
    // A pixel is 0.75 units wide and high: 800 * 0.75 = 600 and 600 * 0.75 = 450.
    EXPECT_NE(s.find("/MediaBox [0 0 600.00 450.00]"), std::string::npos);
    const std::string content = "q 600.00 0 0 450.00 0 0 cm /Im Do Q";
    EXPECT_NE(s.find("<< /Length 35 >>\nstream\n" + content + "\nendstream\n"), std::string::npos);
    EXPECT_NE(s.find("/Width 800 /Height 600 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                     std::to_string(jpeg.size()) + " >>\nstream\n"),
              std::string::npos);
    EXPECT_NE(s.find(as_text(jpeg)), std::string::npos);  // the JPEG goes in unchanged

    // Every xref entry points at "N 0 obj", startxref at "xref".
    const auto xref = s.rfind("xref\n0 6\n0000000000 65535 f \n");
    ASSERT_NE(xref, std::string::npos);
    std::smatch start;
    ASSERT_TRUE(std::regex_search(s, start, std::regex("startxref\n(\\d+)\n%%EOF\n$")));
    EXPECT_EQ(std::stoul(start[1]), xref);
    const std::vector<std::size_t> expected_offsets = {9, 58, 115, 250, 335};
    for (int i = 1; i <= 5; ++i) {
        // The two lines "xref" and "0 6" take 9 bytes and the free entry 20, which makes 29; each
        // later entry is 20 bytes long.
        const std::string entry = s.substr(xref + 29 + 20 * std::size_t(i - 1), 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n");
        const std::size_t offset = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(offset, expected_offsets[std::size_t(i - 1)]);
        EXPECT_EQ(s.compare(offset, 8, std::to_string(i) + " 0 obj\n"), 0) << "object " << i;
    }

    testing::TempDir dir;
    testing::write_bytes(dir / "page.pdf", *pdf);
    // Needs qpdf on the path; its error stream is joined in so that a failure shows the whole
    // output.
    const std::string check = testing::run_capture("qpdf --check " + (dir / "page.pdf").string() + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
}

TEST(ImagePdf, SmallPagesAndTransparency) {
    Picture dot = make_picture(1, 1, PixelLayout::GreyAlpha8);  // transparent
    const std::string s = as_text(write_image_pdf_bytes(dot).value());
    EXPECT_NE(s.find("/MediaBox [0 0 0.75 0.75]"), std::string::npos);
    EXPECT_NE(s.find("q 0.75 0 0 0.75 0 0 cm /Im Do Q"), std::string::npos);
    const std::string three = as_text(write_image_pdf_bytes(make_picture(3, 1, PixelLayout::Rgb8)).value());
    EXPECT_NE(three.find("/MediaBox [0 0 2.25 0.75]"), std::string::npos);
}

}  // namespace
}  // namespace corvalind
