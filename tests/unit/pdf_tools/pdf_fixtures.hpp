#pragma once
// Small PDFs written by hand for the PDF tests: pages of Helvetica text at a
// chosen size and rotation, and the built engine module to load them with.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/numbers.hpp"
#include "support/shell_command.hpp"

namespace corvalind::testing {

// Points the one engine load of this process at the module the build made.
inline void use_built_pdf_engine() {
    ::setenv("CORVALIND_PDFIUM_DIR", (std::filesystem::path(CORVALIND_BUILD_DIR) / "resources").c_str(), 0);
}

struct FixturePage {
    std::string text;  // lines separated by "\n"
    float width = 612;
    float height = 792;
    int rotate = 0;
    std::string drawing;  // content operators drawn before the text; "/GS0 gs" fills at half opacity
};

inline std::string pdf_string_literal(const std::string& line) {
    std::string out = "(";
    for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

inline std::string make_fixture_pdf(const std::vector<FixturePage>& pages) {
    std::vector<std::string> objects;  // object n is objects[n - 1]
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const FixturePage& p = pages[i];
        std::string content = p.drawing.empty() ? "" : p.drawing + "\n";
        content += "BT /F1 24 Tf 28 TL 72 " + std::to_string(int(p.height) - 100) + " Td\n";
        std::size_t start = 0;
        while (start <= p.text.size()) {
            const std::size_t end = std::min(p.text.find('\n', start), p.text.size());
            content += pdf_string_literal(p.text.substr(start, end - start)) + " Tj T*\n";
            start = end + 1;
        }
        content += "ET\n";
        const std::string box = "[0 0 " + format_shortest(p.width) + " " + format_shortest(p.height) + "]";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Rotate " + std::to_string(p.rotate) +
                          " /Resources << /Font << /F1 3 0 R >> /ExtGState << /GS0 << /ca 0.5 >> >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::filesystem::path write_fixture_pdf(const std::filesystem::path& path,
                                               const std::vector<FixturePage>& pages) {
    std::ofstream(path, std::ios::binary) << make_fixture_pdf(pages);
    return path;
}

// Pages whose only text is "Page 1", "Page 2" ...
inline std::vector<FixturePage> numbered_pages(int count) {
    std::vector<FixturePage> pages;
    for (int i = 1; i <= count; ++i) pages.push_back({"Page " + std::to_string(i)});
    return pages;
}

// Exit status and output, standard error included, of a command line.
struct CommandOutput {
    int status = -1;
    std::string out;
};

inline CommandOutput run_command(const std::string& command) {
    CommandOutput result;
    result.out = run_capture(command + " 2>&1", &result.status);
    return result;
}

}  // namespace corvalind::testing
